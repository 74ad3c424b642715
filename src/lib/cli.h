#pragma once
#include <string>
#include <vector>

namespace lib {

// `morvane call NAME [ARGS_JSON]` and `morvane call --batch`; args follow "call".
int call_cli(const std::vector<std::string>& args);

}  // namespace lib
