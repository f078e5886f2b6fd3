#pragma once
// Output files written whole or not at all. A regular file (or none yet) is written into a
// temporary file beside it and renamed over it once complete; anything else (a terminal,
// /dev/null, a fifo) is written straight through, since renaming over it would replace the
// device itself. Symbolic links are followed: their target is what gets replaced. For the
// programs of this tree; not installed.
#include <fstream>
#include <ostream>
#include <string>

namespace elvkit {

// Why a write failed, in the system's words where errno names a cause a user can act on
// (a full disk, a quota, a file size limit, an I/O error), else "write error": a stream
// keeps no errno of its own, so a value left over from elsewhere is not shown.
[[nodiscard]] std::string write_failure(int err);

class AtomicFile {
 public:
  // Opens path for writing: for a regular target the temporary file "target.tmp<pid>-<n>"
  // with the mode of the file it replaces (else as the umask gives), registered for removal
  // if SIGINT, SIGTERM or SIGHUP ends the program. error() says why when it cannot.
  explicit AtomicFile(std::string path);
  // Removes the temporary file unless commit() renamed it.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Empty while all is well, else the reason (the system's text where it has one).
  [[nodiscard]] const std::string& error() const { return error_; }
  std::ostream& stream() { return stream_; }

  // Closes the file and, for a regular target, renames it over the target; false with
  // error() set when that fails.
  [[nodiscard]] bool commit();

  // Why path could not be written, checked before any work is done: empty when it can (the
  // file is writable, or its folder is where the file would be made).
  [[nodiscard]] static std::string check(const std::string& path);

 private:
  std::string target_, tmp_, error_;
  int slot_ = -1;  // the temporary file's place in the removal registry, -1 for none
  std::ofstream stream_;
};

}  // namespace elvkit
