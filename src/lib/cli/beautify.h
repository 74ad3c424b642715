#pragma once
#include <string>
#include <vector>

namespace lib {

// `morvane beautify INPUT -o OUTPUT [--settings JSON|@FILE] [--ink JSON|@FILE]
// [--ratio R]`: composes one picture at export scale and saves it, the format
// chosen by OUTPUT's extension. `args` are the words after "beautify".
// Returns 0 on success, 1 on failure (the error text as the last line on
// standard error, no output file), 2 on a usage error.
int beautify_cli(const std::vector<std::string>& args);

}  // namespace lib
