#include "elvkit/internal/atomicfile.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace elvkit {
namespace {

// Temporary files to remove when a signal ends the program. A signal handler can reach only
// what is already in memory, so this is the one table shared by the whole process: fixed
// slots of fixed size (nothing allocated), each claimed and released with atomic operations,
// read by the handler with nothing but atomic loads and unlink(), both async-signal-safe.
// A file beyond the table's slots is still written whole; it only misses the clean-up.
enum SlotState : int { slot_free = 0, slot_filling = 1, slot_live = 2 };
struct Slot {
  std::atomic<int> state{slot_free};
  char path[PATH_MAX]{};
};
std::array<Slot, 32> registry;
std::once_flag handlers_installed;
constexpr std::array<int, 3> cleanup_signals{SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries(int sig) {
  const int saved = errno;
  for (Slot& s : registry)
    if (s.state.load() == slot_live) ::unlink(s.path);
  errno = saved;
  // Then the signal's own ending, so the parent sees the program killed by it.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  for (const int sig : cleanup_signals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // A signal the caller chose to ignore or handle stays theirs.
    if (old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries;
    ::sigemptyset(&sa.sa_mask);
    for (const int other : cleanup_signals)
      ::sigaddset(&sa.sa_mask, other);
    (void)::sigaction(sig, &sa, nullptr);
  }
}

int claim_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  std::call_once(handlers_installed, install_handlers);
  for (std::size_t i = 0; i < registry.size(); ++i) {
    int expected = slot_free;
    if (registry[i].state.compare_exchange_strong(expected, slot_filling)) {
      std::memcpy(registry[i].path, path.c_str(), path.size() + 1);
      registry[i].state.store(slot_live);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) registry[static_cast<std::size_t>(slot)].state.store(slot_free);
}

// The file a path names after following symbolic links (at most 40, as the system does);
// path itself when it names nothing yet.
std::string resolved(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return path;
    std::string link(buf, static_cast<std::size_t>(n));
    if (link.front() != '/') {
      const auto slash = path.find_last_of('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = std::move(link);
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string write_failure(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return std::strerror(err);
    default:
      return "write error";
  }
}

std::string AtomicFile::check(const std::string& path) {
  if (path.empty()) return "empty file name";
  const std::string target = resolved(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return ::access(target.c_str(), W_OK) == 0 ? "" : "not writable";
  }
  const std::string dir = folder_of(target);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no folder " + dir;
  if (::access(dir.c_str(), W_OK) != 0) return "folder " + dir + " is not writable";
  return "";
}

AtomicFile::AtomicFile(std::string path) : target_(resolved(std::move(path))) {
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = "is a folder";
    return;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    stream_.open(target_, std::ios::binary | std::ios::out);
    if (!stream_) error_ = std::strerror(errno);
    return;
  }
  // O_EXCL: never write into a file someone else made; a taken name tries the next one.
  int fd = -1;
  for (int n = 0; n < 100 && tmp_.empty(); ++n) {
    const std::string name =
        target_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(n);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd >= 0) {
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
  slot_ = claim_slot(tmp_);
  // The replaced file's mode (its owner too where the system lets us); a new file has the
  // umask's.
  if (exists) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the new file is the writer's, with the old mode.
    }
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  ::close(fd);
  stream_.open(tmp_, std::ios::binary | std::ios::trunc);
  if (!stream_) error_ = "cannot open " + tmp_;
}

AtomicFile::~AtomicFile() {
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  release_slot(slot_);
}

bool AtomicFile::commit() {
  stream_.flush();
  const bool written = static_cast<bool>(stream_);
  stream_.close();
  if (!written || stream_.fail()) {
    error_ = write_failure(errno);
    return false;
  }
  if (tmp_.empty()) return true;  // written straight through
  if (std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  tmp_.clear();
  release_slot(slot_);
  slot_ = -1;
  return true;
}

}  // namespace elvkit
