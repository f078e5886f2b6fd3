// The grid of receivers: its argument, the cells' centres and names, what a map states of
// it, and the map's raster.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "planner/grid.hpp"
#include "skyplan/map.hpp"
#include "skyplan/map_scale.hpp"
#include "skyplan/svgpng.hpp"

namespace sp = elvkit::skyplan;

namespace {

TEST(Grid, Arguments) {
  struct Case {
    const char* text;
    std::size_t rows, cols;
    double first_lat, first_lon, last_lat, last_lon;
  } cases[] = {
      {"1", 180, 360, -89.5, -179.5, 89.5, 179.5},
      {"0.25", 720, 1440, -89.875, -179.875, 89.875, 179.875},
      {"30", 6, 12, -75, -165, 75, 165},
      {"30:60:0.25,-10:40:0.25", 120, 200, 30.125, -9.875, 59.875, 39.875},
      {"-90:90:90,0:360:120", 2, 3, -45, 60, 45, 300},
      {"0:0.3:0.1,0:0.2:0.1", 3, 2, 0.05, 0.05, 0.25, 0.15},  // 0.3 / 0.1 is 2.9999999999999996
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto g = sp::parse_grid(c.text, 0.0);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.cols, c.cols);
    const auto first = g.cell(0), last = g.cell(g.cells() - 1);
    EXPECT_NEAR(first.lat_deg, c.first_lat, 1e-12);
    EXPECT_NEAR(first.lon_deg, c.first_lon, 1e-12);
    EXPECT_NEAR(last.lat_deg, c.last_lat, 1e-12);
    EXPECT_NEAR(last.lon_deg, c.last_lon, 1e-12);
  }
  // Row-major from the south-west; names are the centres; the height is the grid's.
  const auto g = sp::parse_grid("30:60:0.25,-10:40:0.25", 10000);
  const auto c = g.cell(201);  // row 1, column 1
  EXPECT_EQ(c.name, "30.375_-9.625");
  EXPECT_EQ(c.hgt_m, 10000);

  const char* bad[][2] = {
      {"0", "spacing must be in (0, 90]"},
      {"-1", "spacing must be in (0, 90]"},
      {"7", "not a whole number of spacings"},
      {"x", "bad spacing 'x'"},
      {"60:30:1,0:10:1", "lat range must rise within [-90, 90]"},
      {"-91:0:1,0:10:1", "lat range must rise"},
      {"0:10:1,0:400:1", "lon range must rise within [-180, 360]"},
      {"0:10:1,170:-170:1", "write the east end past 180: 170:190)"},
      {"0:10:1,10:10:1", "lon range must rise within [-180, 360]"},  // no cells
      {"0:10:0.3,0:10:1", "lat span 10 is not a whole number of spacings 0.3"},
      {"0:10:1,0:10", "expected lon0:lon1:dlon"},
      {"0:10:1:2,0:10:1", "expected lat0:lat1:dlat"},
      {"0:10:0,0:10:1", "spacing must be above 0"},
      {"0:10:1,-180:360:1", "longitude span above 360 degrees"},
      {"0.001", "more than"},
      {"0.0000000000000000000000000000000000000004", "more than 648000000 cells"},
      {"0:10:1e-300,0:10:1", "more than 648000000 cells"},
      {"0:10:1,0:10:nan", "bad spacing 'nan'"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b[0]);
    try {
      (void)sp::parse_grid(b[0], 0.0);
      ADD_FAILURE() << "accepted";
    } catch (const sp::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(b[1]), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("--grid ", 0), 0u) << e.what();
    }
  }
}

