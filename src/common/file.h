#pragma once
// Files and system errors the way every module of the program reads, writes
// and reports them.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

// The two forms a system error takes in the product's texts: with its number
// where the configuration, the history and the capture report it ("No such
// file or directory (os error 2)"), and the system's text alone elsewhere.
std::string os_error(int code);
std::string os_error_plain(int code);

// The whole file, or the error number of the first failure (never 0 then).
struct FileRead {
  std::string data;
  int error = 0;
};
FileRead read_file(const std::filesystem::path& path);

// Creates or truncates the file (0666 before the umask) and writes `data`;
// 0 or the error number of the first failure.
int write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace common
