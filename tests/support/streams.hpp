// Streams for tests, fuzz replays and benchmarks: files over given bytes, what a stream
// holds, and standard error captured at the descriptor (no test framework needed).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace elvkit::testsupport {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
// A stream closed when it goes out of scope.
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream over exactly these bytes (NUL bytes included), positioned at the start. With
// buffer_size 0 the stream keeps its own buffering; otherwise it reads through a buffer of
// that many bytes, so that lines straddle refills at every position. Empty on failure.
inline File stream_of(const std::string& bytes, std::size_t buffer_size = 0) {
  File f(std::tmpfile());
  if (!f) return f;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::fflush(f.get());
  if (buffer_size == 0) {
    std::rewind(f.get());
    return f;
  }
  // A fresh stream on the same file, so that setvbuf comes before any other operation.
  const std::string path = "/proc/self/fd/" + std::to_string(fileno(f.get()));
  File in(std::fopen(path.c_str(), "r"));
  if (in) std::setvbuf(in.get(), nullptr, _IOFBF, buffer_size);
  return in;
}

// Everything the stream holds, from its start.
inline std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c = std::getc(f); c != EOF; c = std::getc(f))
    text.push_back(static_cast<char>(c));
  return text;
}

// The bytes of the file at path; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  return f ? contents(f.get()) : std::string();
}

// What a loop over (in, out) streams writes for the given input.
inline std::string run_loop(void (*loop)(std::FILE*, std::FILE*), const std::string& input,
                            std::size_t buffer_size = 0) {
  File in = stream_of(input, buffer_size);
  File out(std::tmpfile());
  if (!in || !out) return "(no stream)";
  loop(in.get(), out.get());
  return contents(out.get());
}

// Standard error, descriptor 2, sent to a temporary file from construction until text().
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    if (file_ && saved_ >= 0) dup2(fileno(file_.get()), 2);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { restore(); }

  // Puts standard error back and returns what was written to it meanwhile.
  std::string text() {
    restore();
    return file_ ? contents(file_.get()) : std::string();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  File file_;
  int saved_ = -1;
};

}  // namespace elvkit::testsupport
