"""Coordinate conversions against the filters, azimuth/elevation and DOP against skyplan."""

import csv
import io
import math

import numpy as np
import pytest

import elvkit
from conftest import data, program, run

import subprocess

MERGED = data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz")
TOKYO = (35.68, 139.77, 40.0)


def filter_output(name, lines):
    done = subprocess.run([program(name)], input="".join(lines), capture_output=True, text=True)
    assert done.returncode == 0
    return [l.split(",") for l in done.stdout.splitlines()]


# Latitudes, longitudes and heights meant to reach the formulas' edges: poles, the
# antimeridian, longitudes past 180, heights from below the geoid to orbit heights.
LAT = np.array([-90.0, -89.999, -45.5, -1e-9, 0.0, 12.345678901, 35.0, 66.6, 89.9999, 90.0])
LON = np.array([-180.0, -179.5, -0.25, 0.0, 45.0, 139.0, 180.0, 270.0, 359.999])
HGT = np.array([-400.0, 0.0, 50.0, 8848.86, 35786e3])


def test_geo_to_ecef_gives_geo2ecfs_digits():
    lat, lon, hgt = np.meshgrid(LAT, LON, HGT, indexing="ij")
    x, y, z = elvkit.geo_to_ecef(lat, lon, hgt)
    assert x.shape == lat.shape
    lines = [f"1,{a!r},{b!r},{c!r}\n" for a, b, c in zip(lat.ravel(), lon.ravel(), hgt.ravel())]
    printed = filter_output("geo2ecf", lines)
    mine = [[f"{v:.4f}" for v in p] for p in zip(x.ravel(), y.ravel(), z.ravel())]
    assert [p[1:4] for p in printed] == mine


def test_ecef_to_geo_gives_ecf2geos_digits():
    lat, lon, hgt = np.meshgrid(LAT, LON, HGT, indexing="ij")
    x, y, z = elvkit.geo_to_ecef(lat, lon, hgt)
    x, y, z = (np.round(v, 4) for v in (x, y, z))
    la, lo, h = elvkit.ecef_to_geo(x, y, z)
    lines = [f"1,{a:.4f},{b:.4f},{c:.4f}\n" for a, b, c in zip(x.ravel(), y.ravel(), z.ravel())]
    printed = filter_output("ecf2geo", lines)
    mine = [[f"{a:.9f}", f"{b:.9f}", f"{c:.4f}"] for a, b, c in zip(la.ravel(), lo.ravel(), h.ravel())]
    assert [p[1:4] for p in printed] == mine


@pytest.mark.parametrize(
    "xyz, lat, lon",
    [((1e160, 1e160, 1e160), 35.264389682754654, 45.0), ((-1e200, 0.0, -1e200), -45.0, 180.0),
     ((0.0, 1e306, 1e306), 45.0, 90.0)],
)
def test_ecef_to_geo_of_far_points_keeps_their_direction(xyz, lat, lon):
    # The squares of these overflow unless scaled first; far out the geodetic latitude is
    # the geocentric one and the height the distance.
    la, lo, h = elvkit.ecef_to_geo(*xyz)
    assert (la, lo) == pytest.approx((lat, lon), abs=1e-12)
    assert h == pytest.approx(math.hypot(*xyz), rel=1e-14)


def test_conversions_broadcast_take_radians_and_give_scalars_for_scalars():
    x, y, z = elvkit.geo_to_ecef(35, 139, 50)
    assert isinstance(x, np.float64)
    assert (f"{x:.4f}", f"{y:.4f}", f"{z:.4f}") == ("-3947484.1560", "3431495.6246", "3637895.5882")
    xs = elvkit.geo_to_ecef([[35.0], [36.0]], [139.0, 140.0, 141.0], 50.0)
    assert xs[0].shape == (2, 3)
    r = elvkit.geo_to_ecef(np.radians(35.0), np.radians(139.0), 50.0, radians=True)
    np.testing.assert_allclose(r, (x, y, z), rtol=0, atol=1e-6)
    lat, lon, hgt = elvkit.ecef_to_geo(x, y, z, radians=True)
    assert abs(lat - np.radians(35.0)) < 1e-12 and abs(hgt - 50.0) < 1e-6


