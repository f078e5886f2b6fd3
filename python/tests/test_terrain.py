"""Terrain from an elevation model: plan(dem=...) against skyplan --dem, and the terrain
horizon against the horizon file skyplan writes (the README's made-up valley)."""

import numpy as np
import pytest

import elvkit
from conftest import data, run

MERGED = data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz")
VALLEY = data("../../docs/terrain/valley.tif")
JUNCTION = (46.5043, 8.0793, 1000.0)  # where the side valley joins the main one
SITE = ",".join(f"{v:g}" for v in JUNCTION)


def needs_gdal():
    try:
        elvkit.terrain_horizon(VALLEY, JUNCTION)
    except ValueError as e:
        if "libgdal" in str(e):
            pytest.skip("built without GDAL")
        raise


def test_plan_with_the_terrain_equals_skyplan_dem(merged_day):
    needs_gdal()
    for report in ("summary", "epochs"):
        printed = run("skyplan", "--site", SITE, "--dem", VALLEY, "--systems", "G", "--start",
                      "2023-01-01T00:00", "--stop", "2023-01-01T12:00", "--step", 600,
                      "--report", report, MERGED).splitlines()
        got = merged_day.plan(JUNCTION, "2023-01-01T00:00", "2023-01-01T12:00", 600,
                              systems="G", dem=VALLEY, report=report)
        assert len(printed) - 1 == len(got["in_view"] if "in_view" in got else got["epochs"])
        column = "in_view" if report == "epochs" else "mean_in_view"
        j = printed[0].split(",").index(column)
        assert [float(r.split(",")[j]) for r in printed[1:]] == got[column].tolist()
    open_sky = merged_day.plan(JUNCTION, "2023-01-01T00:00", "2023-01-01T12:00", 600,
                               systems="G", report="summary")
    under = merged_day.plan(JUNCTION, "2023-01-01T00:00", "2023-01-01T12:00", 600,
                            systems="G", dem=[VALLEY], report="summary")
    assert under["mean_in_view"][0] < open_sky["mean_in_view"][0]


def test_terrain_horizon_is_the_horizon_skyplan_writes(tmp_path):
    needs_gdal()
    written = tmp_path / "junction.txt"
    run("skyplan", "--site", SITE, "--dem", VALLEY, "--write-horizon", written, "--systems", "G",
        "--start", "2023-01-01T00:00", "--stop", "2023-01-01T00:10", "--step", 600,
        "--report", "summary", MERGED)
    az, el, ground = elvkit.terrain_horizon(VALLEY, JUNCTION)
    rows = np.loadtxt(written)
    assert az.tolist() == rows[:, 0].tolist()
    assert np.abs(el - rows[:, 1]).max() <= 0.0005
    assert 900 < ground < 950
    az5, el5, _ = elvkit.terrain_horizon(VALLEY, JUNCTION, azimuth_step=5, antenna_height=30)
    assert len(az5) == 72 and (el5 <= el[::5] + 1e-9).all()  # a higher eye sees lower terrain


@pytest.mark.parametrize("call, error, match", [
    (lambda: elvkit.terrain_horizon(VALLEY, JUNCTION, azimuth_step=7), ValueError,
     "^azimuth_step|dem_azimuth_step"),
    (lambda: elvkit.terrain_horizon(VALLEY, JUNCTION, radius=-1), ValueError, "dem_radius"),
    (lambda: elvkit.terrain_horizon(VALLEY, (10.0, 10.0, 0.0)), ValueError, "does not cover"),
    (lambda: elvkit.terrain_horizon(data("nope.tif"), JUNCTION), OSError, "nope.tif"),
    (lambda: elvkit.terrain_horizon([], JUNCTION), ValueError, "empty list"),
])
def test_terrain_errors(call, error, match):
    needs_gdal()
    with pytest.raises(error, match=match):
        call()
