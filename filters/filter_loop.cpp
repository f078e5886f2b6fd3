#include "filters/filter_loop.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "elvkit/internal/numtext.hpp"
#include "elvkit/internal/progexit.hpp"
#include "elvkit/internal/textin.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::filters {

namespace {

using numtext::format_fixed;

// Width that takes whatever is left of the line.
constexpr int rest_width = 256;

// Numbers per output line before the rest of the line.
constexpr int numbers_per_line = 4;
// An output line: four numbers, their commas, the rest of the input line and the line feed.
constexpr int max_line_chars =
    numbers_per_line * (numtext::max_fixed_chars + 1) + textin::buf_size + 1;

// The number at the start of the next comma field, 0 when there is none. A field that is a
// plain number up to the comma or the line end is read where it stands, in one pass, with
// the cursor moved as next_field moves it; any other goes through the field splitter.
double next_number() {
  const int pos = textin::field_pos;
  if (pos >= 0 && pos < textin::buf_size) {
    const char* const field = textin::line_buf + pos;
    double plain = 0.0;
    const char* const end = numtext::read_plain_number(field, plain);
    if (end != nullptr) {
      const auto len = static_cast<int>(end - field);  // at most 21: no 255 cut
      if (*end == ',') {
        textin::field_pos = pos + len + 1;  // the comma is stepped over
        return plain;
      }
      if (*end == '\n' || *end == '\0') {
        textin::field_pos = pos + len;  // the line end is not
        return plain;
      }
    }
  }
  const textin::FieldView field = textin::next_field_view(0);
  return numtext::parse_number(field.text, field.len);
}

char* write_text(char* out, textin::FieldView text) {
  const auto len = static_cast<std::size_t>(text.len);
  std::memcpy(out, text.text, len);
  return out + len;
}

// Output lines are gathered here and handed to the stream in large pieces.
constexpr std::size_t batch_size = 1 << 14;
struct OutputBatch {
  std::array<char, batch_size> text;
  std::size_t used;
};

void flush_batch(OutputBatch& batch, std::FILE* out) {
  std::fwrite(batch.text.data(), 1, batch.used, out);
  batch.used = 0;
}

// Appends the line "n0,n1,n2,n3,rest\n" to the batch, number i with Di decimals, first
// handing the batch to out when the longest line might not fit.
template <int D0, int D1, int D2, int D3>
void write_line(OutputBatch& batch, std::FILE* out, double n0, double n1, double n2, double n3,
                textin::FieldView rest) {
  if (batch.text.size() - batch.used < static_cast<std::size_t>(max_line_chars)) {
    flush_batch(batch, out);
  }
  char* const begin = batch.text.data() + batch.used;
  char* p = begin;
  p = format_fixed<D0>(p, n0);
  *p++ = ',';
  p = format_fixed<D1>(p, n1);
  *p++ = ',';
  p = format_fixed<D2>(p, n2);
  *p++ = ',';
  p = format_fixed<D3>(p, n3);
  *p++ = ',';
  p = write_text(p, rest);  // at most 255 characters: a field never holds more
  *p++ = '\n';
  batch.used += static_cast<std::size_t>(p - begin);
}

// Input and output go through large buffers: far fewer system calls than the defaults.
std::array<char, 1 << 16> stdin_buffer;
std::array<char, 1 << 16> stdout_buffer;

}  // namespace

void run_geo2ecf(std::FILE* in, std::FILE* out) {
  OutputBatch batch;
  batch.used = 0;
  while (textin::read_line(in) != 0) {
    // Fields are converted in the order they stand: each call overwrites field_buf.
    const double time_tag = next_number();
    const double lat = gps_deg_to_rad(next_number());
    const double lon = gps_deg_to_rad(next_number());
    const double hgt = next_number();
    const EcefPos xyz = wgs84::geo_to_ecef({lat, lon, hgt});
    // As printf("%.3f,%.4f,%.4f,%.4f,%s\n") writes it.
    write_line<3, 4, 4, 4>(batch, out, time_tag, xyz.x, xyz.y, xyz.z,
                           textin::next_field_view(rest_width));
  }
  flush_batch(batch, out);
}

void run_ecf2geo(std::FILE* in, std::FILE* out) {
  OutputBatch batch;
  batch.used = 0;
  while (textin::read_line(in) != 0) {
    const double time_tag = next_number();
    const double x = next_number();
    const double y = next_number();
    const double z = next_number();
    const GeoPos geo = wgs84::ecef_to_geo({x, y, z});
    // As printf("%.3f,%.9f,%.9f,%.4f,%s\n") writes it.
    write_line<3, 9, 9, 4>(batch, out, time_tag, gps_rad_to_deg(geo.lat), gps_rad_to_deg(geo.lon),
                           geo.hgt, textin::next_field_view(rest_width));
  }
  flush_batch(batch, out);
}

int run_program(int argc, const char* program, const HelpText& help, Loop loop) {
  if (argc > 1) {
    for (const char* line : help)
      std::fputs(line, stdout);
    return progexit::finish(program, 0);
  }
  std::setvbuf(stdin, stdin_buffer.data(), _IOFBF, stdin_buffer.size());
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  loop(stdin, stdout);
  return progexit::finish(program, 0);
}

}  // namespace elvkit::filters
