#pragma once
// One command table for every transport (the pages, `morvane call`, tests):
// a name and one JSON object of camelCase arguments in, a JSON value or one
// line of text out.
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lib {

class App;
using common::json::Value;

enum class ArgType { String, Bool, UInt, Number, Object, Array, Any };

// Reads a record argument into its C++ type; the error is the reason, which
// the dispatcher names the command and the key for.
using RecordReader = std::function<common::Result<std::any>(const Value&)>;

struct ArgSpec {
  std::string name;  // camelCase key
  ArgType type;
  bool optional = false;  // may be absent or null
  // A record argument (record_arg): its C++ type, which the pages' types are
  // written from, and its reader, which the dispatcher runs once before the
  // handler.
  std::optional<std::type_index> record = std::nullopt;
  RecordReader read = nullptr;
};

// What a handler receives: the arguments as they were sent, and each record
// argument already read into its C++ type.
class Args {
 public:
  Args(const Value& json, std::map<std::string, std::any> records) : json_(json), records_(std::move(records)) {}
  const Value& operator[](const std::string& key) const { return json_[key]; }
  bool has(const std::string& key) const { return json_.contains(key) && !json_[key].is_null(); }
  // The record argument `key` as read; the handler names the type the table
  // declared it with.
  template <class T> const T& record(const std::string& key) const { return std::any_cast<const T&>(records_.at(key)); }

 private:
  const Value& json_;
  std::map<std::string, std::any> records_;
};

using Handler = std::function<common::Result<Value>(App& app, const Args& args)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Handler handler;
  // Commands that compose pictures or touch files run on a worker thread of
  // the desktop shell, never on the thread that runs the event loop.
  bool worker = false;
  // The C++ type of the answer (commands/typed.h), which the pages' types
  // are written from.
  std::type_index result = typeid(void);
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
