"""elvkit: broadcast orbits of every GNSS, WGS-84 geometry and observation planning on
numpy arrays.

Read navigation files with read(), then ask the returned Orbits for positions(), azel()
or dop() at arrays of times; the conversions geo_to_ecef(), ecef_to_geo(), ecef_to_enu()
and enu_to_ecef() work on arrays of any shape.

Units and scales, everywhere: positions in metres (ECEF of the broadcasting system's
frame), clocks in seconds, angles in degrees unless radians=True is given, heights above
the WGS-84 ellipsoid in metres. Times are numpy datetime64 values on the GPS time scale
(utc=True reads and writes them as UTC), or GPS week and seconds of week (week=...,
seconds=...). A result that has no value (no valid orbit, a NaT or NaN time) is NaN.

The long computations release the GIL: other Python threads run meanwhile.
"""

import collections as _collections
import os as _os
import warnings as _warnings

import numpy as _np

from . import _core

__version__ = _core.__version__

__all__ = [
    "Error",
    "Orbits",
    "Problem",
    "Input",
    "read",
    "positions",
    "azel",
    "dop",
    "terrain_horizon",
    "geo_to_ecef",
    "ecef_to_geo",
    "ecef_to_enu",
    "enu_to_ecef",
    "gps_time",
    "plan",
    "Sp3",
    "read_sp3",
    "write_sp3",
    "Observations",
    "ObsEvent",
    "ObsSlip",
    "read_obs",
]

#: Raised for input that is malformed: a file that is not navigation or SP3 data, a
#: corrupt gzip stream. The message is the command-line programs' own, "file: what".
Error = _core.Error
Error.__module__ = "elvkit"

#: A problem met while reading, a record skipped: the file, its 1-based line, and what.
Problem = _collections.namedtuple("Problem", ["file", "line", "what"])

#: One file read: its path, what its content showed it to be ("navigation", "SP3",
#: "almanac") and how many records, SP3 epochs or almanac entries it gave.
Input = _collections.namedtuple("Input", ["path", "kind", "records"])

# The selection's health policies, by their numbers in the core.
_HEALTH = {"healthy": 0, "preferred": 1, "all": 2}


def _paths(paths, what="paths"):
    """A list of path strings from one path or an iterable of them."""
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    try:
        out = [_os.fsdecode(p) for p in paths]
    except TypeError:
        raise TypeError(f"{what}: a path or a list of paths, not {type(paths).__name__}") from None
    return out


def _health(health):
    try:
        return _HEALTH[health]
    except (KeyError, TypeError):
        raise ValueError(f"health: {health!r} is not one of 'healthy', 'preferred', 'all'") from None


def _epochs(times, week, seconds, utc):
    """GPS (whole seconds, fraction) arrays from datetime64 times or week and seconds."""
    if times is not None:
        if week is not None or seconds is not None:
            raise ValueError("times: give either times or week and seconds, not both")
        t = _np.asarray(times)
        if t.dtype.kind == "U" or t.dtype.kind == "O":
            try:
                t = t.astype("datetime64[ns]")
            except (ValueError, TypeError):
                raise ValueError("times: not datetime64 values or ISO 8601 text") from None
        if t.dtype.kind != "M":
            raise TypeError(
                f"times: numpy datetime64 values expected, not {t.dtype}; "
                "for GPS week and seconds of week pass week=..., seconds=..."
            )
        t = _np.atleast_1d(t)
        if t.ndim != 1:
            raise ValueError(f"times: one-dimensional, not of shape {t.shape}")
        ns = t.astype("datetime64[ns]").view(_np.int64)
        return _core.gps_from_ns(_np.ascontiguousarray(ns), bool(utc))
    if week is None or seconds is None:
        raise ValueError("times: give times (datetime64) or both week and seconds")
    if utc:
        raise ValueError("utc: GPS week and seconds are GPS time; utc applies to times")
    try:
        w, s = _np.broadcast_arrays(_np.asarray(week, dtype=float), _np.asarray(seconds, dtype=float))
    except ValueError:
        raise ValueError("week and seconds: shapes do not broadcast together") from None
    w, s = _np.atleast_1d(w), _np.atleast_1d(s)
    if w.ndim != 1:
        raise ValueError(f"week and seconds: one-dimensional, not of shape {w.shape}")
    return _core.gps_from_week(_np.ascontiguousarray(w), _np.ascontiguousarray(s))


