#pragma once
// The plain RINEX text of an observation file, whatever form it came in: plain, gzip, Unix
// compress (.Z), bzip2 or xz, and compact RINEX (1.0 for RINEX 2, 3.0 for RINEX 3 and 4)
// decoded in-process. Every form is told by content (magic bytes, the first header line),
// never by the file's name.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "elvkit/gnss/input.hpp"
#include "elvkit/gnss/limits.hpp"

namespace elvkit::gnss {

// How an input's bytes are compressed, by their first bytes.
enum class Compression { none, gzip, unix_compress, bzip2, xz };

// "plain", "gzip", "compress", "bzip2", "xz".
[[nodiscard]] std::string_view to_string(Compression c);

// The compression of bytes by its magic number: gzip 1f 8b, compress 1f 9d, bzip2 "BZh",
// xz fd "7zXZ" 00; anything else is none.
[[nodiscard]] Compression compression_of(std::string_view bytes);

// Whether this build reads .Z, bzip2 and xz (they need libarchive; gzip never does).
[[nodiscard]] bool reads_archive_compressions();

// An observation file's text as the observation reader takes it.
struct ObsText {
  // The plain RINEX text, whole lines each ended by '\n' (a plain input's own line ends,
  // CRLF included, are kept as they are). Of an input cut short only the lines before the
  // cut.
  std::string text;
  Compression compression = Compression::none;
  // 1 or 3 when text was decoded from compact RINEX of that version, else 0. Line numbers
  // of the problems of the decoding are those of the compact text; text's own lines no
  // longer match the file's.
  int compact_version = 0;
  // The input ends early: a compressed stream or a compact record cut short.
  bool truncated = false;
};

// The plain text of the observation file at path ("-": standard input), decompressed and
// decoded. Problems that leave the rest readable (a stream cut short, a broken difference
// chain of compact RINEX, bytes after the last gzip member) are appended to problems through
// add_problem, as "path:line: what". Throws InputError "path: reason" for an input that
// cannot be read at all: not openable or readable, larger than limit (the file or its
// decompressed or decoded text: counted while decompressing, so a small hostile stream never
// fills the memory), a compressed stream that cannot be trusted, .Z/.bz2/.xz in a build
// without libarchive ("this build reads .Z/.bz2/.xz only with libarchive: install
// libarchive-dev and rebuild"), or a compact header that cannot be decoded.
[[nodiscard]] ObsText read_obs_text(const std::filesystem::path& path,
                                    std::vector<Problem>& problems,
                                    std::size_t limit = max_input_bytes);

// The same for bytes already in memory; name is the file's name in messages.
[[nodiscard]] ObsText obs_text_from_bytes(std::string_view bytes, const std::string& name,
                                          std::vector<Problem>& problems,
                                          std::size_t limit = max_input_bytes);

// Whether text (uncompressed) starts as compact RINEX does: "COMPACT RINEX FORMAT" in
// columns 21-40 and "CRINEX VERS   / TYPE" in 61-80 of its first line.
[[nodiscard]] bool is_compact_rinex(std::string_view text);

// The compact RINEX 1.0 or 3.0 text crx decoded to the plain RINEX text it was made from,
// byte for byte. A broken record (a difference without its arc, a count that does not match,
// a number that overflows) is a problem at its line of crx ("name:line: what"); the
// decoding goes on where the format starts afresh (an "n&" initialisation of a field, a
// satellite new to the epoch, an epoch line given in full). A record cut short at the end
// of crx is left out, with a problem, and everything before it kept. Throws InputError
// "name: reason" when crx is no compact RINEX (its first line, its version, its header's
// end) or its text would exceed limit bytes.
[[nodiscard]] std::string crx_to_rinex(std::string_view crx, const std::string& name,
                                       std::vector<Problem>& problems,
                                       std::size_t limit = max_input_bytes);

}  // namespace elvkit::gnss
