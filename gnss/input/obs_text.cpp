// An observation file's plain text: the compression told by magic bytes, compact RINEX by its
// first line, each layer capped at the readers' input limit while it is unpacked.
#include "elvkit/gnss/obs_text.hpp"

#include <cstring>

#include "formats/crx.hpp"
#include "input/archive_filter.hpp"
#include "input/gzip.hpp"
#include "input/whole_file.hpp"

namespace elvkit::gnss {

namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// Of a stream cut short the last line may end anywhere: whole lines only, and the problem
// placed after the last of them.
void keep_whole_lines(std::string& text, const std::string& name, const std::string& note,
                      std::vector<Problem>& problems) {
  const std::size_t nl = text.rfind('\n');
  // With "ab\ncd" the newline is at 2, so three characters stay. With no newline at all the text
  // becomes empty, and the throw below follows because there is no whole line to read.
  text.resize(nl == std::string::npos ? 0 : nl + 1);
  if (text.empty()) throw InputError(name, note + " before the first line ended");
  std::size_t lines = 0;
  for (const char c : text)
    lines += c == '\n' ? 1 : 0;
  add_problem(problems, {name, lines + 1, note});
}

}  // namespace

std::string_view to_string(Compression c) {
  switch (c) {
    case Compression::none:
      return "plain";
    case Compression::gzip:
      return "gzip";
    case Compression::unix_compress:
      return "compress";
    case Compression::bzip2:
      return "bzip2";
    case Compression::xz:
      return "xz";
  }
  return "plain";
}

// Only the leading bytes are looked at. Input shorter than a magic cannot match it, so an empty
// file counts as uncompressed.
Compression compression_of(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\x1f\x8b")) return Compression::gzip;
  if (starts_with_bytes(bytes, "\x1f\x9d")) return Compression::unix_compress;
  if (starts_with_bytes(bytes, "BZh")) return Compression::bzip2;
  // The length is given because the magic ends in a NUL, which a view made from a plain C string
  // would drop. The literal is split after \xfd so that the 7 is not read as another hex digit.
  if (starts_with_bytes(bytes, std::string_view("\xfd"
                                                "7zXZ\0",
                                                6)))
    return Compression::xz;
  return Compression::none;
}

bool reads_archive_compressions() {
  return archive_filter::available();
}

// Only the first line is tested, with the two labels at columns 21-40 and 61-80. Without a newline
// nl is npos and the whole text counts as that line.
bool is_compact_rinex(std::string_view text) {
  const std::size_t nl = text.find('\n');
  std::string_view first = text.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  // The length test has to come first: substr throws when its start lies past the end of the line.
  return first.size() >= 80 && first.substr(20, 20) == "COMPACT RINEX FORMAT" &&
         first.substr(60, 20) == "CRINEX VERS   / TYPE";
}

namespace {

// obs_text_from_bytes; whole, when given, is the string bytes view, taken as the text of a
// plain file instead of a copy.
ObsText text_of(std::string_view bytes, std::string* whole, const std::string& name,
                std::vector<Problem>& problems, std::size_t limit) {
  ObsText out;
  out.compression = compression_of(bytes);
  std::string unpacked;
  // This view points into bytes or, once something was unpacked, into unpacked. Neither string may
  // be changed or moved from while text is still to be read.
  std::string_view text = bytes;
  if (out.compression == Compression::gzip) {
    gzip::Result z = gzip::inflate(bytes, limit);
    if (z.fatal) throw InputError(name, z.error);
    unpacked = std::move(z.text);
    if (z.truncated) {
      out.truncated = true;
      keep_whole_lines(unpacked, name, z.error, problems);
    } else if (!z.error.empty()) {
      add_problem(problems, {name, 0, z.error});
    }
    // The view is taken after keep_whole_lines has shortened the string; one taken before would
    // still have the old length.
    text = unpacked;
  } else if (out.compression != Compression::none) {
    archive_filter::Result a = archive_filter::decompress(bytes, limit);
    if (a.fatal) throw InputError(name, a.error);
    unpacked = std::move(a.text);
    if (a.truncated) {
      out.truncated = true;
      keep_whole_lines(unpacked, name, a.error, problems);
    }
    text = unpacked;
  }
  // The test is made on the unpacked text, so a compact file is recognised inside a compressed one
  // too. The limit then applies once more, to the decoded text.
  if (is_compact_rinex(text)) {
    crx::Decoded d = crx::decode(text, name, problems, limit);
    out.text = std::move(d.text);
    out.compact_version = d.version;
    // Either layer may have been cut, and a cut found while unpacking must outlast a complete
    // decode.
    out.truncated = out.truncated || d.truncated;
    return out;
  }
  // The moves wait until here because text views these strings up to the compact RINEX test.
  if (out.compression != Compression::none)
    out.text = std::move(unpacked);
  else if (whole != nullptr)
    out.text = std::move(*whole);
  else
    out.text.assign(bytes);
  return out;
}

}  // namespace

ObsText obs_text_from_bytes(std::string_view bytes, const std::string& name,
                            std::vector<Problem>& problems, std::size_t limit) {
  // The caller owns these bytes, so no string is offered for taking and plain text is copied.
  return text_of(bytes, nullptr, name, problems, limit);
}

ObsText read_obs_text(const std::filesystem::path& path, std::vector<Problem>& problems,
                      std::size_t limit) {
  const std::string name = path.string();
  WholeFile f = read_whole_file(name, limit);
  switch (f.failure) {
    case WholeFile::Failure::none:
      break;
    case WholeFile::Failure::open:
      throw InputError(name, std::strerror(f.error_number));
    case WholeFile::Failure::read:
      throw InputError(name, std::string("read error: ") + std::strerror(f.error_number));
    case WholeFile::Failure::too_large:
      throw InputError(name,
                       "larger than " + std::string(max_input_text) + ", not an observation file");
    case WholeFile::Failure::not_text:  // not asked for: compressed forms are binary
      throw InputError(name, "not an observation file");
  }
  // The same string is passed as the view and as the string to take. That works because f is local
  // and is not read again after the call.
  return text_of(f.bytes, &f.bytes, name, problems, limit);
}

}  // namespace elvkit::gnss