def _datetime64(sec, frac, utc=False):
    ns = _core.ns_from_gps(_np.asarray(sec, dtype=_np.int64), _np.asarray(frac, dtype=float), utc)
    return ns.view("datetime64[ns]")


def gps_time(week, seconds):
    """GPS week and seconds of week to numpy datetime64[ns] values on the GPS scale.

    week: GPS week numbers counted from 1980-01-06 (not folded at 1024); seconds: seconds
    of that week (any value, also outside [0, 604800)). Arrays broadcast together; NaN
    gives NaT.
    """
    try:
        w, s = _np.broadcast_arrays(_np.asarray(week, dtype=float), _np.asarray(seconds, dtype=float))
    except ValueError:
        raise ValueError("week and seconds: shapes do not broadcast together") from None
    sec, frac = _epochs(None, w.ravel(), s.ravel(), False)
    return _datetime64(sec, frac).reshape(w.shape)[()]


def _one_time(t, what, utc):
    if t is None:
        raise ValueError(f"{what}: a time is needed (datetime64 or ISO 8601 text)")
    try:
        sec, frac = _epochs([t], None, None, utc)
    except (ValueError, TypeError):
        raise ValueError(f"{what}: {t!r} is not a time (datetime64 or ISO 8601 text)") from None
    if _np.isnan(frac[0]):
        raise ValueError(f"{what}: not a time")
    return int(sec[0]), float(frac[0])


def _site(site):
    s = _np.asarray(site, dtype=float)
    if s.shape != (3,):
        raise ValueError(
            f"site: (lat, lon, hgt) in degrees and metres above the ellipsoid, not shape {s.shape}"
        )
    if not _np.all(_np.isfinite(s)):
        raise ValueError("site: coordinates must be finite")
    if not -90.0 <= s[0] <= 90.0:
        raise ValueError(f"site: latitude {s[0]} is outside [-90, 90] degrees")
    return s