// The report's size, said before a run and checked against the cap: within 15% of the rows
// a day's summaries make, for names and coordinates short and long, CSV and JSON Lines.
TEST(Grid, ReportSizeEstimate) {
  sp::Summary s;
  for (int k = 0; k < 288; ++k) {
    sp::EpochResult r;
    r.t = elvkit::gnss::add(*elvkit::gnss::from_calendar({2023, 1, 1, 0, 0, 0}), 300.0 * k);
    r.in_view = 8 + k % 5;
    r.dop = sp::Dop{2.1, 1.7 + 0.001 * k, 0.9, 1.4, 0.8};
    s.add(r);
  }
  for (const char* text : {"10", "1", "30:60:0.25,-10:40:0.25", "-60:-59.95:0.05,170:171:0.05"})
    for (const auto format : {sp::Format::csv, sp::Format::json}) {
      SCOPED_TRACE(text);
      const sp::Grid g = sp::parse_grid(text, 0.0);
      std::string rows;
      for (std::size_t i = 0; i < g.cells(); ++i)
        sp::format_row(format, sp::grid_fields(g.cell(i), s, {}), rows);
      const double written = static_cast<double>(rows.size());
      EXPECT_NEAR(sp::grid_report_bytes(g, format) / written, 1.0, 0.15);
    }
  // The 0.01 degree Earth is past the cap, the 0.05 degree one past the warning only.
  EXPECT_GT(sp::grid_report_bytes(sp::parse_grid("0.01", 0.0), sp::Format::csv),
            sp::grid_report_max_bytes);
  const double twentieth = sp::grid_report_bytes(sp::parse_grid("0.05", 0.0), sp::Format::csv);
  EXPECT_GT(twentieth, sp::grid_report_warn_bytes);
  EXPECT_LT(twentieth, sp::grid_report_max_bytes);
}

// A grid's rows written straight into text are the rows format_row makes of grid_fields,
// byte for byte: cells of short and long coordinates, a day's summary, one with no PDOP at
// any epoch, one of no epochs, one of a vast PDOP, on every time scale and with other
// thresholds.
TEST(Grid, RowsWrittenStraight) {
  const elvkit::gnss::Time day = *elvkit::gnss::from_calendar({2023, 1, 1, 0, 0, 0});
  std::vector<sp::Summary> sums(3);
  for (int k = 0; k < 288; ++k) {
    sp::EpochResult r;
    r.t = elvkit::gnss::add(day, 300.0 * k + 0.125);
    r.in_view = 8 + k % 5;
    sums[1].add(r);
    r.dop = sp::Dop{2.1, 1.7 + 0.001 * k, 0.9, 1.4, 0.8};
    sums[0].add(r);
  }
  sums[0].lacking_orbits = 7;
  sums.push_back(sums[0]);
  sums.back().worst_pdop = 1.5e300;  // 301 digits: past what the row's buffer has left
  namespace cl = elvkit::cmdline;
  const sp::Style styles[] = {
      {},
      {{{cl::TimeScale::Kind::utc, 0, {}}, 3}, {12, 2.5}},
      {{{cl::TimeScale::Kind::local, -330, {}}, 1}, {4, 6.0}},
  };
  for (const char* text : {"30", "-60:-59.95:0.05,170:171:0.05", "-1:1:0.1,359.7:360:0.1"})
    for (const auto format : {sp::Format::csv, sp::Format::json})
      for (const sp::Style& style : styles) {
        SCOPED_TRACE(text);
        const sp::Grid g = sp::parse_grid(text, 123.4);
        const sp::GridRows rows(g, format, style);
        std::string straight, formatted;
        for (std::size_t i = 0; i < g.cells(); ++i) {
          const sp::Summary& s = sums[i % sums.size()];
          rows.append(straight, i, s);
          sp::format_row(format, sp::grid_fields(g.cell(i), s, style), formatted);
        }
        EXPECT_EQ(straight, formatted);
      }
}

// A grid's receivers are make_receiver's at the cells' centres in radians, to the bit.
TEST(Grid, ReceiversAtTheCentres) {
  constexpr double rad = std::numbers::pi / 180.0;
  for (const char* text : {"30", "-60:-59.95:0.05,170:171:0.05", "-90:90:0.01,359.9:360:0.01"})
    for (const double hgt : {0.0, -412.5, 8848.86}) {
      SCOPED_TRACE(text);
      const sp::Grid g = sp::parse_grid(text, hgt);
      const sp::GridReceivers receivers(g);
      for (std::size_t i = 0; i < g.cells(); i += 7) {
        const sp::Receiver a = receivers.at(i);
        const sp::Receiver b =
            sp::make_receiver(g.lat_deg(i / g.cols) * rad, g.lon_deg(i % g.cols) * rad, hgt);
        const double got[] = {a.frame.origin.x, a.frame.origin.y, a.frame.origin.z,
                              a.frame.sin_lam,  a.frame.cos_lam,  a.frame.sin_phi,
                              a.frame.cos_phi,  a.axes.up[0],     a.axes.north[2]};
        const double want[] = {b.frame.origin.x, b.frame.origin.y, b.frame.origin.z,
                               b.frame.sin_lam,  b.frame.cos_lam,  b.frame.sin_phi,
                               b.frame.cos_phi,  b.axes.up[0],     b.axes.north[2]};
        for (std::size_t k = 0; k < std::size(got); ++k)
          ASSERT_EQ(got[k], want[k]) << "cell " << i << ", value " << k;
      }
    }
}

