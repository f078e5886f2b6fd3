"""Positions and clocks over arrays of satellites and times, against nav2sp3's own output."""

import threading
import time

import numpy as np
import pytest

import elvkit
import sp3text
from conftest import data, run

MERGED = data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz")
DAY = np.datetime64("2023-01-01T00:00:00", "ns")


def every(step_s, count, start=DAY):
    return start + np.arange(count) * np.timedelta64(step_s, "s")


def _coordinate(km):
    text = f"{km:.6f}"
    return text.replace("0.000000", "0.000001") if float(text) == 0.0 else text


def _calendar(fields):
    return [int(f) for f in fields[:5]] + [float(fields[5])]


def _calendar_of(t):
    text = str(t.astype("datetime64[s]"))
    return [int(text[0:4]), int(text[5:7]), int(text[8:10]), int(text[11:13]), int(text[14:16]),
            float(text[17:19])]


# The module's health policies and nav2sp3's flags for them.
HEALTH_FLAGS = {"healthy": [], "preferred": ["--all-health"], "all": ["--any-health"]}


@pytest.mark.parametrize("health", ["healthy", "preferred", "all"])
def test_positions_and_clocks_equal_nav2sp3_to_the_printed_digit(merged_day, health):
    args = ["--start", "2023-01-01T00:00:00", "--stop", "2023-01-01T23:55:00", "--step", 300]
    args += HEALTH_FLAGS[health]
    text = run("nav2sp3", *args, MERGED)
    printed = sp3text.epochs(text)
    sats = sp3text.header_sats(text)
    assert len(sats) > 100
    times = every(300, 288)
    pos, clock, valid = merged_day.positions(sats, times, health=health, galileo="fnav")
    assert pos.shape == (len(sats), 288, 3) and clock.shape == valid.shape == (len(sats), 288)
    km = pos / 1000.0
    us = clock * 1e6
    assert len(printed) == 288
    compared = 0
    for k, (stamp, lines) in enumerate(printed):
        assert _calendar(stamp) == _calendar_of(times[k])
        for i, sat in enumerate(sats):
            fields = lines[sat]
            if not valid[i, k]:
                assert fields == ("0.000000", "0.000000", "0.000000", "999999.999999"), (sat, k)
                assert np.isnan(pos[i, k]).all() and np.isnan(clock[i, k])
                continue
            # A coordinate that would print as zero (the mark of a missing position) is
            # written as the nearest value that is not.
            mine = tuple(_coordinate(v) for v in km[i, k]) + (f"{us[i, k]:.6f}",)
            assert fields == mine, (sat, k)
            compared += 1
    assert compared > 0.8 * len(sats) * 288


def test_time_forms_give_the_same_states(merged_day):
    sats = ["G05", "E11", "C03", "R01"]
    times = every(3600, 6)
    pos, clock, valid = merged_day.positions(sats, times)
    assert valid.all()
    # GPS week 2243 began at 2023-01-01T00:00:00 GPS; seconds broadcast against one week.
    by_week = merged_day.positions(sats, week=2243, seconds=np.arange(6) * 3600.0)
    # The same instants written as UTC: GPS - UTC was 18 s.
    utc = merged_day.positions(sats, times - np.timedelta64(18, "s"), utc=True)
    # ISO text and other datetime64 units.
    text = merged_day.positions(sats, [str(t) for t in times.astype("datetime64[s]")])
    coarse = merged_day.positions(sats, times.astype("datetime64[s]"))
    for other in (by_week, utc, text, coarse):
        np.testing.assert_array_equal(other[0], pos)
        np.testing.assert_array_equal(other[1], clock)
        np.testing.assert_array_equal(other[2], valid)
    assert str(elvkit.gps_time(2243, 3600.5)) == "2023-01-01T01:00:00.500000000"


def test_missing_times_and_satellites_without_orbit_are_nan(merged_day):
    times = np.array(["2023-01-01T06:00:00", "NaT", "1999-01-01T00:00:00"], dtype="datetime64[ns]")
    pos, clock, valid = merged_day.positions(["G05", "G99"], times)
    assert valid.tolist() == [[True, False, False], [False, False, False]]
    assert np.isfinite(pos[0, 0]).all() and np.isfinite(clock[0, 0])
    assert np.isnan(pos[valid == False]).all() and np.isnan(clock[valid == False]).all()  # noqa: E712
    nan_seconds = merged_day.positions("G05", week=2243, seconds=[np.nan, 21600.0])
    assert nan_seconds[2].tolist() == [[False, True]]
    np.testing.assert_array_equal(nan_seconds[0][0, 1], pos[0, 0])


