// Output files written whole or not at all: what becomes of the target (new, regular with its
// mode and owner, a symbolic link, a fifo), and that no temporary file outlives a failure or
// a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "elvkit/internal/atomicfile.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using elvkit::testsupport::TempDir;

// Reads to end of file, so on a fifo it blocks until a writer opens the pipe and returns once the
// last writer closes it. A file that cannot be opened gives an empty string.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets up files directly, without AtomicFile. The unnamed stream closes at the end of the
// statement, so the text is in the file on return.
void write(const fs::path& p, const std::string& text) {
  std::ofstream(p) << text;
}

// False means either that the constructor reported an error, in which case nothing is written, or
// that commit failed.
bool write_whole(const fs::path& p, const std::string& text) {
  elvkit::AtomicFile f(p.string());
  if (!f.error().empty()) return false;
  f.stream() << text;
  return f.commit();
}

TEST(AtomicFile, NewAndReplacedRegularFiles) {
  TempDir d;
  const fs::path p = d.path / "out.txt";
  ASSERT_TRUE(write_whole(p, "first\n"));
  EXPECT_EQ(contents(p), "first\n");

  // A private file of another owner keeps its mode and owner when replaced.
  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  // Giving a file to another user needs root, so other users check only the mode.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(p.c_str(), 12345, 12346), 0);
  }
  ASSERT_TRUE(write_whole(p, "second\n"));
  EXPECT_EQ(contents(p), "second\n");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type bits: 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
  }
  EXPECT_EQ(d.entries(), 1u);  // no temporary file left
}

TEST(AtomicFile, SymbolicLinkKeptAndItsTargetReplaced) {
  TempDir d;
  fs::create_directory(d.path / "real");
  write(d.path / "real" / "target.txt", "old\n");
  // A relative link in another folder: followed from the link's own folder.
  fs::create_directory(d.path / "links");
  fs::create_symlink("../real/target.txt", d.path / "links" / "link.txt");
  fs::create_symlink("links/link.txt", d.path / "chain.txt");
  // Two links are followed: chain.txt to links/link.txt, then ../real/target.txt taken from links.
  // Taken from the top folder, that second path would leave the temporary directory.
  ASSERT_TRUE(write_whole(d.path / "chain.txt", "new\n"));
  EXPECT_TRUE(fs::is_symlink(d.path / "chain.txt"));
  EXPECT_TRUE(fs::is_symlink(d.path / "links" / "link.txt"));
  EXPECT_EQ(contents(d.path / "real" / "target.txt"), "new\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path / "real"), {}), 1);

  // A dangling link: the file it names is made.
  fs::create_symlink("real/made.txt", d.path / "dangling.txt");
  ASSERT_TRUE(write_whole(d.path / "dangling.txt", "made\n"));
  EXPECT_TRUE(fs::is_symlink(d.path / "dangling.txt"));
  EXPECT_EQ(contents(d.path / "real" / "made.txt"), "made\n");
}

TEST(AtomicFile, NotRegularFileWrittenThrough) {
  TempDir d;
  const fs::path fifo = d.path / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a fifo blocks until its other end is open too, so reader and writer need separate
  // threads. The join comes before got is read.
  std::thread reader([&] { got = contents(fifo); });
  EXPECT_TRUE(write_whole(fifo, "through the pipe\n"));
  reader.join();
  EXPECT_EQ(got, "through the pipe\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(d.entries(), 1u);
}

TEST(AtomicFile, NothingLeftWithoutCommit) {
  TempDir d;
  write(d.path / "keep.txt", "kept\n");
  {
    elvkit::AtomicFile f((d.path / "keep.txt").string());
    ASSERT_EQ(f.error(), "");
    f.stream() << "abandoned";
    // While f lives, its temporary file sits beside keep.txt. The inner scope destroys f before
    // the next count.
    EXPECT_EQ(d.entries(), 2u);
  }
  EXPECT_EQ(d.entries(), 1u);
  EXPECT_EQ(contents(d.path / "keep.txt"), "kept\n");

  elvkit::AtomicFile none((d.path / "no" / "such.txt").string());
  EXPECT_NE(none.error(), "");
}

TEST(AtomicFile, SignalRemovesTheTemporaryFile) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir d;
    const std::string target = (d.path / "big.out").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The flush moves the text out of the stream's buffer before the signal. Death by signal
      // runs no destructors, so neither f's nor d's can account for the empty folder the parent
      // then expects.
      elvkit::AtomicFile f(target);
      f.stream() << "partial" << std::flush;
      ::raise(sig);
      ::_exit(3);  // not reached: the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal itself; cleaning up and then exiting normally would fail
    // here.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(d.entries(), 0u);
  }
}

TEST(AtomicFile, CheckBeforeWork) {
  TempDir d;
  fs::create_directory(d.path / "sub");
  // An empty result means the path can be written; otherwise it is the reason, compared word for
  // word.
  const auto check = [&](const fs::path& p) { return elvkit::AtomicFile::check(p.string()); };
  EXPECT_EQ(check(d.path / "new.txt"), "");
  EXPECT_EQ(check(d.path / "sub"), "is a folder");
  EXPECT_EQ(check(d.path / "nosuch" / "x.txt"), "no folder " + (d.path / "nosuch").string());
  EXPECT_EQ(check("/dev/null"), "");
  EXPECT_EQ(check(""), "empty file name");
}

}  // namespace
