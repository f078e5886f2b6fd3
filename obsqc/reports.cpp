/*
 * Turns the result of a check into tables of formatted text fields. Each report has a builder that
 * adds fields to a Row, and the order of those calls is the column order, so every branch of a
 * builder must add the same keys. make_table runs the builder twice: on blank results to learn the
 * columns, then on the real ones for the rows. That way a report without rows still has its column
 * names.
 */
#include "obsqc/reports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace elvkit::obsqc {
namespace {

using skyplan::Field;
using Kind = skyplan::Field::Kind;
constexpr double deg_per_rad = 180.0 / std::numbers::pi;

// Builds one row and, for the first row, the columns.
class Row {
 public:
  // Keeps a reference to the table, so the table must outlive the row. Nothing reaches it until
  // commit.
  explicit Row(Table& t) : t_(t) {}
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  Row& count(const char* key, std::int64_t v) {
    fields_.push_back({key, std::to_string(v), Kind::number});
    return *this;
  }
  Row& number(const char* key, double v, int decimals) {
    // NaN and infinity become an empty field and never appear as text in a report.
    if (!std::isfinite(v)) return empty(key);
    fields_.push_back({key, skyplan::fixed(v, decimals), Kind::number});
    return *this;
  }
  // Callers compute v even when has is false, often as a floating-point 0/0; the flag keeps that
  // quotient out of the row.
  Row& maybe(const char* key, bool has, double v, int decimals) {
    return has ? number(key, v, decimals) : empty(key);
  }
  Row& text(const std::string& key, std::string v) {
    if (v.empty()) return empty(key);
    fields_.push_back({key, std::move(v), Kind::text});
    return *this;
  }
  // For text formatted beforehand. An empty v would keep the kind given, so completeness and
  // per_1000 test for "" and call empty instead.
  Row& raw(const std::string& key, std::string v, Kind kind) {
    fields_.push_back({key, std::move(v), kind});
    return *this;
  }
  Row& empty(const std::string& key) {
    fields_.push_back({key, "", Kind::empty});
    return *this;
  }
  void commit() {
    // Only the first row of a table without columns names them. Later rows are not compared with
    // them, so a key added in one branch alone would shift the fields after it.
    if (t_.columns.empty())
      for (const Field& f : fields_)
        t_.columns.push_back(f.key);
    t_.rows.push_back(fields_);
  }

