#include "planner/sky.hpp"

namespace elvkit::skyplan {

void Sky::assign(std::span<const std::vector<SatSample>> epochs, ThreadPool* pool) {
  // Each epoch's place first, then the epochs filled in, side by side where a pool is given:
  // a day of the merged file is some 40,000 samples.
  offset_.assign(1, 0);
  for (const auto& samples : epochs) {
    std::size_t n = 0;
    for (const SatSample& s : samples)
      n += column_of(s.sat.system) >= 0 ? 1U : 0U;
    offset_.push_back(offset_.back() + n);
  }
  const std::size_t total = offset_.back();
  x_.resize(total), y_.resize(total), z_.resize(total), column_.resize(total);
  sample_.resize(total);
  const auto fill = [&](std::size_t k) {
    std::size_t i = offset_[k];
    for (const SatSample& s : epochs[k]) {
      const int col = column_of(s.sat.system);
      if (col < 0) continue;
      x_[i] = s.pos.x, y_[i] = s.pos.y, z_[i] = s.pos.z;
      column_[i] = static_cast<std::uint8_t>(col);
      sample_[i] = s;
      ++i;
    }
  };
  if (pool) {
    pool->run(epochs.size(), fill);
  } else {
    for (std::size_t k = 0; k < epochs.size(); ++k)
      fill(k);
  }
}

Sky::Epoch Sky::operator[](std::size_t k) const {
  const std::size_t a = offset_[k];
  return {x_.data() + a,      y_.data() + a,      z_.data() + a,
          column_.data() + a, sample_.data() + a, offset_[k + 1] - a};
}

std::size_t Sky::bytes() const {
  return x_.capacity() * sizeof(double) * 3 + column_.capacity() +
         sample_.capacity() * sizeof(SatSample) + offset_.capacity() * sizeof(std::size_t);
}

}  // namespace elvkit::skyplan
