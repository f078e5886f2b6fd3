// The observation reader's entry points and the small accessors of its result.
#include <algorithm>
#include <limits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/gnss/observations.hpp"
#include "formats/rinex_obs_reader.hpp"
#include "input/text_input.hpp"

namespace elvkit::gnss {

namespace detail {

namespace {

// Blocks from this size on are mapped on their own; smaller ones come from the heap. The
// sanitizers' builds take every block from the heap, where they watch it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t mapped_from = std::size_t(-1);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr std::size_t mapped_from = std::size_t(-1);
#else
constexpr std::size_t mapped_from = std::size_t{1} << 18;
#endif
#else
constexpr std::size_t mapped_from = std::size_t{1} << 18;
#endif

}  // namespace

void* obs_allocate(std::size_t bytes) {
  if (bytes < mapped_from) return ::operator new(bytes);
  // Aligned to 2 MiB, where transparent huge pages take whole 2 MiB pieces of the block at
  // one fault each: mapped with room to align, then the room unmapped.
  constexpr std::size_t huge = std::size_t{1} << 21;
  void* m = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t start = (base + huge - 1) / huge * huge;
  if (start > base) munmap(m, start - base);
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t end = (start + bytes + page - 1) / page * page;
  if (base + bytes + huge > end) munmap(reinterpret_cast<void*>(end), base + bytes + huge - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void obs_deallocate(void* p, std::size_t bytes) noexcept {
  if (bytes < mapped_from) {
    ::operator delete(p);
    return;
  }
  munmap(p, bytes);
}

}  // namespace detail

std::string_view to_string(ObsTimeSystem ts) {
  switch (ts) {
    case ObsTimeSystem::gps:
      return "GPS";
    case ObsTimeSystem::glonass:
      return "GLO";
    case ObsTimeSystem::galileo:
      return "GAL";
    case ObsTimeSystem::beidou:
      return "BDT";
    case ObsTimeSystem::qzss:
      return "QZS";
    case ObsTimeSystem::navic:
      return "IRN";
    case ObsTimeSystem::utc:
      return "UTC";
  }
  return "GPS";
}

const std::vector<std::string>& ObsHeader::codes(System s) const {
  static const std::vector<std::string> none;
  for (const ObsTypes& t : obs_types)
    if (t.system == s) return t.codes;
  return none;
}

const ObsSignal* ObsData::signal(std::string_view code) const {
  for (const ObsSignal& s : signals)
    if (s.code == code) return &s;
  return nullptr;
}

std::optional<std::size_t> ObsData::sat_index(SatId sat) const {
  const auto it = std::lower_bound(sats.begin(), sats.end(), sat);
  if (it == sats.end() || *it != sat) return std::nullopt;
  return static_cast<std::size_t>(it - sats.begin());
}

namespace {

// Reads text (plain RINEX); owned: text is a buffer of the reader's own, which it may let go
// as it reads (see read_body). input says how the text was got, input_problems what its
// decoding met.
ObsData parse_text(std::string_view text, bool owned, std::string name, const ObsText& input,
                   std::vector<Problem> input_problems, const ObsReadOptions& options) {
  ObsData data;
  data.name = std::move(name);
  // Offsets in the text are kept in 32 bits.
  if (text.size() > max_input_bytes) {
    throw InputError(data.name,
                     "larger than " + std::string(max_input_text) + ", not an observation file");
  }
  obs::ProblemSink header_problems;
  obs::HeaderRead h;
  try {
    h = obs::read_header(text, data.name, header_problems);
  } catch (const InputError&) {
    // A cut in the header: the cut is the reason, not what the header lacks.
    if (input.truncated && !input_problems.empty())
      throw InputError(data.name, input_problems.back().what);
    throw;
  }
  data.header = std::move(h.header);
  std::vector<obs::ProblemSink> sinks;
  obs::read_body(text, h.body, h.body_line, data, options, header_problems, sinks, owned);
  sinks.push_back(std::move(header_problems));
  obs::merge_problems(data.problems, std::move(sinks), data.name);
  add_problems(data.problems, std::move(input_problems));
  return data;
}

bool is_plain(std::string_view bytes) {
  return compression_of(bytes) == Compression::none && !is_compact_rinex(bytes);
}

}  // namespace

ObsData parse_obs(std::string_view bytes, std::string name, const ObsReadOptions& options) {
  // Plain text is read where it lies; any other form through the input layer, which
  // decompresses and decodes compact RINEX into a text of the reader's own.
  if (is_plain(bytes)) return parse_text(bytes, false, std::move(name), ObsText{}, {}, options);
  std::vector<Problem> input_problems;
  ObsText input = obs_text_from_bytes(bytes, name, input_problems);
  return parse_text(input.text, true, std::move(name), input, std::move(input_problems), options);
}

ObsData parse_obs_text(std::string&& text, std::string name, const ObsReadOptions& options) {
  const std::string owned = std::move(text);
  text.clear();
  if (is_plain(owned)) return parse_text(owned, true, std::move(name), ObsText{}, {}, options);
  return parse_obs(owned, std::move(name), options);
}

ObsData read_obs_file(const std::string& path, const ObsReadOptions& options) {
  std::string bytes = read_input_bytes(path, "an observation");
  if (is_plain(bytes)) return parse_text(bytes, true, path, ObsText{}, {}, options);
  std::vector<Problem> input_problems;
  ObsText input = obs_text_from_bytes(bytes, path, input_problems);
  std::string().swap(bytes);  // the compressed bytes, no longer needed
  return parse_text(input.text, true, path, input, std::move(input_problems), options);
}

ObsData merge_obs(std::vector<ObsData> parts) {
  if (parts.empty()) return {};
  if (parts.size() == 1) return std::move(parts.front());
  // By first epoch; parts without epochs last, in their order.
  std::stable_sort(parts.begin(), parts.end(), [](const ObsData& a, const ObsData& b) {
    if (a.time.empty() || b.time.empty()) return !a.time.empty() && b.time.empty();
    return a.time.front() < b.time.front();
  });
  ObsData out;
  out.name = parts.front().name;
  out.header = parts.front().header;
  std::size_t n_epochs = 0;
  for (const ObsData& p : parts) {
    n_epochs += p.n_epochs();
    out.sats.insert(out.sats.end(), p.sats.begin(), p.sats.end());
    for (const ObsSignal& s : p.signals)
      if (std::none_of(out.signals.begin(), out.signals.end(),
                       [&](const ObsSignal& o) { return o.code == s.code; }))
        out.signals.push_back({s.code, {}, {}, {}});
    for (const ObsTypes& t : p.header.obs_types) {
      auto it = std::find_if(out.header.obs_types.begin(), out.header.obs_types.end(),
                             [&](const ObsTypes& o) { return o.system == t.system; });
      if (it == out.header.obs_types.end()) {
        out.header.obs_types.push_back(t);
        continue;
      }
      for (const std::string& c : t.codes)
        if (std::find(it->codes.begin(), it->codes.end(), c) == it->codes.end())
          it->codes.push_back(c);
    }
  }
  std::sort(out.sats.begin(), out.sats.end());
  out.sats.erase(std::unique(out.sats.begin(), out.sats.end()), out.sats.end());
  const std::size_t n_sats = out.sats.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Left unset here and set part by part, while each part's arrays are freed once copied:
  // the join holds little more than the parts' arrays at any time.
  for (ObsSignal& s : out.signals) {
    s.values.resize(n_epochs * n_sats);
    s.lli.resize(n_epochs * n_sats);
    s.ssi.resize(n_epochs * n_sats);
  }
  std::size_t row = 0;
  for (ObsData& p : parts) {
    const auto first = static_cast<std::ptrdiff_t>(row * n_sats);
    const auto last = static_cast<std::ptrdiff_t>((row + p.n_epochs()) * n_sats);
    std::vector<std::size_t> column(p.n_sats());
    for (std::size_t j = 0; j < p.n_sats(); ++j)
      column[j] = *out.sat_index(p.sats[j]);
    // Signal by signal, each of the part's freed once copied.
    for (ObsSignal& o : out.signals) {
      std::fill(o.values.begin() + first, o.values.begin() + last, nan);
      std::fill(o.lli.begin() + first, o.lli.begin() + last, std::uint8_t{0});
      std::fill(o.ssi.begin() + first, o.ssi.begin() + last, std::uint8_t{0});
      const auto it = std::find_if(p.signals.begin(), p.signals.end(),
                                   [&](const ObsSignal& x) { return x.code == o.code; });
      if (it == p.signals.end()) continue;
      ObsSignal& s = *it;
      for (std::size_t i = 0; i < p.n_epochs(); ++i) {
        for (std::size_t j = 0; j < p.n_sats(); ++j) {
          const std::size_t from = i * p.n_sats() + j;
          const std::size_t to = (row + i) * n_sats + column[j];
          o.values[to] = s.values[from];
          o.lli[to] = s.lli[from];
          o.ssi[to] = s.ssi[from];
        }
      }
      s = ObsSignal{};
    }
    out.time.insert(out.time.end(), p.time.begin(), p.time.end());
    out.flag.insert(out.flag.end(), p.flag.begin(), p.flag.end());
    out.clock_offset_s.insert(out.clock_offset_s.end(), p.clock_offset_s.begin(),
                              p.clock_offset_s.end());
    for (ObsEvent& e : p.events) {
      e.next_epoch += row;
      out.events.push_back(std::move(e));
    }
    out.slips.insert(out.slips.end(), p.slips.begin(), p.slips.end());
    add_problems(out.problems, std::move(p.problems));
    row += p.n_epochs();
    p = ObsData{};  // its arrays freed as soon as they are copied
  }
  return out;
}

}  // namespace elvkit::gnss