class Orbits:
    """The orbits of the files read by read(): broadcast records, precise orbits, almanacs.

    satellites: names of every satellite any source knows ("G01", "E11", "C03"), in order;
    span: (first, last) as numpy datetime64[ns], GPS time, where the sources give orbits
    (the broadcast records' reference times, the precise orbits' span, a day past an
    almanac's last toa), or None when nothing was read; problems: list of
    Problem(file, line, what) for everything that was skipped; files: list of
    Input(path, kind, records); sources: the kinds of source that hold data, best first
    ("sp3", "broadcast", "almanac").

    Each state comes from the best source that covers it: a precise orbit inside its span,
    else a broadcast record inside its validity, else an almanac entry.
    """

    def __init__(self, core):
        self._core = core
        self.files = [Input(*f) for f in core.files]
        self.sources = list(core.sources)
        self.satellites = list(core.satellites)
        self.problems = [Problem(*p) for p in core.problems]
        span = core.span_gps
        if span is None:
            self.span = None
        else:
            t = _datetime64([span[0], span[2]], [span[1], span[3]])
            self.span = (t[0], t[1])

    def __repr__(self):
        return (
            f"<elvkit.Orbits: {len(self.files)} files, {len(self.satellites)} satellites, "
            f"sources {', '.join(self.sources) or 'none'}, {len(self.problems)} problems>"
        )

    def _sats(self, sats):
        if sats is None:
            return list(self.satellites)
        if isinstance(sats, str):
            return [sats]
        try:
            names = list(sats)
        except TypeError:
            raise TypeError(
                f"sats: a satellite name or a list of them, not {type(sats).__name__}"
            ) from None
        for s in names:
            if not isinstance(s, str):
                raise TypeError(f"sats: names such as 'G01' expected, not {type(s).__name__}")
        return names

    def positions(self, sats=None, times=None, *, week=None, seconds=None, utc=False,
                  health="healthy", frame="ecef", galileo="inav", threads=0):
        """Positions, clocks and validity of satellites at times.

        sats: satellite names ("G01", "R05", "E11", "C01", "J02", "I03", "S27"), one name,
        or None for every satellite read. times: 1-D numpy datetime64 values, GPS time
        (UTC when utc=True); or week= and seconds=, GPS week (from 1980-01-06) and seconds
        of week, broadcast together.
        health: "healthy" (default) takes only records that pass their system's health
        rule, "preferred" a healthy record where one is valid and else an unhealthy one
        (the programs' --all-health), "all" the nearest valid record whatever its health
        (nav2sp3 --any-health).
        galileo: "inav" (default) takes Galileo from I/NAV where it has a valid record,
        "fnav" from F/NAV first, as nav2sp3 does: F/NAV clocks refer to E1/E5a, as precise
        clocks do.
        frame: "ecef" gives X, Y, Z in metres in the Earth-centred, Earth-fixed frame of
        each system (WGS-84, PZ-90, GTRF, CGCS2000, ...), antenna phase centre; "geodetic"
        gives latitude and longitude in degrees and height above the WGS-84 ellipsoid in
        metres.
        threads: worker threads, 0 (default) one per core; the satellites are shared out
        among them, the results are the same for any count.

        Returns (pos, clock, valid): pos of shape (n_sats, n_times, 3), clock of shape
        (n_sats, n_times) the satellite clock offset in seconds (without the periodic
        relativistic term, as SP3 holds it), valid (bool) where a record was selected.
        pos and clock are NaN where no record is valid or the time is NaT/NaN; the clock is
        NaN too where the source gives no clock.
        """
        if frame not in ("ecef", "geodetic"):
            raise ValueError(f"frame: {frame!r} is not one of 'ecef', 'geodetic'")
        names = self._sats(sats)
        sec, frac = _epochs(times, week, seconds, utc)
        if galileo not in ("inav", "fnav"):
            raise ValueError(f"galileo: {galileo!r} is not one of 'inav', 'fnav'")
        if isinstance(threads, bool) or not isinstance(threads, (int, _np.integer)) or threads < 0:
            raise ValueError(f"threads: 0 (every core) or a positive count, not {threads!r}")
        return _core.positions(self._core, names, sec, frac, _health(health),
                               frame == "geodetic", int(threads), galileo == "fnav")

    def azel(self, site, sats=None, times=None, *, week=None, seconds=None, utc=False,
             health="healthy"):
        """Azimuth, elevation and range of satellites seen from a site.

        site: (lat, lon, hgt), geodetic latitude and longitude in degrees (north and east
        positive) and height above the WGS-84 ellipsoid in metres. sats, times, week,
        seconds, utc and health as for positions().

        Returns (azimuth, elevation, range), each of shape (n_sats, n_times): azimuth in
        degrees in [0, 360) from north towards east, elevation in degrees in [-90, 90]
        above the site's horizontal plane (the ellipsoid normal), range the geometric
        distance in metres at the same instant (no light time). NaN where there is no
        orbit.
        """
        s = _site(site)
        names = self._sats(sats)
        sec, frac = _epochs(times, week, seconds, utc)
        return _core.azel(self._core, s, names, sec, frac, _health(health))

    def dop(self, site, times=None, *, week=None, seconds=None, utc=False, systems="GRECJI",
            mask=10.0, health="healthy"):
        """Dilution of precision of the satellites in view of a site.

        site as for azel(); times, week, seconds, utc and health as for positions().
        systems: the systems used, by letter of "GRECJI" (GPS, GLONASS, Galileo, BeiDou,
        QZSS, NavIC); each system in view has a receiver clock of its own, and TDOP is the
        clock of the first system given. mask: elevation mask in degrees; a satellite
        counts when its elevation is strictly above it.

        Returns a dict of 1-D arrays over the times: "gdop", "pdop", "hdop", "vdop",
        "tdop" (dimensionless; NaN where fewer satellites than unknowns are in view or the
        time is NaT) and "in_view", the number of satellites in view.
        """
        s = _site(site)
        systems = _systems(systems)
        mask = float(mask)
        if not -90.0 <= mask <= 90.0:
            raise ValueError(f"mask: {mask} is outside [-90, 90] degrees")
        names = [n for n in self.satellites if n[0] in systems]
        sec, frac = _epochs(times, week, seconds, utc)
        cols = _core.dop(self._core, s, names, systems, sec, frac, mask, _health(health))
        return dict(zip(("gdop", "pdop", "hdop", "vdop", "tdop", "in_view"), cols))


    def plan(self, site, start, stop, step=60.0, *, systems="GRECJI", mask=10.0,
             horizon=None, health="healthy", report="epochs", name="site", utc=False,
             exclude=(), min_sats=4, max_pdop=6.0, predict=False, utc_offset=None, dem=None,
             dem_azimuth_step=1.0, dem_radius=20000.0, antenna_height=2.0):
        """The planner's report for one site, as skyplan writes it, in columns of arrays.

        site as for azel(). start, stop: numpy datetime64 values or ISO 8601 text, GPS time
        (UTC when utc=True); the epochs are start, start + step, ... up to stop (an epoch
        within 1 ms past stop counts). step: seconds. systems, mask and health as for dop();
        horizon: a horizon file (lines "azimuth elevation" in degrees) or None; name: the
        site's name in the summary; exclude: satellites to leave out, names such as
        ["G05", "R22"] or one string "G05,R22".
        report: "epochs" (one row per epoch), "satellites" (one row per satellite in view
        and epoch), "summary" (one row) or "windows" (one row per span of usable epochs).
        min_sats, max_pdop: what counts as a usable epoch (at least min_sats satellites in
        view and a PDOP of at most max_pdop), for the summary's fractions and the windows,
        as skyplan's --min-sats and --max-pdop. predict: carry broadcast records past their
        windows where none is valid (--predict). utc_offset: local time, as "+09:00", a
        number of hours (9, -5.5) or a zone's name ("Asia/Tokyo"): start and stop are that
        local time's clock readings, and the report's times are too, in columns named
        time_local, start_local, ... (--utc-offset); utc must then be False.
        dem: an elevation model (a path, or a list of paths for tiles of one grid) whose
        terrain is the site's horizon, the higher with horizon's, as skyplan's --dem: every
        dem_azimuth_step degrees out to dem_radius metres, the eye antenna_height metres
        above the model's ground (see terrain_horizon()).

        Returns a dict of 1-D numpy arrays, one per column of skyplan's CSV report, in its
        order and with its names and values: counts (in_view, epochs, ...) as int64, every
        other number as float64 as printed (NaN where the CSV is empty), whatever the values
        (a height of 40 m is 40.0), times (time_gps, start_gps, ...) as datetime64[ns]
        (GPS time, or the local clock with utc_offset), flags as bool, names as str; pandas.DataFrame(result) takes it as it
        is. Epochs where satellites lack orbits, or a span where none has any, are warned of
        (UserWarning, in skyplan's words). Raises ValueError for a bad argument or horizon
        file, for a start after the stop and, before any work, for more than 9,999,999 epochs
        (the programs' limit), OSError for a horizon file that cannot be read. Ctrl-C (a
        signal with a Python handler) is honoured within a few hundred epochs: its exception,
        KeyboardInterrupt, ends the plan.
        """
        s = _site(site)
        systems = _systems(systems)
        mask = float(mask)
        if not -90.0 <= mask <= 90.0:
            raise ValueError(f"mask: {mask} is outside [-90, 90] degrees")
        step = float(step)
        if not (_np.isfinite(step) and step > 0.0):
            raise ValueError(f"step: {step} is not a positive number of seconds")
        offset = _utc_offset(utc_offset)
        if offset and utc:
            raise ValueError("utc: start and stop are local time with utc_offset; utc=False")
        (s0, f0), (s1, f1) = (_one_time(t, what, utc) for t, what in ((start, "start"),
                                                                     (stop, "stop")))
        horizon = "" if horizon is None else _os.fsdecode(horizon)
        if not isinstance(exclude, str):
            exclude = ",".join(str(x) for x in exclude)
        if isinstance(min_sats, bool) or not isinstance(min_sats, (int, _np.integer)) or not (
                1 <= min_sats <= 200):
            raise ValueError(f"min_sats: a whole number of satellites from 1 to 200, not {min_sats!r}")
        max_pdop = float(max_pdop)
        if not 1.0 <= max_pdop <= 1e6:
            raise ValueError(f"max_pdop: {max_pdop} is outside [1, 1e6]")
        dem = [] if dem is None else _dem_paths(dem)
        out, warned = _core.plan(self._core, str(name), s, s0, f0, s1, f1, step, systems, mask,
                                 horizon, _health(health), str(report), exclude, int(min_sats),
                                 max_pdop, bool(predict), offset, dem, float(dem_azimuth_step),
                                 float(dem_radius), float(antenna_height))
        for text in warned:
            _warnings.warn(text, UserWarning, stacklevel=2)
        return out