TEST(Grid, MetricNames) {
  EXPECT_EQ(sp::parse_metric("worst_pdop"), sp::Metric::worst_pdop);
  EXPECT_EQ(sp::parse_metric("frac_pdop_ok"), sp::Metric::frac_pdop_ok);
  EXPECT_THROW((void)sp::parse_metric("mean"), sp::InputError);
  sp::Summary s;
  EXPECT_FALSE(sp::metric_value(s, sp::Metric::mean_in_view));  // no epochs
  s.epochs = 4, s.sum_in_view = 30, s.min_in_view = 6, s.max_in_view = 9, s.pdop_le_max = 3;
  EXPECT_EQ(*sp::metric_value(s, sp::Metric::mean_in_view), 7.5);
  EXPECT_EQ(*sp::metric_value(s, sp::Metric::frac_pdop_ok), 0.75);
  EXPECT_FALSE(sp::metric_value(s, sp::Metric::worst_pdop));  // no PDOP at any epoch
}

// The statistics a map states: the mean weighted by cell area, the worst cell where it is
// (low for counts, high for PDOP, a cell with no PDOP worst of all).
TEST(Map, Statistics) {
  sp::MapPicture m;
  m.grid = sp::parse_grid("-90:90:60,0:120:60", 0);  // rows at -60, 0, 60; two columns
  m.values = {1.0, 2.0, 3.0, 3.0, 5.0, 4.0};
  const auto s = sp::map_stats(m);
  // cos 60 = 0.5: weights 0.5, 0.5, 1, 1, 0.5, 0.5.
  EXPECT_NEAR(s.mean, (0.5 * 3 + 6 + 0.5 * 9) / 4, 1e-12);
  EXPECT_EQ(*s.worst, 1.0);
  EXPECT_EQ(s.worst_lat_deg, -60);
  EXPECT_EQ(s.worst_lon_deg, 30);
  m.metric = sp::Metric::worst_pdop;
  const auto p = sp::map_stats(m);
  EXPECT_EQ(*p.worst, 5.0);
  EXPECT_EQ(p.worst_lat_deg, 60);
  m.values[3] = std::nullopt;
  const auto q = sp::map_stats(m);
  EXPECT_TRUE(std::isinf(*q.worst));
  EXPECT_EQ(q.worst_lat_deg, 0);
  EXPECT_EQ(q.worst_lon_deg, 90);
  EXPECT_EQ(q.with_value, 5u);
}

// The colour scale spans the values there are: a day where every cell's fraction lies between
// 0.97 and 1 is not one flat colour on a scale of 0 to 1.
TEST(Map, ScaleFitsTheValues) {
  const struct {
    sp::Metric metric;
    double lo, hi;  // the values' range
    double want_lo, want_hi;
  } cases[] = {
      {sp::Metric::frac_pdop_ok, 0.97, 1.0, 0.97, 1.0},
      {sp::Metric::frac_ge_8, 0.2, 0.6, 0.2, 0.6},
      {sp::Metric::frac_sats_ok, 1.0, 1.0, 0.95, 1.0},  // one value: a twentieth below it
      {sp::Metric::frac_sats_ok, 0.0, 0.0, 0.0, 0.05},
      {sp::Metric::mean_in_view, 8.0, 8.0, 7.5, 8.5},
      {sp::Metric::worst_pdop, 1.5, 80.0, 1.5, 20.0},  // PDOP capped
  };
  for (const auto& c : cases) {
    sp::MapStats st;
    st.lo = c.lo;
    st.hi = c.hi;
    const auto [lo, hi] = sp::scale_range(st, c.metric);
    EXPECT_NEAR(lo, c.want_lo, 1e-12) << sp::metric_name(c.metric);
    EXPECT_NEAR(hi, c.want_hi, 1e-12) << sp::metric_name(c.metric);
  }
}

