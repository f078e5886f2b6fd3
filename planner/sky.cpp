#include "planner/sky.hpp"

namespace elvkit::skyplan {

void Sky::assign(std::span<const std::vector<SatSample>> epochs) {
  x_.clear(), y_.clear(), z_.clear(), column_.clear(), sample_.clear(), offset_.clear();
  offset_.push_back(0);
  for (const auto& samples : epochs) {
    for (const SatSample& s : samples) {
      const int col = column_of(s.sat.system);
      if (col < 0) continue;
      x_.push_back(s.pos.x);
      y_.push_back(s.pos.y);
      z_.push_back(s.pos.z);
      column_.push_back(static_cast<std::uint8_t>(col));
      sample_.push_back(s);
    }
    offset_.push_back(x_.size());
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