def _dem_paths(dem):
    """The model's files: one path or several (tiles)."""
    if isinstance(dem, (str, bytes, _os.PathLike)):
        return [_os.fsdecode(dem)]
    paths = [_os.fsdecode(p) for p in dem]
    if not paths:
        raise ValueError("dem: a path or a list of paths, not an empty list")
    return paths


def terrain_horizon(dem, site, *, azimuth_step=1.0, radius=20000.0, antenna_height=2.0):
    """A site's terrain horizon from an elevation model, as skyplan's --dem takes it.

    dem: a path to any raster GDAL reads (or a list of paths, tiles of one grid); site:
    (lat, lon, hgt) in degrees and metres (WGS-84; the height is not used: the eye is
    antenna_height metres above the model's ground, the model's heights taken as given). Every
    azimuth_step degrees (dividing 360) the largest elevation of the terrain out to radius
    metres or the model's edge, with the Earth's curvature and standard refraction
    (k = 0.13), bilinear between cells. Returns (azimuth_deg, elevation_deg, ground_m): two
    1-D float64 arrays and the model's height under the site; -90 where a ray meets no
    terrain. Raises ValueError for a bad argument, a model GDAL cannot read (or a build
    without GDAL) or one with no height at the site, OSError for a file that cannot be
    read.
    """
    s = _site(site)
    az, el, ground = _core.terrain_horizon(_dem_paths(dem), float(s[0]), float(s[1]),
                                           float(azimuth_step), float(radius),
                                           float(antenna_height))
    return az, el, ground