@pytest.mark.parametrize(
    "sats, times, shape",
    [([], every(60, 3), (0, 3)), (["G05"], every(60, 0), (1, 0)), ([], every(60, 0), (0, 0))],
    ids=["no-sats", "no-times", "neither"],
)
def test_empty_inputs_give_empty_arrays(merged_day, sats, times, shape):
    pos, clock, valid = merged_day.positions(sats, times)
    assert pos.shape == shape + (3,) and clock.shape == shape and valid.shape == shape


def test_geodetic_frame_is_ecef_to_geo_of_the_ecef_result(merged_day):
    times = every(900, 8)
    pos, _, _ = merged_day.positions(["G05", "E11"], times)
    geo, _, _ = merged_day.positions(["G05", "E11"], times, frame="geodetic")
    lat, lon, hgt = elvkit.ecef_to_geo(pos[..., 0], pos[..., 1], pos[..., 2])
    np.testing.assert_array_equal(geo, np.stack([lat, lon, hgt], axis=-1))
    assert (hgt > 19e6).all()


def test_any_number_of_threads_gives_the_same_arrays(merged_day):
    times = np.concatenate([every(600, 100), np.array(["NaT"], dtype="datetime64[ns]")])
    one = merged_day.positions(None, times, threads=1)
    for threads in (0, 3, 500):
        other = merged_day.positions(None, times, threads=threads)
        for a, b in zip(one, other):
            np.testing.assert_array_equal(a, b)


def test_default_satellites_are_all_read(merged_day):
    pos, _, valid = merged_day.positions(times=every(3600, 2))
    assert pos.shape[0] == len(merged_day.satellites)
    assert valid.any(axis=1).sum() > 100


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        (dict(sats=["G5X"], times=[DAY]), ValueError, "'G5X' is not a satellite"),
        (dict(sats=[5]), TypeError, "names such as 'G01'"),
        (dict(sats=5), TypeError, "a satellite name or a list"),
        (dict(times=np.zeros((2, 2), dtype="datetime64[s]")), ValueError, "one-dimensional"),
        (dict(times=np.arange(3.0)), TypeError, "datetime64 values expected"),
        (dict(times=["yesterday"]), ValueError, "ISO 8601"),
        (dict(times=[DAY], week=2243, seconds=0), ValueError, "not both"),
        (dict(week=2243), ValueError, "both week and seconds"),
        (dict(week=[2243, 2244], seconds=[0, 1, 2]), ValueError, "do not broadcast"),
        (dict(week=2243.5, seconds=0), ValueError, "not a whole number"),
        (dict(week=2243, seconds=0, utc=True), ValueError, "utc applies to times"),
        (dict(times=[DAY], health="ok"), ValueError, "'healthy', 'preferred', 'all'"),
        (dict(times=[DAY], frame="eci"), ValueError, "'ecef', 'geodetic'"),
        (dict(times=[DAY], threads=-2), ValueError, "threads: 0 \\(every core\\)"),
        (dict(times=[DAY], threads=1.5), ValueError, "threads: 0 \\(every core\\)"),
    ],
)
def test_bad_arguments_are_clear_exceptions(merged_day, kwargs, error, words):
    kwargs.setdefault("sats", ["G05"])
    with pytest.raises(error, match=words):
        merged_day.positions(**kwargs)


def test_the_gil_is_released_during_a_long_call(merged_day):
    # While a worker thread computes a day of every satellite at 10 s (on one thread of
    # its own, so that the call lasts a while on any machine), this thread keeps
    # running Python: it wakes every millisecond and counts. Were the GIL held through the
    # call, it could not count at all between the call's start and end.
    times = every(10, 8640)
    started, finished = threading.Event(), threading.Event()
    result = {}

    def work():
        started.set()
        result["pos"] = merged_day.positions(None, times, threads=1)[0]
        finished.set()

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    ticks = 0
    while not finished.is_set():
        time.sleep(0.001)
        ticks += 1
    worker.join()
    assert result["pos"].shape == (len(merged_day.satellites), 8640, 3)
    assert ticks >= 20
