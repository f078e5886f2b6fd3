// The store's plausibility check: records whose positions disagree with their neighbours'
// are left out, each told once (navdata.hpp states the rule).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "elvkit/gnss/navdata.hpp"
#include "input/pages.hpp"
#include "orbits/broadcast_models.hpp"
#include "orbits/ephemeris.hpp"
#include "store/job_order.hpp"
#include "store/record_rules.hpp"

namespace elvkit::gnss {
using store::km_text;
using store::max_validity_s;
using store::preference;
using store::run_key;
using store::when;

namespace {

double distance_m(const Ecef& a, const Ecef& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Whether a and b are no farther apart than limit_m (a NaN is not farther): an axis's
// difference first, which the distance is never less than, the distance itself only then.
bool near(const Ecef& a, const Ecef& b, double limit_m) {
  if (std::fabs(a.x - b.x) > limit_m || std::fabs(a.y - b.y) > limit_m ||
      std::fabs(a.z - b.z) > limit_m)
    return false;
  return !(distance_m(a, b) > limit_m);
}

bool covers(const Ephemeris& e, Time t) {
  const double age = diff(t, e.ref);
  return age >= -e.valid_before_s && age <= e.valid_after_s;
}

}  // namespace

namespace {

struct Neighbour {
  std::size_t at;  // index into items
  // Its position at the record's reference time against the record's, computed the first
  // time a rule asks (gap_of): most records agree with their first neighbour, and the
  // rules need no more.
  double gap_m = 0.0;
  bool gap_known = false;
};
// Each record's neighbours: the nearest of its satellite each side whose validity covers
// its reference time.
constexpr std::size_t neighbours_each_side = 2;
// An item's neighbours held in it: 20,000 records of a merged day made as many small
// blocks on the heap, taken and given back by every thread at once.
struct Neighbours {
  std::array<Neighbour, 2 * neighbours_each_side> at{};
  std::size_t n = 0;
  void push_back(const Neighbour& nb) { at[n++] = nb; }
  Neighbour* begin() { return at.data(); }
  Neighbour* end() { return at.data() + n; }
};
struct Item {
  Ephemeris* e;
  Ecef pos;                            // at its own reference time
  const Ephemeris* copy_of = nullptr;  // another satellite's record at the same place
  Neighbours neighbours;
  bool cleared = false;    // not a copy, or a copy its own satellite's records agree with
  bool confirmed = false;  // a cleared neighbour agrees with it
};

// Items in time order, ties by index: a total order.
struct ByTime {
  const std::vector<Item>& items;
  bool operator()(std::size_t a, std::size_t b) const {
    return items[a].e->ref < items[b].e->ref || (items[a].e->ref == items[b].e->ref && a < b);
  }
};

// Records of two satellites at one place and reference time: each a copy of the other.
void mark_copies(std::vector<Item>& items, const ForEach& each) {
  // Two satellites are never within a metre of each other: one record is a copy.
  constexpr double same_place_m = 1.0;
  // Items of one reference time fall in one bucket (by its whole seconds, mixed: times on
  // round minutes would share a few buckets otherwise); each bucket's items are its own.
  // Within a group of one time the pairs are taken in index order, as one sort by time
  // and index would give them.
  constexpr std::size_t bucket_bits = 6;
  constexpr std::size_t buckets = std::size_t{1} << bucket_bits;
  const auto bucket_of = [](const Time& t) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(t.sec) * 0x9E3779B97F4A7C15u) >>
                                    (64 - bucket_bits));
  };
  // What the pairs need of each item, bucket by bucket, so that the buckets work on flat
  // arrays rather than chase each record.
  struct Key {
    Time ref;
    std::size_t at;
    SatId sat;
    Ecef pos;
  };
  // A counting sort into the buckets, pieces of the items at once: each piece counts its
  // items of each bucket, then puts them where the pieces before it leave off, so that a
  // bucket holds its items in index order.
  constexpr std::size_t items_per_piece = 1024;
  const std::size_t pieces = (items.size() + items_per_piece - 1) / items_per_piece;
  const auto piece_end = [&](std::size_t p) {
    return std::min(items.size(), (p + 1) * items_per_piece);
  };
  std::vector<std::size_t> at(pieces * buckets, 0);  // at[p * buckets + b]
  for_each_index(each, pieces, [&](std::size_t p) {
    for (std::size_t i = p * items_per_piece; i < piece_end(p); ++i)
      ++at[p * buckets + bucket_of(items[i].e->ref)];
  });
  std::vector<std::size_t> start(buckets + 1, 0);
  std::size_t next = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    start[b] = next;
    for (std::size_t p = 0; p < pieces; ++p)
      next += std::exchange(at[p * buckets + b], next);
  }
  start[buckets] = next;
  std::vector<Key> keys(items.size());
  for_each_index(each, pieces, [&](std::size_t p) {
    std::size_t* fill = at.data() + p * buckets;
    for (std::size_t i = p * items_per_piece; i < piece_end(p); ++i) {
      const Item& x = items[i];
      keys[fill[bucket_of(x.e->ref)]++] = {x.e->ref, i, x.e->sat, x.pos};
    }
  });
  for_each_index(each, buckets, [&](std::size_t b) {
    const std::span<Key> mine(keys.data() + start[b], start[b + 1] - start[b]);
    std::sort(mine.begin(), mine.end(), [](const Key& x, const Key& y) {
      return x.ref < y.ref || (x.ref == y.ref && x.at < y.at);
    });
    for (std::size_t lo = 0, hi = 0; lo < mine.size(); lo = hi) {
      hi = lo + 1;
      while (hi < mine.size() && mine[hi].ref == mine[lo].ref)
        ++hi;
      for (std::size_t a = lo; a < hi; ++a)
        for (std::size_t c = a + 1; c < hi; ++c) {
          const Key& x = mine[a];
          const Key& y = mine[c];
          if (x.sat == y.sat || !near(x.pos, y.pos, same_place_m)) continue;
          items[x.at].copy_of = items[y.at].e;
          items[y.at].copy_of = items[x.at].e;
        }
    }
  });
}