def _utc_offset(offset):
    """--utc-offset's text from None, text or a number of hours."""
    if offset is None:
        return ""
    if isinstance(offset, str):
        if not offset:
            raise ValueError("utc_offset: '+HH:MM', a number of hours or a zone's name, not ''")
        return offset
    if isinstance(offset, bool) or not isinstance(offset, (int, float, _np.integer, _np.floating)):
        raise TypeError(f"utc_offset: text or a number of hours, not {type(offset).__name__}")
    minutes = float(offset) * 60.0
    if not (_np.isfinite(minutes) and minutes == round(minutes)):
        raise ValueError(f"utc_offset: {offset} hours is not a whole number of minutes")
    m = int(round(minutes))
    return f"{'-' if m < 0 else '+'}{abs(m) // 60:02d}:{abs(m) % 60:02d}"


def _systems(systems):
    if not isinstance(systems, str) or not systems:
        raise ValueError("systems: letters of GRECJI, such as 'GE'")
    for i, c in enumerate(systems):
        if c not in "GRECJI":
            raise ValueError(f"systems {systems}: unknown system '{c}' (letters of GRECJI)")
        if c in systems[:i]:
            raise ValueError(f"systems {systems}: '{c}' given twice")
    return systems


def read(paths, near=None):
    """Reads orbit files into one set of orbits.

    paths: one path or a list of them (str or _os.PathLike), of any kind the programs take,
    told apart by their content, plain or gzip-compressed: RINEX 2, 3 or 4 navigation files
    of any system, single-system or mixed; SP3 precise orbits; almanacs (GPS YUMA and SEM,
    and the others the library reads). Several files merge; a record given twice is kept
    once.

    near: a time near the almanacs' use (datetime64, ISO 8601 text or a date alone such as
    "2016-03-02", GPS time), for almanacs that count their weeks modulo 1024 and state no
    date (YUMA, SEM, QZSS): the full week whose reference time is nearest is taken. Without
    it such an almanac takes the middle of the other files' span, or raises elvkit.Error
    when it is alone. Any date within a few years of the almanac's own will do.

    Returns an Orbits object (satellites, span, problems, and the methods positions(),
    azel(), dop()). Records that make no sense are skipped and listed in problems, never
    printed. Raises OSError when a file cannot be opened or read, elvkit.Error when a file
    is none of these kinds or cannot be read at all (the message says which and why, in the
    programs' words), ValueError for an empty list.
    """
    names = _paths(paths)
    if not names:
        raise ValueError("paths: no file given")
    if near is None:
        return Orbits(_core.read_nav(names))
    sec, frac = _one_time(near, "near", False)
    return Orbits(_core.read_nav(names, sec, frac))


def positions(orbits, sats=None, times=None, **options):
    """orbits.positions(sats, times, ...): see Orbits.positions."""
    return orbits.positions(sats, times, **options)


def azel(orbits, site, sats=None, times=None, **options):
    """orbits.azel(site, sats, times, ...): see Orbits.azel."""
    return orbits.azel(site, sats, times, **options)