// The map's cells as a PNG: a valid stream whose rows run north to south.
TEST(Map, RasterIsAPngOfTheCells) {
  const std::vector<unsigned char> rgb{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
  const std::string png = sp::png_rgb(2, 2, rgb);
  ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // IDAT's data inflate to the filter byte and the pixels of each row.
  const auto at = png.find("IDAT");
  ASSERT_NE(at, std::string::npos);
  const auto len = (std::uint32_t{static_cast<unsigned char>(png[at - 2])} << 8) |
                   static_cast<unsigned char>(png[at - 1]);
  unsigned char out[32];
  uLongf n = sizeof out;
  ASSERT_EQ(uncompress(out, &n, reinterpret_cast<const Bytef*>(png.data() + at + 4), len), Z_OK);
  ASSERT_EQ(n, 14u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(out[13], 12);
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");

  // The picture states what it shows.
  sp::MapPicture m;
  m.grid = sp::parse_grid("30", 0);
  m.values.assign(m.grid.cells(), 8.0);
  m.values[5] = 4.0;
  m.title = "span and systems";
  const std::string svg = sp::map_svg(m);
  for (const char* want : {"mean_in_view (satellites)", "span and systems", "worst 4.00 at -75.0",
                           "data:image/png;base64,", "<path d=\"M"})
    EXPECT_NE(svg.find(want), std::string::npos) << want;
  EXPECT_GT(sp::coastlines().size(), 100u);
}

// A box across the antimeridian (longitudes past 180) is drawn on both edges of the map, and
// its worst cell is said west of it; a box within the map is drawn once.
TEST(Map, BoxAcrossTheAntimeridian) {
  const auto images = [](const std::string& svg) {
    std::size_t n = 0;
    for (auto at = svg.find("<image "); at != std::string::npos; at = svg.find("<image ", at + 1))
      ++n;
    return n;
  };
  sp::MapPicture m;
  m.grid = sp::parse_grid("0:10:5,170:190:5", 0);
  m.values = {8.0, 8.0, 8.0, 3.0, 8.0, 8.0, 8.0, 8.0};
  const std::string svg = sp::map_svg(m);
  EXPECT_EQ(images(svg), 2u);
  EXPECT_NE(svg.find("worst 3.00 at 2.5\u00b0, -172.5\u00b0"), std::string::npos);
  EXPECT_NE(svg.find("clip-path=\"url(#frame)\""), std::string::npos);
  m.grid = sp::parse_grid("0:10:5,160:180:5", 0);
  EXPECT_EQ(images(sp::map_svg(m)), 1u);
}

// A scale with one value on it, however large (a merged piece may hold any PDOP): drawn
// in the scale's colours, never from a division by nothing.
TEST(Map, OneValueOfAnyMagnitude) {
  for (const double v : {3.0, 5.8762815024001691e16, 1e300}) {
    SCOPED_TRACE(v);
    sp::MapPicture m;
    m.grid = sp::parse_grid("0:10:10,0:10:10", 0);
    m.metric = sp::Metric::worst_pdop;
    m.values = {v};
    const std::string svg = sp::map_svg(m);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_NE(svg.find("stop-color=\"#"), std::string::npos);
  }
}

// The grid a merge's cells lie on: the smallest holding them, absent cells between them,
// square cells where one axis has one value; cells off any one grid refused.
TEST(Map, GridOfMergedCells) {
  struct Case {
    std::vector<std::pair<double, double>> centres;
    double lat0, dlat, lon0, dlon;
    std::size_t rows, cols;
    std::vector<std::size_t> at;
  } cases[] = {
      {{{-75, -165}, {-75, -135}, {-45, -165}}, -90, 30, -180, 30, 2, 2, {0, 1, 2}},
      {{{45, 10}, {-45, 10}, {-15, 10}}, -60, 30, -5, 30, 4, 1, {3, 0, 1}},  // a row absent
      {{{0.5, 0.5}, {0.5, 3.5}}, -1, 3, -1, 3, 1, 2, {0, 1}},
      {{{10, 20}}, 9.5, 1, 19.5, 1, 1, 1, {0}},
      {{{30.125, -9.875}, {30.375, -9.625}}, 30, 0.25, -10, 0.25, 2, 2, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows * 100 + c.cols);
    const auto [g, at] = sp::grid_of_centres(c.centres);
    EXPECT_DOUBLE_EQ(g.lat0, c.lat0);
    EXPECT_DOUBLE_EQ(g.dlat, c.dlat);
    EXPECT_DOUBLE_EQ(g.lon0, c.lon0);
    EXPECT_DOUBLE_EQ(g.dlon, c.dlon);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(at, c.at);
  }
  const std::pair<std::vector<std::pair<double, double>>, const char*> bad[] = {
      {{}, "--merge: no cells to draw"},
      {{{0, 0}, {91, 0}}, "a cell at 91, 0 is off the Earth"},
      {{{0, -181}}, "a cell at 0, -181 is off the Earth"},
      {{{0, 0}, {10, 0}, {25, 0}}, "a cell at latitude 25 is off the grid of spacing 10"},
      {{{0, 0}, {1e-300, 0}, {80, 0}}, "the cells' latitudes are not those of one grid"},
      {{{0, 0}, {1e-7, 0}, {80, 0}, {0, 1e-7}, {0, 170}}, "are not those of one grid"},
  };
  for (const auto& [centres, want] : bad) {
    SCOPED_TRACE(want);
    try {
      (void)sp::grid_of_centres(centres);
      ADD_FAILURE() << "accepted";
    } catch (const sp::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
  }
}

// Which --map names are PNGs, and what the renderer refuses.
TEST(Map, Png) {
  for (const auto& [name, png] :
       std::initializer_list<std::pair<const char*, bool>>{{"w.png", true},
                                                           {"W.PNG", true},
                                                           {"a/b.Png", true},
                                                           {".png", true},
                                                           {"w.svg", false},
                                                           {"png", false},
                                                           {"w.png.svg", false},
                                                           {"", false}})
    EXPECT_EQ(sp::map_is_png(name), png) << name;
  if (!sp::png_built()) {
    EXPECT_THROW((void)sp::svg_to_png("<svg/>", 10, 10), std::runtime_error);
    GTEST_SKIP() << "built without librsvg and cairo";
  }
  const auto fails = [](std::string_view svg, int w, int h) {
    try {
      (void)sp::svg_to_png(svg, w, h);
      return std::string("rendered");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(fails("not a picture", 10, 10).rfind("PNG: the SVG does not parse", 0), 0u);
  EXPECT_EQ(fails("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", 10, 10).rfind("PNG: ", 0), 0u);
  EXPECT_EQ(fails("<svg/>", 0, 10), "PNG: empty picture");
  const std::string png = sp::svg_to_png(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\"><rect width=\"4\" "
      "height=\"2\" fill=\"#f00\"/></svg>",
      8, 4);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x08\0\0\0\x04", 8));  // 8 x 4 pixels
}

}  // namespace

namespace {

const std::string header =
    "site,lat_deg,lon_deg,hgt_m,epochs,mean_in_view,min_in_view,max_in_view,frac_pdop_le_6,"
    "frac_ge_4,frac_ge_8,worst_pdop,worst_pdop_time_gps,epochs_lacking_orbits,sum_in_view,"
    "pdop_ok_epochs,"
    "sats_ok_epochs,ge_8_epochs,worst_pdop_exact\n";
const std::string row =
    "5_5,5,5,0,5,38.800,38,40,1.0000,1.0000,1.0000,0.876,2023-01-01T00:45:00,0,194,5,5,5,0.876\n";

std::string merged(const std::vector<std::string>& texts, sp::Format format = sp::Format::csv) {
  std::vector<std::istringstream> in;
  for (const auto& t : texts)
    in.emplace_back(t);
  std::vector<std::pair<std::string, std::istream*>> pieces;
  for (std::size_t i = 0; i < in.size(); ++i)
    pieces.emplace_back("p" + std::to_string(i) + ".csv", &in[i]);
  std::ostringstream out;
  sp::merge_grid_rows(pieces, out, nullptr, format);
  return out.str();
}

}  // namespace

// Two spans of a cell: counts added, the mean by epochs, the extremes, the first worst.
TEST(Merge, CombinesACellsSpans) {
  const std::string later =
      "5_5,5,5,0,3,40.000,39,42,0.6667,1.0000,1.0000,0.876,2023-01-01T02:00:00,2,120,2,3,3,0.876\n";
  const std::string want =
      header +
      "5_5,5,5,0,8,39.250,38,42,0.8750,1.0000,1.0000,0.876,2023-01-01T00:45:00,2,314,7,8,8,0.876\n";
  EXPECT_EQ(merged({header + later, header + row}), want);
  EXPECT_EQ(merged({header + row, "", header + later}), want);
}

// Pieces written with --format json merge as their CSV does, alone or with CSV pieces, and
// the merge writes JSON Lines that merge back to the same rows.
TEST(Merge, JsonLinesPieces) {
  const std::string json = merged({header + row}, sp::Format::json);
  ASSERT_EQ(json.rfind("{\"site\":\"5_5\",\"lat_deg\":5,", 0), 0u) << json;
  EXPECT_EQ(merged({json}), header + row);
  // JSON Lines start with their first row: a blank line first is a CSV piece's header.
  EXPECT_THROW((void)merged({"\n" + json}), sp::InputError);
  const std::string spaced = "  { \"site\" : \"5_5\" ,\t" + json.substr(json.find("\"lat_deg\""));
  EXPECT_EQ(merged({spaced, header + row}, sp::Format::json),
            merged({json, json}, sp::Format::json));
  // Escapes in strings: the cell's name read back as written.
  std::string escaped = json;
  escaped.replace(escaped.find("\"5_5\""), 5, "\"\\u0035_\\/5\"");
  EXPECT_EQ(merged({escaped}).substr(header.size(), 5), "5_/5,");
}

TEST(Merge, HostileInputs) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    const char* message;
  };
  const std::string no_epochs_row = "5_5,5,5,0,0,,,,0.0000,0.0000,0.0000,,,0,0,0,0,0,\n";
  const Case cases[] = {
      {"nothing", {}, "--merge: no grid summary given"},
      {"empty files", {"", ""}, "--merge: no grid summary given"},
      {"a sites summary",
       {header.substr(0, header.find(",sum_in_view")) + "\n"},
       "p0.csv:1: not a --grid summary header"},
      {"two headers",
       {header + row, "site" + header.substr(4, 60) + "x" + header.substr(65)},
       "p1.csv:1: "},
      {"short row", {header + "5_5,5,5\n"}, "p0.csv:2: expected 19 fields"},
      {"more epochs without orbits than epochs",
       {header + row.substr(0, row.find("00:45:00,0,") + 9) + "6" +
        row.substr(row.find("00:45:00,0,") + 10)},
       "p0.csv:2: epochs_lacking_orbits: more than its epochs"},
      {"bad latitude", {header + "5_5,x,5,0" + row.substr(9)}, "p0.csv:2: lat_deg: bad number 'x'"},
      {"NaN count", {header + "5_5,5,5,0,nan" + row.substr(11)}, "p0.csv:2: epochs: bad number"},
      {"negative count",
       {header + "5_5,5,5,0,-5" + row.substr(11)},
       "p0.csv:2: epochs: not a count '-5'"},
      {"fractional count",
       {header + "5_5,5,5,0,5.5" + row.substr(11)},
       "p0.csv:2: epochs: not a count '5.5'"},
      {"another height",
       {header + row, header + "5_5,5,5,100" + row.substr(9)},
       "p1.csv:2: cell 5_5 at another height"},
      {"counts that would overflow",
       {header + "5_5,5,5,0,1125899906842624" + row.substr(11),
        header + "5_5,5,5,0,1125899906842624" + row.substr(11)},
       "p1.csv:2: cell 5_5: more than"},
      {"a row before any header", {row}, "p0.csv:1: not a --grid summary header"},
      // Bytes without a line end (/dev/zero) were held up to any length: refused past 1 MiB.
      {"a line without end",
       {std::string((std::size_t{1} << 20) + 1, '\0')},
       "p0.csv:1: a line longer than 1048576 bytes: not a --grid summary"},
      {"a line without end after the header",
       {header + std::string((std::size_t{1} << 20) + 1, 'x')},
       "p0.csv:2: a line longer than 1048576 bytes: not a --grid summary"},
      {"a JSON row of other keys", {"{\"site\":\"x\"}"}, "p0.csv:1: not a --grid summary row"},
      {"a trailing comma", {"{\"site\":\"x\",}"}, "p0.csv:1: not a JSON Lines row: expected a key"},
      {"no colon", {"{\"site\" \"x\"}"}, "expected ':' at byte 9"},
      {"unterminated", {"{\"site\":\"x"}, "an unterminated string"},
      {"bad escape", {"{\"site\":\"\\q\"}"}, "a bad escape at byte 11"},
      {"short escape", {"{\"site\":\"\\u12"}, "a short \\u escape"},
      {"surrogate", {"{\"s\":\"\\ud800\"}"}, "a surrogate \\u escape"},
      {"a bare word", {"{\"site\":x}"}, "a bad value at byte 10"},
      {"an object in an object", {"{\"site\":{}}"}, "a bad value"},
      {"more after it", {"{\"site\":1} 2"}, "more after the object at byte 12"},
      {"control character", {"{\"site\":\"a\x01\"}"}, "a control character in a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)merged(c.texts);
      ADD_FAILURE() << "accepted";
    } catch (const sp::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A cell with no epochs in one piece keeps the other's numbers.
  EXPECT_EQ(merged({header + no_epochs_row, header + row}), header + row);
}
