"""Plans as columns of arrays, against skyplan's CSV reports for the same arguments."""

import csv
import io
import warnings

import numpy as np
import pytest

import elvkit
from conftest import data, run

MERGED = data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz")
HILLS = data("../../docs/skyplan-hills.txt")
TOKYO = (35.68, 139.77, 40.0)


def skyplan_csv(*args):
    rows = list(csv.reader(io.StringIO(run("skyplan", *args))))
    return rows[0], rows[1:]


CASES = [
    # report, systems, mask, horizon, health, start, stop, step
    ("epochs", "GE", 10.0, True, "healthy", "2023-01-01T00:00:00", "2023-01-01T06:00:00", 120),
    ("epochs", "CRGEJI", 5.0, False, "healthy", "2023-01-01T10:00:00", "2023-01-01T13:00:00", 300),
    ("satellites", "GRECJI", 10.0, False, "preferred", "2023-01-01T00:00:00", "2023-01-01T01:00:00", 600),
    ("summary", "GE", 10.0, True, "healthy", "2023-01-01T00:00:00", "2023-01-01T12:00:00", 120),
    ("summary", "J", 60.0, False, "healthy", "2023-01-01T00:00:00", "2023-01-01T00:30:00", 600),
    ("windows", "GE", 30.0, True, "healthy", "2023-01-01T00:00:00", "2023-01-01T12:00:00", 300),
]


@pytest.mark.parametrize("report, systems, mask, horizon, health, start, stop, step", CASES)
def test_plan_columns_and_values_equal_skyplans_csv(merged_day, report, systems, mask,
                                                    horizon, health, start, stop, step):
    args = ["--site", ",".join(f"{v:g}" for v in TOKYO), "--systems", systems, "--mask", mask,
            "--start", start, "--stop", stop, "--step", step, "--report", report]
    if horizon:
        args += ["--horizon", HILLS]
    if health == "preferred":
        args.append("--all-health")
    header, rows = skyplan_csv(*args, MERGED)
    got = merged_day.plan(TOKYO, start, stop, step, systems=systems, mask=mask,
                          horizon=HILLS if horizon else None, health=health, report=report)
    assert list(got) == header
    assert all(len(v) == len(rows) for v in got.values())
    assert len(rows) > 0
    for j, name in enumerate(header):
        col = got[name]
        printed = [r[j] for r in rows]
        if col.dtype.kind == "M":
            assert [str(t.astype("datetime64[s]")) if not np.isnat(t) else "" for t in col] == printed, name
        elif col.dtype.kind == "b":
            assert ["1" if v else "0" for v in col] == printed, name
        elif col.dtype.kind in "iu":
            assert col.tolist() == [int(v) for v in printed], name
        elif col.dtype.kind == "f":
            assert [None if np.isnan(v) else v for v in col] == [float(v) if v else None for v in printed], name
        else:
            assert col.tolist() == printed, name


def test_a_start_after_the_stop_and_a_span_beyond_the_orbits(merged_day):
    with pytest.raises(ValueError, match="start 2023-01-01T01:00:00 is after stop 2023-01-01T00:00:00"):
        merged_day.plan(TOKYO, "2023-01-01T01:00:00", "2023-01-01T00:00:00", 60)
    one = merged_day.plan(TOKYO, "2023-01-01T01:00:00", "2023-01-01T01:00:00", 60)
    assert len(one["pdop"]) == 1
    with pytest.warns(UserWarning, match=r"no orbit for any satellite of the systems asked for "
                      r"\(GRECJI\) from 2023-03-01T00:00:00 to 2023-03-01T00:02:00 \(GPS\); "
                      r"predict=True"):
        later = merged_day.plan(TOKYO, "2023-03-01T00:00:00", "2023-03-01T00:02:00", 60)
    assert later["in_view"].tolist() == [0, 0, 0]
    assert np.isnan(later["pdop"]).all()
    with pytest.warns(UserWarning, match=r"^\d+ of 17 epochs lack orbits for \d+ satellites "
                      r"\([A-Z]\d\d, .*; \d+ satellite-epochs\), from 2023-01-0"):
        merged_day.plan(TOKYO, "2023-01-01T22:00:00", "2023-01-02T06:00:00", 1800)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        merged_day.plan(TOKYO, "2023-01-01T06:00:00", "2023-01-01T07:00:00", 1800, systems="GE")
    with pytest.warns(UserWarning):
        summary = merged_day.plan(TOKYO, "2023-03-01T00:00:00", "2023-03-01T00:02:00", 60,
                                  report="summary")
    worst_time = next(k for k in summary if k.startswith("worst_pdop_time"))
    assert np.isnan(summary["worst_pdop"][0]) and np.isnat(summary[worst_time][0])