def plan(orbits, site, start, stop, step=60.0, **options):
    """orbits.plan(site, start, stop, step, ...): see Orbits.plan."""
    return orbits.plan(site, start, stop, step, **options)


def dop(orbits, site, times=None, **options):
    """orbits.dop(site, times, ...): see Orbits.dop."""
    return orbits.dop(site, times, **options)


def _coords(a, b, c, what):
    try:
        arrays = [_np.asarray(v, dtype=float) for v in (a, b, c)]
    except (ValueError, TypeError) as e:
        raise ValueError(f"{what}: coordinates must be numbers ({e})") from None
    try:
        arrays = _np.broadcast_arrays(*arrays)
    except ValueError:
        raise ValueError(f"{what}: the three coordinates do not broadcast together") from None
    shape = arrays[0].shape
    return shape, [_np.ascontiguousarray(x).ravel() for x in arrays]


def _shaped(shape, arrays):
    # Scalars in give numpy scalars out, as numpy's own functions do.
    return tuple(x.reshape(shape)[()] for x in arrays)


def geo_to_ecef(lat, lon, hgt, *, radians=False):
    """Geodetic latitude, longitude and height to WGS-84 ECEF X, Y, Z (metres).

    lat, lon in degrees (radians with radians=True), north and east positive; hgt in
    metres above the WGS-84 ellipsoid. Arrays of any shape that broadcast together.
    The same doubles as geo2ecf and the C++ library (degrees converted with its pi).
    Returns (x, y, z) of the broadcast shape.
    """
    shape, (a, b, c) = _coords(lat, lon, hgt, "geo_to_ecef")
    return _shaped(shape, _core.geo_to_ecef(a, b, c, radians))


def ecef_to_geo(x, y, z, *, radians=False):
    """WGS-84 ECEF X, Y, Z (metres) to geodetic latitude, longitude and height.

    Bowring's single step, as ecf2geo: within 2e-13 rad and 2e-6 m from -10 km to 10 km
    height, 0.3 m at GPS orbit height. Returns (lat, lon, hgt): degrees (radians with
    radians=True) and metres above the ellipsoid, of the broadcast shape.
    """
    shape, (a, b, c) = _coords(x, y, z, "ecef_to_geo")
    return _shaped(shape, _core.ecef_to_geo(a, b, c, radians))


def _reference(ref):
    r = _np.asarray(ref, dtype=float)
    if r.shape != (3,):
        raise ValueError(f"ref: one ECEF position (x, y, z) in metres, not shape {r.shape}")
    return r


def ecef_to_enu(x, y, z, ref):
    """ECEF points (metres) to east, north, up (metres) in the local frame of ref.

    ref: the reference position (x, y, z), ECEF metres; its frame's axes follow the
    geodetic latitude and longitude of ref on the WGS-84 ellipsoid. Returns (e, n, u) of
    the broadcast shape of x, y, z.
    """
    r = _reference(ref)
    shape, (a, b, c) = _coords(x, y, z, "ecef_to_enu")
    return _shaped(shape, _core.ecef_to_enu(a, b, c, r))


def enu_to_ecef(e, n, u, ref):
    """East, north, up (metres) in the local frame of ref back to ECEF (metres).

    The inverse of ecef_to_enu up to rounding. Returns (x, y, z).
    """
    r = _reference(ref)
    shape, (a, b, c) = _coords(e, n, u, "enu_to_ecef")
    return _shaped(shape, _core.enu_to_ecef(a, b, c, r))


#: An SP3 file as arrays: sats (names), times (datetime64[ns], on the file's time scale),
#: pos (n_sats, n_times, 3) in metres, clock (n_sats, n_times) in seconds (NaN where the
#: file marks a value missing), header (dict: version, data_used, coord_sys, orbit_type,
#: agency, interval_s, time_system, comments, accuracy), problems (list of Problem),
#: complete (the EOF line was there).
Sp3 = _collections.namedtuple("Sp3", ["sats", "times", "pos", "clock", "header", "problems",
                                     "complete"])