// firsts[s] is satellite s's first item (and the end of the last one's).
void find_neighbours(std::vector<Item>& items, const std::vector<std::size_t>& firsts,
                     const ForEach& each) {
  const ByTime by_time{items};
  // Each satellite's items are its own: satellites at once, those with the most records
  // first.
  std::vector<std::size_t> by_size(firsts.size() - 1);
  for (std::size_t s = 0; s < by_size.size(); ++s)
    by_size[s] = s;
  largest_first(by_size, [&](std::size_t s) { return firsts[s + 1] - firsts[s]; });
  for_each_index(each, by_size.size(), [&](std::size_t job) {
    const std::size_t sat = by_size[job];
    const std::size_t first = firsts[sat];
    const std::size_t n = firsts[sat + 1] - first;
    std::vector<std::size_t> own(n);
    for (std::size_t i = 0; i < n; ++i)
      own[i] = first + i;
    std::sort(own.begin(), own.end(), by_time);
    for (std::size_t k = 0; k < n; ++k) {
      Item& x = items[own[k]];
      const auto look = [&](std::size_t j) {
        if (!covers(*items[j].e, x.e->ref)) return false;
        x.neighbours.push_back({j});
        return true;
      };
      std::size_t found = 0;
      for (std::size_t m = k; m-- > 0 && found < neighbours_each_side;) {
        if (diff(x.e->ref, items[own[m]].e->ref) > max_validity_s) break;
        if (look(own[m])) ++found;
      }
      found = 0;
      for (std::size_t m = k + 1; m < n && found < neighbours_each_side; ++m) {
        if (diff(items[own[m]].e->ref, x.e->ref) > max_validity_s) break;
        if (look(own[m])) ++found;
      }
    }
  });
}

