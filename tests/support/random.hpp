// Pseudo-random cases for tests, fuzz replays and benchmarks, the same on every run and
// machine, and the exact text of a double for failure messages.
#pragma once

#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace elvkit::testsupport {

// splitmix64: the same pseudo-random cases on every run and machine.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Uniform in [lo, hi).
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
  }
  char pick(const std::string& alphabet) { return alphabet[below(alphabet.size())]; }
};

// Up to max_len characters drawn from alphabet.
inline std::string random_text(Rng& rng, const std::string& alphabet, std::size_t max_len) {
  std::string s(rng.below(max_len + 1), ' ');
  for (char& c : s)
    c = rng.pick(alphabet);
  return s;
}

// A double as hex float and bit pattern: two values that print alike still differ here.
inline std::string bits_of(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (0x%016" PRIx64 ")", v, std::bit_cast<std::uint64_t>(v));
  return text;
}

}  // namespace elvkit::testsupport