def test_enu_of_points_around_a_site_and_back():
    ref = np.array(elvkit.geo_to_ecef(35.0, 139.0, 50.0))
    up = np.array(elvkit.geo_to_ecef(35.0, 139.0, 1050.0))
    e, n, u = elvkit.ecef_to_enu(up[0], up[1], up[2], ref)
    assert abs(e) < 1e-6 and abs(n) < 1e-6 and abs(u - 1000.0) < 1e-6
    rng = np.random.default_rng(7)
    local = rng.normal(scale=2e7, size=(3, 4, 5))
    x, y, z = elvkit.enu_to_ecef(local[0], local[1], local[2], ref)
    back = elvkit.ecef_to_enu(x, y, z, ref)
    np.testing.assert_allclose(back, local, rtol=0, atol=1e-7)


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: elvkit.geo_to_ecef([1, 2], [1, 2, 3], 0), "do not broadcast"),
        (lambda: elvkit.ecef_to_enu(1, 2, 3, ref=(1, 2)), "ref: one ECEF position"),
        (lambda: elvkit.enu_to_ecef(1, 2, 3, ref=[[1, 2, 3]]), "ref: one ECEF position"),
        (lambda: elvkit.geo_to_ecef("north", 0, 0), "coordinates must be numbers"),
    ],
)
def test_bad_coordinates(call, words):
    with pytest.raises(ValueError, match=words):
        call()


def test_azimuth_elevation_and_range_equal_skyplans_satellites_report(merged_day):
    text = run("skyplan", "--site", "35.68,139.77,40", "--systems", "GRECJI", "--mask", -90,
               "--start", "2023-01-01T00:00:00", "--stop", "2023-01-01T03:00:00", "--step", 1800,
               "--report", "satellites", MERGED)
    rows = list(csv.DictReader(io.StringIO(text)))
    assert len(rows) > 500
    sats = sorted({r["sat"] for r in rows})
    times = np.datetime64("2023-01-01T00:00:00") + np.arange(7) * np.timedelta64(1800, "s")
    az, el, rng = merged_day.azel(TOKYO, sats, times)
    where = {s: i for i, s in enumerate(sats)}
    for r in rows:
        i = where[r["sat"]]
        k = int((np.datetime64(next(iter(r.values()))) - times[0]) / np.timedelta64(1800, "s"))
        assert (f"{az[i, k]:.3f}", f"{el[i, k]:.3f}", f"{rng[i, k]:.3f}") == (
            r["azimuth_deg"], r["elevation_deg"], r["range_m"]), r
    assert np.nanmin(az) >= 0.0 and np.nanmax(az) < 360.0
    assert np.nanmin(el) >= -90.0 and np.nanmax(el) <= 90.0


def test_dop_equals_skyplans_epochs_report(merged_day):
    text = run("skyplan", "--site", "35.68,139.77,40", "--systems", "EG", "--mask", 15,
               "--start", "2023-01-01T00:00:00", "--stop", "2023-01-01T23:59:00", "--step", 600,
               MERGED)
    rows = list(csv.DictReader(io.StringIO(text)))
    times = np.datetime64("2023-01-01T00:00:00") + np.arange(len(rows)) * np.timedelta64(600, "s")
    got = merged_day.dop(TOKYO, times, systems="EG", mask=15)
    assert got["in_view"].tolist() == [int(r["in_view"]) for r in rows]
    for name in ("gdop", "pdop", "hdop", "vdop", "tdop"):
        assert [f"{v:.3f}" for v in got[name]] == [r[name] for r in rows], name


def test_dop_without_enough_satellites_and_at_missing_times_is_nan(merged_day):
    times = np.array(["2023-01-01T00:00:00", "NaT"], dtype="datetime64[ns]")
    got = merged_day.dop(TOKYO, times, systems="J", mask=80)
    assert np.isnan(got["pdop"]).all() and got["in_view"][1] == 0