// The gap of x's neighbour nb, computed once.
double gap_of(const std::vector<Item>& items, const Item& x, Neighbour& nb) {
  if (!nb.gap_known) {
    nb.gap_m = distance_m(evaluate(*items[nb.at].e, x.e->ref).pos, x.pos);
    nb.gap_known = true;
  }
  return nb.gap_m;
}

void vouch(std::vector<Item>& items, const ForEach& each) {
  // Records that are not copies vouch for their neighbours; a copy that one of them agrees
  // with is cleared and vouches in turn, until nothing changes.
  const auto agreed = [&](Item& x) {
    return std::any_of(x.neighbours.begin(), x.neighbours.end(), [&](Neighbour& nb) {
      return items[nb.at].cleared && gap_of(items, x, nb) <= implausible_gap_m;
    });
  };
  for (Item& x : items)
    x.cleared = x.copy_of == nullptr;
  for (bool changed = true; changed;) {
    changed = false;
    for (Item& x : items)
      if (!x.cleared && agreed(x)) x.cleared = changed = true;
  }
  // Each item's gaps are its own: items at once.
  constexpr std::size_t items_per_job = 256;
  for_each_index(each, (items.size() + items_per_job - 1) / items_per_job, [&](std::size_t job) {
    const std::size_t end = std::min(items.size(), (job + 1) * items_per_job);
    for (std::size_t i = job * items_per_job; i < end; ++i)
      items[i].confirmed = agreed(items[i]);
  });
}

// The records neither cleared nor confirmed left out, each told once.
void leave_out(std::vector<Item>& items, std::vector<Problem>& problems) {
  for (Item& x : items) {
    std::string why;
    if (!x.cleared) {
      why = when(*x.e) + " puts it where " + to_string(x.copy_of->sat) +
            " is, a copy of that satellite's record; left out";
    } else if (!x.confirmed) {
      // Out only when a record it disagrees with is vouched for by another.
      for (Neighbour& nb : x.neighbours) {
        const Item& y = items[nb.at];
        if (!y.cleared || !y.confirmed || gap_of(items, x, nb) <= implausible_gap_m) continue;
        why = when(*x.e) + " is " + km_text(nb.gap_m) + " from the satellite's record of " +
              to_iso(y.e->ref) + "; left out";
        break;
      }
    }
    if (why.empty()) continue;
    x.e->implausible = true;
    if (!x.e->reported) {
      x.e->reported = true;
      add_problem(problems, {x.e->file, x.e->line, why});
    }
  }
}

}  // namespace

void NavData::check_plausibility(std::vector<Problem>& problems, const ForEach& each) {
  std::vector<std::vector<Ephemeris>*> recs_of;  // each satellite's records
  std::vector<std::size_t> firsts;               // each satellite's first item
  std::size_t total = 0;
  for (auto& entry : by_sat_) {
    recs_of.push_back(&entry.second);
    firsts.push_back(total);
    total += entry.second.size();
  }
  firsts.push_back(total);
  // The items made, and their positions worked out, at once: on the calling thread the
  // making alone reached into every record (a merged day's 9 MB of them).
  std::vector<Item> items;
  items.reserve(total);
  make_pages(items.data(), total * sizeof(Item), each);
  items.resize(total);
  constexpr std::size_t items_per_job = 256;
  for_each_index(each, (total + items_per_job - 1) / items_per_job, [&](std::size_t job) {
    const std::size_t begin = job * items_per_job;
    const std::size_t end = std::min(total, begin + items_per_job);
    // The satellite of the job's first item; those without records are stepped over.
    auto sat = static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), begin) -
                                        firsts.begin() - 1);
    for (std::size_t i = begin; i < end; ++i) {
      while (i >= firsts[sat + 1])
        ++sat;
      Ephemeris& e = (*recs_of[sat])[i - firsts[sat]];
      e.implausible = false;
      items[i].e = &e;
      items[i].pos = evaluate(e, e.ref).pos;
    }
  });
  mark_copies(items, each);
  find_neighbours(items, firsts, each);
  vouch(items, each);
  leave_out(items, problems);
}

}  // namespace elvkit::gnss
