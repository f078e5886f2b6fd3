#pragma once
// The largest inputs the readers take, in bytes. Exact: an input of the limit is read, one
// byte more is refused.
#include <cstddef>
#include <string_view>

namespace elvkit::gnss {

// A navigation or SP3 file read whole, and the text its gzip stream inflates to: a day's
// merged navigation file is about 10 MB, so anything past 1 GiB is not one, and a device
// without end or a small hostile stream must not fill the memory.
inline constexpr std::size_t max_input_bytes = std::size_t{1} << 30;
// The same limit as the messages write it.
inline constexpr std::string_view max_input_text = "1 GiB";
static_assert(max_input_bytes == std::size_t{1} << 30, "max_input_text names the limit");

}  // namespace elvkit::gnss
