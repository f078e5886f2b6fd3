#include "elvkit/atomicfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace elvkit {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  // O_EXCL: never write into a file someone else made; a taken name tries the next one.
  for (int n = 0; n < 100 && tmp_.empty(); ++n) {
    const std::string name = path_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(n);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      tmp_ = name;
    } else if (errno != EEXIST) {
      error_ = std::strerror(errno);
      return;
    }
  }
  if (tmp_.empty()) {
    error_ = "no free temporary name";
    return;
  }
  stream_.open(tmp_, std::ios::binary | std::ios::trunc);
  if (!stream_) error_ = "cannot open " + tmp_;
}

AtomicFile::~AtomicFile() {
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool AtomicFile::commit() {
  stream_.flush();
  const bool written = static_cast<bool>(stream_);
  stream_.close();
  if (!written || stream_.fail()) {
    error_ = "write error";
    return false;
  }
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  tmp_.clear();
  return true;
}

}  // namespace elvkit
