#pragma once
#include <string>
#include <vector>

namespace lib {

class App;

// `morvane call NAME [ARGS_JSON]` and `morvane call --batch`; args follow "call".
int call_cli(const std::vector<std::string>& args);

// The answer to one request line of `morvane call --batch`: one line of
// compact JSON without its newline. The fuzz target drives the batch by it.
std::string batch_answer(App& app, const std::string& line);

}  // namespace lib