 private:
  Table& t_;
  std::vector<Field> fields_;
};

// Puts the time scale into the column name: "start" becomes "start_gps" or "start_utc", and
// "start_local" for any other kind.
std::string time_key(std::string_view name, const cmdline::TimeFormat& tf) {
  const auto k = tf.scale.kind;
  return std::string(name) + (k == cmdline::TimeScale::Kind::gps   ? "_gps"
                              : k == cmdline::TimeScale::Kind::utc ? "_utc"
                                                                   : "_local");
}

// Computes n / d * scale as text, or "" when d is zero or negative. For example 3 slips in 2000
// observations at scale 1000 give 1.5 per thousand.
std::string ratio(std::int64_t n, std::int64_t d, double scale, int decimals) {
  if (d <= 0) return "";
  return skyplan::fixed(static_cast<double>(n) / static_cast<double>(d) * scale, decimals);
}

Row& completeness(Row& r, std::int64_t tracked, std::int64_t expected) {
  const std::string c = completeness_text(tracked, expected);
  return c.empty() ? r.empty("completeness") : r.raw("completeness", c, Kind::number);
}

Row& per_1000(Row& r, std::int64_t slips, std::int64_t obs) {
  const std::string c = ratio(slips, obs, 1000.0, 2);
  return c.empty() ? r.empty("slips_per_1000") : r.raw("slips_per_1000", c, Kind::number);
}

// Takes a sum of squares, not a mean: 0.09 over 4 points is the root of 0.0225, so 0.15. With no
// points the field is empty.
Row& rms(Row& r, const char* key, double sum2, std::int64_t points) {
  return r.maybe(key, points > 0, std::sqrt(sum2 / static_cast<double>(points)), 3);
}

void file_columns(Row& row, const Input& in, const Result& res) {
  std::int64_t missing = 0;
  // Both ends of a gap belong to it: indices 10 to 12 are 3 missing epochs.
  for (const DataGap& g : res.data_gaps)
    missing += static_cast<std::int64_t>(g.last - g.first + 1);
  row.count("epochs", static_cast<std::int64_t>(in.grid.count))
      .count("epochs_in_file", static_cast<std::int64_t>(res.epochs_in_file))
      .count("data_gaps", static_cast<std::int64_t>(res.data_gaps.size()))
      .count("missing_epochs", missing)
      .count("clock_jumps", static_cast<std::int64_t>(res.clock_jumps.size()));
}

void summary(Table& t, const Input& in, const Result& res) {
  // Adds up counts and sums of squares, never ratios, so that the total's ratios are weighted by
  // their counts. Systems with 90 of 100 and 10 of 50 tracked give 100 / 150 = 0.6667, not the
  // mean 0.55. A new additive field of SystemResult has to be added here as well.
  SystemResult all;
  for (const SystemResult& y : res.systems) {
    all.sats += y.sats, all.sats_predicted += y.sats_predicted, all.sats_tracked += y.sats_tracked;
    all.expected += y.expected, all.tracked += y.tracked;
    all.tracked_below_mask += y.tracked_below_mask, all.observed += y.observed;
    all.passes += y.passes, all.gaps += y.gaps, all.gap_epochs += y.gap_epochs;
    all.pair_epochs += y.pair_epochs, all.slips += y.slips, all.slips_lli += y.slips_lli;
    all.slips_gf += y.slips_gf, all.slips_mw += y.slips_mw;
    all.mp1_sum2 += y.mp1_sum2, all.mp2_sum2 += y.mp2_sum2;
    all.mp1_points += y.mp1_points, all.mp2_points += y.mp2_points;
  }
  std::vector<const SystemResult*> rows;
  for (const SystemResult& y : res.systems)
    rows.push_back(&y);
  // The total goes last and is recognised below by its address, as it has no system letter of its
  // own.
  rows.push_back(&all);
  for (const SystemResult* y : rows) {
    Row r(t);
    r.text("system", y == &all ? "all" : std::string(1, gnss::letter(y->system)))
        .count("sats", y->sats)
        .count("sats_predicted", y->sats_predicted)
        .count("sats_tracked", y->sats_tracked)
        .count("expected", y->expected)
        .count("tracked", y->tracked);
    completeness(r, y->tracked, y->expected)
        .count("tracked_below_mask", y->tracked_below_mask)
        .count("observed", y->observed)
        .count("passes", y->passes)
        .count("gaps", y->gaps)
        .count("gap_epochs", y->gap_epochs)
        .count("slips", y->slips)
        .count("slips_lli", y->slips_lli)
        .count("slips_gf", y->slips_gf)
        .count("slips_mw", y->slips_mw);
    // The rate is per epoch with a phase pair, not per observed epoch.
    per_1000(r, y->slips, y->pair_epochs);
    rms(r, "mp1_rms_m", y->mp1_sum2, y->mp1_points);
    rms(r, "mp2_rms_m", y->mp2_sum2, y->mp2_points);
    file_columns(r, in, res);
    r.commit();
  }
}

// Unlike the other reports, this one gets its multipath RMS ready-made from the analysis; the
// point counts only decide whether the field is filled.
void satellites(Table& t, const Result& res) {
  for (const SatResult& s : res.sats) {
    Row r(t);
    r.text("sat", gnss::to_string(s.sat)).count("expected", s.expected).count("tracked", s.tracked);
    completeness(r, s.tracked, s.expected)
        .count("tracked_below_mask", s.tracked_below_mask)
        .count("observed", s.observed)
        .raw("predicted", s.predicted ? "true" : "false", Kind::boolean)
        .count("passes", s.passes)
        .count("gaps", s.gaps)
        .count("gap_epochs", s.gap_epochs)
        .text("phases", s.phase1.empty() ? "" : s.phase1 + "+" + s.phase2)
        .count("pair_epochs", s.pair_epochs)
        .count("slips", s.slips)
        .count("slips_lli", s.slips_lli)
        .count("slips_gf", s.slips_gf)
        .count("slips_mw", s.slips_mw);
    per_1000(r, s.slips, s.pair_epochs)
        .text("mp1_code", s.mp1_code)
        .maybe("mp1_rms_m", s.mp1_points > 0, s.mp1_rms_m, 3)
        .text("mp2_code", s.mp2_code)
        .maybe("mp2_rms_m", s.mp2_points > 0, s.mp2_rms_m, 3)
        .commit();
  }
}

void signals(Table& t, const Result& res) {
  for (const SignalResult& s : res.signals) {
    Row r(t);
    // The first letter of the observation code decides which columns apply: S for signal strength,
    // L for carrier phase. Other codes leave both groups empty.
    const bool strength = !s.code.empty() && s.code[0] == 'S';
    const bool phase = !s.code.empty() && s.code[0] == 'L';
    r.text("system", std::string(1, gnss::letter(s.system)))
        .text("code", s.code)
        .count("sats", s.sats)
        .count("expected", s.expected)
        .count("tracked", s.tracked);
    completeness(r, s.tracked, s.expected).count("observations", s.observations);
    if (phase) {
      r.count("slips_lli", s.slips_lli).count("slips", s.slips);
      // Uses the larger of the two counts, not their sum, so a slip found both ways is not counted
      // twice. Counts of 4 and 6 in 3000 observations give 2 per thousand.
      per_1000(r, std::max(s.slips_lli, s.slips), s.observations);
    } else {
      // The same three keys as in the branch above, in the same order, keep the columns aligned.
      r.empty("slips_lli").empty("slips").empty("slips_per_1000");
    }
    r.maybe("mean_strength", strength && s.observations > 0,
            s.strength_sum / static_cast<double>(s.observations), 1);
    r.text("mp_pair", s.mp_points > 0 ? s.mp_pair : "");
    rms(r, "mp_rms_m", s.mp_sum2, s.mp_points);
    for (std::size_t b = 0; b < elevation_bins; ++b) {
      char key[32];
      // The key carries the bin's lower edge in degrees: bin 3 is strength_15. Empty bins still
      // get their field.
      std::snprintf(key, sizeof key, "strength_%02d", static_cast<int>(b) * 5);
      r.maybe(key, s.strength.count[b] > 0,
              s.strength.sum[b] / static_cast<double>(s.strength.count[b]), 1);
    }
    for (std::size_t b = 0; b < elevation_bins; ++b) {
      char key[32];
      std::snprintf(key, sizeof key, "mp_%02d", static_cast<int>(b) * 5);
      // The bin's sum is one of squares, as rms takes the root of its mean.
      rms(r, key, s.mp2.sum[b], s.mp2.count[b]);
    }
    r.commit();
  }
}

void passes(Table& t, const Input& in, const Result& res, const cmdline::TimeFormat& tf) {
  const auto time = [&](std::size_t k) { return tf.text(in.grid.epoch(k)); };
  for (const Pass& p : res.passes) {
    Row r(t);
    r.text("sat", gnss::to_string(p.sat))
        .text(time_key("start", tf), time(p.first))
        .text(time_key("end", tf), time(p.last))
        .count("expected", p.expected)
        .count("tracked", p.tracked);
    completeness(r, p.tracked, p.expected);
    // first_tracked alone is tested, so the analysis must set last_tracked whenever it sets
    // first_tracked. A pass that was never tracked gets the same four keys, empty.
    if (p.first_tracked) {
      r.text(time_key("first_tracked", tf), time(*p.first_tracked))
          .text(time_key("last_tracked", tf), time(*p.last_tracked))
          .number("first_elevation_deg", p.first_tracked_el_rad * deg_per_rad, 1)
          .number("last_elevation_deg", p.last_tracked_el_rad * deg_per_rad, 1);
    } else {
      r.empty(time_key("first_tracked", tf))
          .empty(time_key("last_tracked", tf))
          .empty("first_elevation_deg")
          .empty("last_elevation_deg");
    }
    r.number("max_elevation_deg", p.max_el_rad * deg_per_rad, 1)
        .count("gaps", p.gaps)
        .count("gap_epochs", p.gap_epochs)
        .count("slips", p.slips)
        .commit();
  }
}

// The columns of a report without rows: from a row made of blank results.
Table blank(Report r, const cmdline::TimeFormat& tf) {
  // One default entry per list is enough to make a builder commit a row. The summary needs none,
  // since its total row is written even without systems.
  Input in;
  Result res;
  res.sats.resize(1);
  res.passes.resize(1);
  res.signals.resize(1);
  Table t;
  switch (r) {
    case Report::summary:
      summary(t, in, res);
      break;
    case Report::satellites:
      satellites(t, res);
      break;
    case Report::signals:
      signals(t, res);
      break;
    case Report::passes:
      passes(t, in, res, tf);
      break;
  }
  // Drops the made-up row and keeps the column names it left behind.
  t.rows.clear();
  return t;
}

}  // namespace

std::string completeness_text(std::int64_t tracked, std::int64_t expected) {
  return ratio(tracked, expected, 1.0, 4);
}

Table make_table(Report r, const Input& in, const Result& res, const cmdline::TimeFormat& tf) {
  // The table starts with its columns already named, so the rows that follow do not name them
  // again.
  Table t = blank(r, tf);
  const std::vector<std::string> columns = t.columns;
  switch (r) {
    case Report::summary:
      summary(t, in, res);
      break;
    case Report::satellites:
      satellites(t, res);
      break;
    case Report::signals:
      signals(t, res);
      break;
    case Report::passes:
      passes(t, in, res, tf);
      break;
  }
  t.columns = columns;
  return t;
}

void write_table(std::ostream& out, skyplan::Format f, const Table& t) {
  skyplan::RowWriter w(out, f, t.columns);
  // Called before the rows and also when there are none.
  w.header();
  for (const auto& row : t.rows)
    w.row(row);
}

}  // namespace elvkit::obsqc