def read_sp3(path):
    """Reads an SP3 precise-orbit file (versions a to d, plain or gzip) to arrays.

    Returns an Sp3 (sats, times, pos, clock, header, problems, complete), positions in
    metres and clocks in seconds, in the layout positions() returns, so that what one gives
    the other takes. Raises OSError when the file cannot be opened or read, elvkit.Error
    when it is not SP3.
    """
    if isinstance(path, (list, tuple)):
        raise TypeError("path: one path, not a list")
    sats, sec, frac, pos, clock, header, problems, complete = _core.read_sp3(_paths(path)[0])
    return Sp3(sats, _datetime64(sec, frac), pos, clock, header,
               [Problem(*p) for p in problems], complete)


def write_sp3(path, sats, times, pos, clock=None, *, coord_sys="WGS84", orbit_type="BCT",
              agency="ELVK", data_used="ORBIT", time_system="GPS", comments=(),
              interval=None, accuracy=None):
    """Writes positions (and clocks) as an SP3-d file.

    sats: satellite names; times: 1-D datetime64 epochs on the file's time scale; pos:
    (n_sats, n_times, 3) ECEF metres, NaN where there is none (written as missing), as
    positions() returns it; clock: (n_sats, n_times) seconds or None (missing). Positions
    are written in km and clocks in microseconds, 6 decimals. coord_sys, orbit_type,
    agency, data_used and time_system: the header's fields (at most 5, 3, 4, 5 and 3
    characters); comments: lines of at most 77 characters; interval: seconds between
    epochs, by default that of the first two times; accuracy: per satellite the exponent n
    of an accuracy of 2**n mm (0 unknown, the default). Raises ValueError for shapes that do
    not agree, OSError when the file cannot be written.
    """
    names = list(sats) if not isinstance(sats, str) else [sats]
    sec, frac = _epochs(times, None, None, False)
    n = (len(names), len(sec))
    p = _np.ascontiguousarray(_np.asarray(pos, dtype=float))
    if p.shape != n + (3,):
        raise ValueError(f"pos: shape {n + (3,)} expected (n_sats, n_times, 3), not {p.shape}")
    c = _np.full(n, _np.nan) if clock is None else _np.ascontiguousarray(_np.asarray(clock, dtype=float))
    if c.shape != n:
        raise ValueError(f"clock: shape {n} expected (n_sats, n_times), not {c.shape}")
    if interval is None:
        interval = float(sec[1] - sec[0]) + float(frac[1] - frac[0]) if len(sec) > 1 else 0.0
    acc = [0] * len(names) if accuracy is None else [int(a) for a in accuracy]
    if len(acc) != len(names):
        raise ValueError(f"accuracy: one per satellite ({len(names)}), not {len(acc)}")
    text = _core.format_sp3(names, sec, frac, p, c, data_used, coord_sys, orbit_type, agency,
                            time_system, [str(x) for x in comments], float(interval), acc)
    with open(path, "wb") as f:
        f.write(text)


#: An event epoch of an observation file (flags 2-5: 2 moving antenna, 3 new site, 4 header
#: records, 5 external event): the flag, its GPS time (datetime64, NaT when the file leaves
#: it blank), the line of its epoch line, the index of the first epoch after it, the header
#: records that came with it (text lines) and the header in force after them (a dict as
#: read_obs gives, or None when no record came).
ObsEvent = _collections.namedtuple("ObsEvent", ["flag", "time", "line", "next_epoch",
                                               "records", "header"])

#: One value of a cycle slip record (flag 6): its GPS time, line, satellite, code, value
#: and the loss-of-lock and strength digits.
ObsSlip = _collections.namedtuple("ObsSlip", ["time", "line", "sat", "code", "value", "lli",
                                             "ssi"])


