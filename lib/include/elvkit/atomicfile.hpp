#pragma once
// Output files written whole or not at all: into a temporary file beside the target, renamed
// over it once complete, removed if anything fails on the way. For the programs of this
// tree; not installed.
#include <fstream>
#include <ostream>
#include <string>

namespace elvkit {

class AtomicFile {
 public:
  // Creates the temporary file "path.tmp<pid>-<n>" (permissions as the umask gives);
  // error() says why when it cannot.
  explicit AtomicFile(std::string path);
  // Removes the temporary file unless commit() renamed it.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Empty while all is well, else the reason (the system's text where it has one).
  [[nodiscard]] const std::string& error() const { return error_; }
  std::ostream& stream() { return stream_; }

  // Closes and renames over the target; false with error() set when that fails.
  [[nodiscard]] bool commit();

 private:
  std::string path_, tmp_, error_;
  std::ofstream stream_;
};

}  // namespace elvkit