@pytest.mark.parametrize("report", ["epochs", "satellites", "summary", "windows"])
def test_a_columns_dtype_is_the_columns_not_the_values(merged_day, report):
    # A whole-metre height, an empty plan or a span of windows: the same dtypes.
    kinds = {"time_gps": "M", "start_gps": "M", "end_gps": "M", "worst_pdop_time_gps": "M",
             "hgt_m": "f", "lat_deg": "f", "duration_s": "f", "gps_seconds": "f",
             "pdop": "f", "in_view": "i", "epochs": "i", "min_in_view": "i", "sat": "U",
             "healthy": "b"}
    for site in [(35.0, 139.0, 40.0), TOKYO]:
        got = merged_day.plan(site, "2023-01-01T00:00:00", "2023-01-01T01:00:00", 600,
                              systems="GE", report=report)
        for name, col in got.items():
            if name in kinds:
                assert col.dtype.kind == kinds[name], (name, col.dtype)


def test_a_plan_goes_into_a_dataframe_as_it_is(merged_day):
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame(merged_day.plan(TOKYO, "2023-01-01T00:00:00", "2023-01-01T00:10:00", 300))
    assert df.shape == (3, 17) and str(df[df.columns[0]].dtype) == "datetime64[ns]"


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        (dict(report="daily"), ValueError, "'epochs', 'satellites', 'summary', 'windows'"),
        (dict(systems="GX"), ValueError, "unknown system 'X'"),
        (dict(systems="GG"), ValueError, "'G' given twice"),
        (dict(step=0), ValueError, "positive number of seconds"),
        (dict(step=float("nan")), ValueError, "positive number of seconds"),
        (dict(mask=91), ValueError, "outside \\[-90, 90\\]"),
        (dict(site=(95, 0, 0)), ValueError, "latitude 95"),
        (dict(site=(1, 2)), ValueError, "site: \\(lat, lon, hgt\\)"),
        (dict(start="soon"), ValueError, "ISO 8601"),
        (dict(start=np.datetime64("NaT")), ValueError, "start: not a time"),
        (dict(horizon="/nonexistent/hills.txt"), FileNotFoundError, "hills.txt: No such file"),
        (dict(exclude=["G05", "X1"]), ValueError, "'X1' is no satellite name"),
        (dict(exclude="G05,"), ValueError, "an empty satellite name"),
    ],
)
def test_bad_plan_arguments(merged_day, tmp_path, kwargs, error, words):
    args = dict(site=TOKYO, start="2023-01-01T00:00:00", stop="2023-01-01T00:10:00", step=300)
    args.update(kwargs)
    with pytest.raises(error, match=words):
        merged_day.plan(**args)


def test_satellites_left_out_are_left_out_as_skyplan_does(merged_day):
    start, stop = "2023-01-01T00:00:00", "2023-01-01T01:00:00"
    header, rows = skyplan_csv("--site", ",".join(f"{v:g}" for v in TOKYO), "--systems", "GE",
                               "--start", start, "--stop", stop, "--step", 600, "--report",
                               "satellites", "--exclude", "G05,E27", MERGED)
    for exclude in ("G05,E27", ["G05", "E27"]):
        got = merged_day.plan(TOKYO, start, stop, 600, systems="GE", report="satellites",
                              exclude=exclude)
        assert got["sat"].tolist() == [r[header.index("sat")] for r in rows]
    everyone = merged_day.plan(TOKYO, start, stop, 600, systems="GE", report="satellites")
    assert {"G05", "E27"} <= set(everyone["sat"].tolist())


def test_a_bad_horizon_file_says_where(merged_day, tmp_path):
    hills = tmp_path / "hills.txt"
    hills.write_text("0 5\n90 high\n")
    with pytest.raises(ValueError, match=f"{hills}:2: "):
        merged_day.plan(TOKYO, "2023-01-01T00:00:00", "2023-01-01T00:10:00", 300, horizon=hills)


def test_the_readmes_first_screen_from_python(merged_day):
    # skyplan --site 35.68,139.77,40 --utc-offset +09:00 --start 2023-01-01T09:00 --stop
    # 2023-01-01T21:00 --step 120 --systems GE --horizon hills --min-sats 11 --max-pdop 2.5
    # --report windows: the same windows, the local clock as datetime64.
    header, rows = skyplan_csv("--site", "35.68,139.77,40", "--utc-offset", "+09:00", "--start",
                               "2023-01-01T09:00", "--stop", "2023-01-01T21:00", "--step", 120,
                               "--systems", "GE", "--horizon", HILLS, "--min-sats", 11,
                               "--max-pdop", 2.5, "--report", "windows", MERGED)
    assert header[:2] == ["start_local", "end_local"] and len(rows) == 3
    for offset in ["+09:00", 9]:
        got = merged_day.plan(TOKYO, "2023-01-01T09:00", "2023-01-01T21:00", 120, systems="GE",
                              horizon=HILLS, min_sats=11, max_pdop=2.5, report="windows",
                              utc_offset=offset)
        assert list(got) == header
        for j, name in enumerate(header):
            printed = [r[j] for r in rows]
            if got[name].dtype.kind == "M":
                assert [str(t.astype("datetime64[s]")) + "+09:00" for t in got[name]] == printed
            else:
                assert [float(v) for v in got[name]] == [float(v) for v in printed], name