class Observations:
    """The observations of one or more RINEX files, as arrays.

    time: datetime64[ns] of each epoch, GPS time (whatever time system the file writes);
    sats: the satellites, an array of names ("G05", "E11"), sorted; flag: uint8 per epoch
    (0, or 1 for a power failure before it); clock: the receiver clock offset per epoch,
    seconds, NaN where the file gives none; codes: the observation codes, in the order the
    files list them ("C1C", "L1C", ...; RINEX 2 codes as written, "C1", "L1", "P2").

    obs[code] is the (n_epochs, n_sats) float64 array of that code's values as written
    (code in m, phase in cycles, Doppler in Hz, strength in the header's unit), NaN where
    missing (a blank field, a satellite not in the epoch or whose system lacks the code);
    obs.lli[code] and obs.ssi[code] are uint8 arrays of the same shape with the
    loss-of-lock indicator (0-7) and the signal strength (1-9), 0 where blank. Iterating
    gives the codes; "C1C" in obs, obs.keys(), obs.items() work as on a dict.

    events: list of ObsEvent; slips: list of ObsSlip; problems: list of Problem for every
    damaged epoch or field skipped (file, line, what).
    """

    def __init__(self, core):
        (_, sec, frac, flag, clock, sats, values, lli, ssi, events, slips, problems) = core
        self.time = _datetime64(sec, frac)
        self.sats = _np.array(sats, dtype="<U3")
        self.flag = flag
        self.clock = clock
        self._values = values
        self.lli = lli
        self.ssi = ssi
        self.codes = list(values)
        self.events = [
            ObsEvent(f, _NAT if t is None else _datetime64([t[0]], [t[1]])[0], line, nxt, rec,
                     None if h is None else _obs_header(h))
            for f, t, line, nxt, rec, h in events
        ]
        self.slips = [ObsSlip(_datetime64([s], [fr])[0], line, sat, code, v, li, si)
                      for s, fr, line, sat, code, v, li, si in slips]
        self.problems = [Problem(*p) for p in problems]

    def __getitem__(self, code):
        try:
            return self._values[code]
        except KeyError:
            raise KeyError(f"{code!r}: no such observation code (the files have "
                           f"{', '.join(self.codes) or 'none'})") from None

    def __contains__(self, code):
        return code in self._values

    def __iter__(self):
        return iter(self.codes)

    def __len__(self):
        return len(self.codes)

    def keys(self):
        return self._values.keys()

    def items(self):
        return self._values.items()

    @property
    def shape(self):
        """(n_epochs, n_sats), the shape of every array."""
        return (len(self.time), len(self.sats))

    def __repr__(self):
        return (f"<elvkit.Observations: {len(self.time)} epochs, {len(self.sats)} satellites, "
                f"{len(self.codes)} codes, {len(self.problems)} problems>")


_NAT = _np.datetime64("NaT", "ns")


def _obs_header(h):
    for key in ("first_obs", "last_obs"):
        t = h[key]
        h[key] = None if t is None else _datetime64([t[0]], [t[1]])[0]
    return h


def read_obs(paths, *, systems=None, codes=None, threads=0):
    """Reads RINEX observation files (2.10-2.11, 3.00-3.05, 4.00-4.02) into arrays.

    paths: one path or a list of them. Plain, gzip, Unix compress (.Z), bzip2 and xz files
    and compact RINEX (Hatanaka) are all read, told apart by content. Several files are
    joined in time (by their first epochs), with the satellites and codes of all of them.
    systems: the system letters to read ("GE"), all by default; codes: the observation
    codes to read (["C1C", "L1C"]), all by default; threads: threads for a file's body
    (0, the default: one per core; 1 reads on the calling thread alone).

    Returns (header, obs). header: a dict of the first file's header: version,
    file_system, marker_name, marker_number, receiver_type, antenna_type,
    approx_position ((x, y, z) ECEF metres or None), antenna_delta_hen ((h, e, n) metres),
    obs_types ({"G": ["C1C", ...], ...}; RINEX 2 lists its one list under every system),
    interval (s or None), first_obs and last_obs (datetime64, GPS time, or None),
    time_system ("GPS", "GLO", "GAL", "BDT", ...), glonass_slots ({slot: frequency}),
    phase_shifts, glonass_biases, signal_strength_unit, leap_seconds, comments and the
    other records. obs: an Observations (see there): obs.time, obs.sats, obs["C1C"],
    obs.lli["L1C"], obs.ssi["L1C"].

    The arrays are the reader's own, handed over without a copy. Damaged epochs are
    skipped and listed in obs.problems, never printed; a file cut short gives what came
    before the cut. Raises OSError when a file cannot be opened or read, elvkit.Error when
    it is no observation file or cannot be read at all (the message says which file, line
    and why), ValueError for an empty list or a bad option.
    """
    names = _paths(paths)
    if not names:
        raise ValueError("paths: no file given")
    sys_text = "" if systems is None else "".join(systems)
    code_list = [] if codes is None else ([codes] if isinstance(codes, str) else list(codes))
    if not isinstance(threads, int) or threads < 0:
        raise ValueError("threads: 0 (every core) or a positive count")
    try:
        core = _core.read_obs(names, sys_text, code_list, threads)
    except RuntimeError as e:
        raise ValueError(str(e)) from None
    return _obs_header(core[0]), Observations(core)
