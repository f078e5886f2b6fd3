// The plain text of observation files as `obsqc --to-rinex` makes it, for timing as a whole
// process and in the process: `crx_text [--repeat R] [-o OUT] FILE...`. Once (R = 1) the
// file is read as a program reads it (read_obs_text) and -o OUT ("-": standard output) gets
// its text. R times: the file is read into memory once, then on one thread its gzip (or
// other) layer unpacked and its compact RINEX decoded R times; the medians of the whole, of
// zlib inflating alone and of the decoding alone are printed with the text's MB/s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "elvkit/gnss/obs_text.hpp"

namespace {

// bytes (gzip) inflated by zlib in one call into room of the size the trailer gives.
std::string inflated(const std::string& bytes) {
  z_stream zs{};
  inflateInit2(&zs, 15 + 32);
  std::size_t isize = 0;
  for (int k = 0; k < 4; ++k)
    isize |= std::size_t{static_cast<unsigned char>(
                 bytes[bytes.size() - 4 + static_cast<std::size_t>(k)])}
             << (8 * k);
  std::string out(isize + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  ::inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

void write_text(const char* path, const std::string& text) {
  std::FILE* f = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  if (f != stdout) std::fclose(f);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1;
  const char* out_path = nullptr;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      files.emplace_back(argv[i]);
    }
  }
  namespace gnss = elvkit::gnss;
  for (const std::string& path : files) {
    try {
      if (repeat == 1) {
        std::vector<gnss::Problem> problems;
        const gnss::ObsText t = gnss::read_obs_text(path, problems);
        if (out_path != nullptr) write_text(out_path, t.text);
        std::fprintf(stderr, "%s: %zu bytes of text, %zu problems\n", path.c_str(), t.text.size(),
                     problems.size());
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::vector<double> whole;
      std::vector<double> unpack;
      std::vector<double> decode;
      gnss::ObsText t;
      std::vector<gnss::Problem> problems;
      for (int r = 0; r < repeat; ++r) {
        problems.clear();
        const auto t0 = std::chrono::steady_clock::now();
        t = gnss::obs_text_from_bytes(bytes, path, problems);
        const auto t1 = std::chrono::steady_clock::now();
        whole.push_back(std::chrono::duration<double>(t1 - t0).count());
        // The two layers apart: zlib inflating alone (what zcat does), the decoding alone.
        std::string compact;
        const auto u0 = std::chrono::steady_clock::now();
        if (t.compression == gnss::Compression::gzip) compact = inflated(bytes);
        const auto u1 = std::chrono::steady_clock::now();
        if (t.compact_version != 0) {
          std::vector<gnss::Problem> none;
          const std::string_view crx = t.compression == gnss::Compression::gzip
                                           ? std::string_view(compact)
                                           : std::string_view(bytes);
          const auto d0 = std::chrono::steady_clock::now();
          const std::string text = gnss::crx_to_rinex(crx, path, none);
          const auto d1 = std::chrono::steady_clock::now();
          decode.push_back(std::chrono::duration<double>(d1 - d0).count());
        }
        unpack.push_back(std::chrono::duration<double>(u1 - u0).count());
      }
      const double m = median(whole);
      std::printf(
          "%s: %zu bytes in, %zu bytes of text (%s%s), %zu problems; median of %d: %.4f s, "
          "%.0f MB/s of text",
          path.c_str(), bytes.size(), t.text.size(),
          std::string(gnss::to_string(t.compression)).c_str(),
          t.compact_version != 0 ? ", compact" : "", problems.size(), repeat, m,
          static_cast<double>(t.text.size()) / m / 1e6);
      if (!unpack.empty() && t.compression == gnss::Compression::gzip)
        std::printf("; zlib inflating alone %.4f s", median(unpack));
      if (!decode.empty()) std::printf("; decoding alone %.4f s", median(decode));
      std::printf("\n");
      if (out_path != nullptr) write_text(out_path, t.text);
    } catch (const gnss::InputError& e) {
      std::fprintf(stderr, "crx_text: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
