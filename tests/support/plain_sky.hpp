#pragma once
// The tests' own reference for DOP: the normal matrix of the lines of sight inverted whole
// by Gauss-Jordan elimination, nothing shared with the code under test.
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace skyplan_test {

// A unit line of sight, east/north/up, and the receiver clock its system shares.
struct RefRow {
  double e, n, u;
  int clock;
};

// The diagonal of the inverse of H^T H, H's rows (-e, -n, -u, 1 in the clock's column):
// east, north, up, then one entry per clock present in ascending clock order.
inline std::vector<double> normal_inverse_diagonal(const std::vector<RefRow>& rows) {
  std::map<int, std::size_t> col;
  for (const auto& r : rows)
    col[r.clock] = 0;
  std::size_t n = 3;
  for (auto& [clock, c] : col)
    c = n++;
  std::vector<std::vector<double>> m(n, std::vector<double>(2 * n, 0.0));
  for (const auto& r : rows) {
    std::vector<double> h(n, 0.0);
    h[0] = -r.e, h[1] = -r.n, h[2] = -r.u, h[col[r.clock]] = 1.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        m[i][j] += h[i] * h[j];
  }
  for (std::size_t i = 0; i < n; ++i)
    m[i][n + i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < n; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[p][c])) p = i;
    std::swap(m[c], m[p]);
    const double d = m[c][c];
    for (auto& v : m[c])
      v /= d;
    for (std::size_t i = 0; i < n; ++i)
      if (i != c) {
        const double k = m[i][c];
        for (std::size_t j = 0; j < 2 * n; ++j)
          m[i][j] -= k * m[c][j];
      }
  }
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i)
    q[i] = m[i][n + i];
  return q;
}

}  // namespace skyplan_test