def test_thresholds_and_prediction_as_skyplans_options(merged_day):
    args = ("2023-01-01T00:00:00", "2023-01-01T06:00:00", 600)
    loose = merged_day.plan(TOKYO, *args, systems="GE", report="summary")
    strict = merged_day.plan(TOKYO, *args, systems="GE", report="summary", min_sats=14,
                             max_pdop=1.5)
    assert "frac_ge_14" in strict and "frac_pdop_le_1.5" in strict
    assert strict["frac_ge_14"][0] < loose["frac_ge_8"][0]
    assert strict["frac_pdop_le_1.5"][0] < loose["frac_pdop_le_6"][0]
    # Past the records' windows: no orbit without predict, orbits with it and no warning.
    late = ("2023-01-02T06:00:00", "2023-01-02T07:00:00", 1800)
    with pytest.warns(UserWarning, match="predict=True"):
        gone = merged_day.plan(TOKYO, *late, systems="G")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        kept = merged_day.plan(TOKYO, *late, systems="G", predict=True)
    assert gone["in_view"].tolist() == [0, 0, 0] and min(kept["in_view"]) >= 4


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        (dict(utc_offset="+14:30"), ValueError, "utc_offset: '\\+14:30' is not an offset"),
        (dict(utc_offset=""), ValueError, "utc_offset: "),
        (dict(utc_offset=[9]), TypeError, "utc_offset: text or a number of hours"),
        (dict(utc_offset=9.01), ValueError, "not a whole number of minutes"),
        (dict(utc_offset=1, utc=True), ValueError, "utc=False"),
        (dict(min_sats=0), ValueError, "min_sats: a whole number"),
        (dict(min_sats=4.5), ValueError, "min_sats: a whole number"),
        (dict(max_pdop=0.5), ValueError, "max_pdop: 0.5 is outside"),
        (dict(utc_offset="Europe/Zurich", start="2023-03-26T02:30", stop="2023-03-26T04:00"),
         ValueError, "start: 2023-03-26T02:30:00 is a time the clocks of Europe/Zurich skip"),
    ],
)
def test_bad_threshold_and_offset_arguments(merged_day, monkeypatch, kwargs, error, words):
    monkeypatch.setenv("TZDIR", str(data("zoneinfo")))
    args = dict(site=TOKYO, start="2023-01-01T00:00:00", stop="2023-01-01T00:10:00", step=300)
    args.update(kwargs)
    with pytest.raises(error, match=words):
        merged_day.plan(**args)


def test_an_almanac_used_weeks_from_its_toa_is_warned_of():
    yuma = elvkit.read(data("gnss/almanac/yuma-2016-03-02.txt"), near="2016-03-02")
    with pytest.warns(UserWarning, match=r"^29 satellites take their orbits from an almanac up "
                      r"to 24\.3 days from its toa .*expect errors of some 24 km"):
        yuma.plan((0, 0, 0), "2016-03-27T00:00", "2016-03-27T01:00", 1800, systems="G")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yuma.plan((0, 0, 0), "2016-03-04T00:00", "2016-03-04T01:00", 1800, systems="G")


def test_plan_past_the_epoch_limit_is_refused_at_once(merged_day):
    # A year at 0.5 s is 63 million epochs: refused as the programs refuse it (it ran for a
    # minute into MemoryError).
    with pytest.raises(ValueError, match=r"every 0\.5 s is more than 9999999 epochs"):
        merged_day.plan(TOKYO, "2023-01-01T00:00:00", "2024-01-01T00:00:00", 0.5)


def test_plan_honours_ctrl_c_between_blocks(merged_day):
    # The merged day at 0.1 s (864001 epochs) takes half a minute; SIGINT after 0.2 s must end
    # it with KeyboardInterrupt well before (it was honoured only once the plan was done).
    import signal
    import time
    old = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        signal.signal(signal.SIGALRM, lambda *_: signal.raise_signal(signal.SIGINT))
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        t0 = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            merged_day.plan(TOKYO, "2023-01-01T00:00:00", "2023-01-02T00:00:00", 0.1,
                            report="summary")
        assert time.monotonic() - t0 < 10.0
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, signal.SIG_DFL)
        signal.signal(signal.SIGINT, old)
