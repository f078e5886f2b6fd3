// Reading observation files into numpy arrays. The reader's arrays are handed to numpy as
// they are: each array owns the vector it was read into, so nothing is copied.
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "convert.hpp"
#include "elvkit/gnss/observations.hpp"
#include "elvkit/internal/thread_pool.hpp"

namespace elvkit::python {
namespace {

// A (rows x cols) array over v, which it takes and frees with its last reference.
template <typename T>
py::array_t<T> hand_over(gnss::ObsArray<T>&& v, std::size_t rows, std::size_t cols) {
  // The vector moves into a heap object because the array outlives the reader's data. The move
  // takes over its buffer, so no element is copied.
  auto* owned = new gnss::ObsArray<T>(std::move(v));
  // The capsule becomes the array's base: numpy keeps a reference to it for as long as the array
  // or a view of it lives, and its destructor then deletes the vector. Without a base, pybind11
  // would copy the data.
  py::capsule base(owned, [](void* p) { delete static_cast<gnss::ObsArray<T>*>(p); });
  const auto r = static_cast<py::ssize_t>(rows);
  const auto c = static_cast<py::ssize_t>(cols);
  // Strides are in bytes: one row on is c elements, one column on is one element. For 30 columns
  // of doubles that is 240 and 8. The vector must hold rows x cols elements in row order.
  return py::array_t<T>(
      {r, c}, {c * static_cast<py::ssize_t>(sizeof(T)), static_cast<py::ssize_t>(sizeof(T))},
      owned->data(), base);
}

// Copies v into a new one-dimensional array, unlike hand_over, so v stays usable and may be a
// local of the caller.
template <typename T>
py::array_t<T> vector_array(const std::vector<T>& v) {
  auto a = new_array<T>({static_cast<py::ssize_t>(v.size())});
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// A header time becomes a pair of GPS seconds and fraction, or None when the header has none.
py::object time_or_none(const std::optional<gnss::ObsHeaderTime>& t) {
  if (!t) return py::none();
  return py::make_tuple(t->gps.sec, t->gps.frac);
}

// Turns a header into a dict of plain Python values. It serves the header of the data as a whole
// and also those carried by events. Optional entries are set to None, not left out, so the keys
// are the same for every header.
py::dict header_dict(const gnss::ObsHeader& h) {
  py::dict d;
  d["version"] = h.version;
  d["file_type"] = std::string(1, h.file_type);
  d["file_system"] = std::string(1, h.file_system);
  d["program"] = h.program;
  d["run_by"] = h.run_by;
  d["date"] = h.date;
  d["marker_name"] = h.marker_name;
  d["marker_number"] = h.marker_number;
  d["marker_type"] = h.marker_type;
  d["observer"] = h.observer;
  d["agency"] = h.agency;
  d["receiver_number"] = h.receiver_number;
  d["receiver_type"] = h.receiver_type;
  d["receiver_version"] = h.receiver_version;
  d["antenna_number"] = h.antenna_number;
  d["antenna_type"] = h.antenna_type;
  if (h.approx_position) {
    d["approx_position"] =
        py::make_tuple(h.approx_position->x, h.approx_position->y, h.approx_position->z);
  } else {
    d["approx_position"] = py::none();
  }
  // Height comes first, then east and north, as the key's last letters say.
  d["antenna_delta_hen"] = py::make_tuple(h.antenna_height_m, h.antenna_east_m, h.antenna_north_m);
  // Keyed by the one-letter system name, with the list of that system's codes as the value.
  py::dict types;
  for (const gnss::ObsTypes& t : h.obs_types)
    types[py::str(std::string(1, gnss::letter(t.system)))] = t.codes;
  d["obs_types"] = types;
  d["interval"] = h.interval_s ? py::cast(*h.interval_s) : py::none();
  d["first_obs"] = time_or_none(h.first_obs);  // made datetime64 by the Python layer
  d["last_obs"] = time_or_none(h.last_obs);
  d["time_system"] = std::string(gnss::to_string(h.time_system));
  py::dict slots;
  for (const gnss::GlonassSlot& s : h.glonass_slots)
    slots[py::int_(s.slot)] = s.frequency;
  d["glonass_slots"] = slots;
  py::list shifts;
  for (const gnss::PhaseShift& p : h.phase_shifts)
    shifts.append(py::make_tuple(std::string(1, gnss::letter(p.system)), p.code, p.cycles,
                                 sat_names(p.sats)));
  d["phase_shifts"] = shifts;
  py::dict biases;
  for (const gnss::GlonassBias& b : h.glonass_biases)
    biases[py::str(b.code)] = b.bias_m;
  d["glonass_biases"] = biases;
  d["signal_strength_unit"] = h.signal_strength_unit;
  d["leap_seconds"] = h.leap_seconds ? py::cast(*h.leap_seconds) : py::none();
  d["comments"] = h.comments;
  return d;
}

// What read_obs gives the Python layer: a tuple of plain objects and arrays.
py::tuple to_python(gnss::ObsData&& d) {
  // Read before the signals are moved out below; every signal's arrays have one row per epoch and
  // one column per satellite.
  const std::size_t ne = d.n_epochs(), ns = d.n_sats();
  // Seconds and fraction stay in separate arrays, so the whole seconds remain exact integers.
  std::vector<std::int64_t> sec(ne);
  std::vector<double> frac(ne);
  for (std::size_t i = 0; i < ne; ++i) {
    sec[i] = d.time[i].sec;
    frac[i] = d.time[i].frac;
  }
  py::dict values, lli, ssi;
  for (gnss::ObsSignal& s : d.signals) {
    const py::str code(s.code);
    // The three arrays of a signal share its code as their key. Handing them over empties them in
    // d, so d can be converted only once.
    values[code] = hand_over(std::move(s.values), ne, ns);
    lli[code] = hand_over(std::move(s.lli), ne, ns);
    ssi[code] = hand_over(std::move(s.ssi), ne, ns);
  }
  py::list events;
  for (const gnss::ObsEvent& e : d.events) {
    // Both arms need a common type for the conditional, hence the explicit py::object around the
    // tuple; the header below is treated alike.
    py::object t = e.time ? py::object(py::make_tuple(e.time->sec, e.time->frac)) : py::none();
    events.append(py::make_tuple(e.flag, t, e.line, e.next_epoch, e.records,
                                 e.header ? py::object(header_dict(*e.header)) : py::none()));
  }
  py::list slips;
  for (const gnss::ObsSlip& s : d.slips)
    slips.append(py::make_tuple(s.time.sec, s.time.frac, s.line, gnss::to_string(s.sat), s.code,
                                s.value, s.lli, s.ssi));
  py::list problems;
  for (const gnss::Problem& p : d.problems)
    problems.append(py::make_tuple(p.file, p.line, p.what));
  // A plain tuple, so the order of its twelve items is the contract with the caller.
  return py::make_tuple(header_dict(d.header), vector_array(sec), vector_array(frac),
                        vector_array(d.flag), vector_array(d.clock_offset_s), sat_names(d.sats),
                        values, lli, ssi, events, slips, problems);
}

}  // namespace

// Registers read_obs, which turns the arguments into reader options, reads and merges the files
// without the GIL, and converts the result once it holds the GIL again.
void bind_obs(py::module_& m) {
  m.def(
      "read_obs",
      [](const std::vector<std::string>& paths, const std::string& systems,
         const std::vector<std::string>& codes, int threads) {
        gnss::ObsReadOptions o;
        for (const char c : systems) {
          const auto s = gnss::system_from_letter(c);
          if (!s)
            throw std::invalid_argument("systems: unknown system letter '" + std::string(1, c) +
                                        "' (GRECJIS)");
          o.systems.push_back(*s);
        }
        o.codes = codes;
        if (threads < 0) throw std::invalid_argument("threads: 0 (every core) or a count");
        // Declared outside the block so that the merged data outlives the pool and the GIL
        // release.
        gnss::ObsData d;
        {
          py::gil_scoped_release release;
          // All paths are tested before any is read, so an unreadable last file is reported
          // without first reading the others.
          for (const auto& p : paths)
            check_readable(p);
          // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at
          // least one worker.
          const unsigned n = threads == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                          : static_cast<unsigned>(threads);
          ThreadPool pool(n);
          if (n > 1) {
            // The callback holds a reference to pool, which dies with this block while o lives on,
            // so o.each must not be called after it. With one thread it is left unset.
            o.each = [&pool](std::size_t k, const std::function<void(std::size_t)>& job) {
              pool.run(k, job);
            };
          }
          std::vector<gnss::ObsData> parts;
          // Files are read one after another in the order given, each read receiving the pool
          // through o. All parts stay in memory until the merge.
          for (const auto& p : paths)
            parts.push_back(gnss::read_obs_file(p, o));
          d = gnss::merge_obs(std::move(parts));
        }
        return to_python(std::move(d));
      },
      py::arg("paths"), py::arg("systems"), py::arg("codes"), py::arg("threads"),
      "Reads observation files into arrays, joined in time.");
}

}  // namespace elvkit::python
