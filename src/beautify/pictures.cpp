#include "beautify/pictures.h"

#include <sys/stat.h>

namespace beautify {

FileStamp stamp_file(const std::string& path) {
  FileStamp out;
  out.path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return out;
  out.exists = true;
  out.sec = st.st_mtim.tv_sec;
  out.nsec = st.st_mtim.tv_nsec;
  return out;
}

}  // namespace beautify
