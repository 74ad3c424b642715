#pragma once
// One command table for every transport (the pages, `morvane call`, tests):
// a name and one JSON object of camelCase arguments in, a JSON value or one
// line of text out.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lib {

class App;
using common::json::Value;

enum class ArgType { String, Bool, UInt, Number, Object, Array, Any };

struct ArgSpec {
  std::string name;  // camelCase key
  ArgType type;
  bool optional = false;  // may be absent or null
};

using Handler = std::function<common::Result<Value>(App& app, const Value& args)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Handler handler;
  // Commands that compose pictures or touch files run on a worker thread of
  // the desktop shell, never on the thread that runs the event loop.
  bool worker = false;
};

// A private URI scheme's answer (the beautify preview picture).
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};
using SchemeHandler = std::function<SchemeResponse(App& app, const std::string& uri)>;

class Dispatcher {
 public:
  void add_scheme(const std::string& scheme, SchemeHandler handler);
  // Serves "scheme://..." with the scheme's handler; an error when none.
  common::Result<SchemeResponse> serve(App& app, const std::string& uri) const;

  void add(Command cmd);
  const Command* find(const std::string& name) const;
  // Checks the arguments against the command's declaration, then runs it.
  common::Result<Value> call(App& app, const std::string& name, const Value& args) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command> commands_;
  std::map<std::string, SchemeHandler> schemes_;
};

// The shell's own texts for calls that never reach a command.
std::string command_not_found(const std::string& name);
std::string invalid_args(const std::string& command, const std::string& key, const std::string& reason);

// Registers every command of the program that is built.
void register_all_commands(Dispatcher& d);

}  // namespace lib
