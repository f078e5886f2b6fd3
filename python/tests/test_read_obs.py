"""Reading observation files into arrays: the values against the file's text, the header,
several files joined, the hand-over without copies, and the errors."""

import gc
import gzip
import sys

import numpy as np
import pytest

import elvkit
from conftest import data

OBS = "gnss/obs/"
DEMO3 = data(OBS + "demo3.10o")


def test_values_and_flags_are_those_the_text_writes():
    header, obs = elvkit.read_obs(DEMO3)
    assert obs.shape == (2, 14)
    assert obs.time.dtype == np.dtype("datetime64[ns]")
    assert list(obs.time) == [np.datetime64("2010-03-05T00:00:00"),
                              np.datetime64("2010-03-05T00:00:30")]
    assert obs.sats[0] == "G07" and obs.sats[-1] == "S24"
    g07 = list(obs.sats).index("G07")
    # "G07 118767195.32608  91018570.22508  22600658.277 9 ..."
    assert obs["L1C"][0, g07] == 118767195.326
    assert obs.lli["L1C"][0, g07] == 0 and obs.ssi["L1C"][0, g07] == 8
    assert obs["C1P"][0, g07] == 22600658.277 and obs.ssi["C1P"][0, g07] == 9
    # A GLONASS satellite has no L2P: NaN, and a blank strength is 0.
    r11 = list(obs.sats).index("R11")
    assert np.isnan(obs["L2P"][0, r11])
    assert obs.ssi["L2P"][0, r11] == 0
    for code in obs:
        assert obs[code].shape == obs.lli[code].shape == obs.ssi[code].shape == obs.shape
        assert obs[code].dtype == np.float64 and obs.lli[code].dtype == np.uint8
    assert "C1C" in obs and "C5Q" not in obs
    assert obs.clock[0] == -0.123456789012
    assert list(obs.flag) == [0, 0]
    with pytest.raises(KeyError, match="no such observation code"):
        obs["C5Q"]


def test_header_dict():
    header, _ = elvkit.read_obs(DEMO3)
    assert header["version"] == 3.01
    assert header["marker_name"] == "MRKR"
    assert header["receiver_type"] == "ASHTECH UZ-12"
    assert header["approx_position"] == (4789028.4701, 176610.0133, 4195017.0310)
    assert header["antenna_delta_hen"] == (0.903, 0.0, 0.0)
    assert header["obs_types"]["R"] == ["L1C", "C1C", "S1C"]
    assert header["interval"] == 30.0
    assert header["first_obs"] == np.datetime64("2010-03-05T00:00:00")
    assert header["time_system"] == "GPS"
    assert header["glonass_slots"] == {11: -5, 19: 3, 23: -6}
    assert header["leap_seconds"] == 15


def test_rinex2_codes_as_written_and_events():
    header, obs = elvkit.read_obs(data(OBS + "14601736.18o"))
    assert obs.codes == ["C1", "C2", "C8", "L1", "L2", "L8", "P2"]
    assert header["obs_types"]["G"] == header["obs_types"]["E"]
    assert [e.flag for e in obs.events] == [2, 3, 2]
    new_site = obs.events[1]
    assert new_site.next_epoch == 1
    assert new_site.header["antenna_delta_hen"] == (2.0, 0.0, 0.0)
    assert obs.problems == []


def test_several_files_join_in_time(tmp_path):
    # The same file in two halves, given late half first: the join is the whole file.
    text = DEMO3.read_bytes()
    cut = text.index(b"> 2010 03 05 00 00 30")
    head_end = text.index(b"END OF HEADER")
    head_end = text.index(b"\n", head_end) + 1
    early, late = tmp_path / "early.10o", tmp_path / "late.10o.gz"
    early.write_bytes(text[:cut])
    late.write_bytes(gzip.compress(text[:head_end] + text[cut:]))
    _, whole = elvkit.read_obs(DEMO3)
    _, joined = elvkit.read_obs([late, str(early)])
    assert list(joined.time) == list(whole.time)
    assert list(joined.sats) == list(whole.sats)
    for code in whole:
        np.testing.assert_array_equal(joined[code], whole[code])
        np.testing.assert_array_equal(joined.lli[code], whole.lli[code])


def test_arrays_are_handed_over_not_copied():
    _, obs = elvkit.read_obs(DEMO3)
    a = obs["L1C"]
    assert not a.flags["OWNDATA"] and a.base is not None  # the reader's vector
    assert a.flags["C_CONTIGUOUS"] and a.flags["WRITEABLE"]
    del obs
    gc.collect()
    assert a[0, 0] == 118767195.326  # the array keeps its memory alive


def test_options_choose_systems_codes_and_threads():
    _, obs = elvkit.read_obs(DEMO3, systems="R", codes=["C1C"])
    assert list(obs.sats) == ["R11", "R19", "R23"]
    assert obs.codes == ["C1C"]
    _, one = elvkit.read_obs(DEMO3, threads=1)
    _, many = elvkit.read_obs(DEMO3, threads=4)
    np.testing.assert_array_equal(one["L1C"], many["L1C"])
    with pytest.raises(ValueError, match="systems"):
        elvkit.read_obs(DEMO3, systems="X")
    with pytest.raises(ValueError, match="threads"):
        elvkit.read_obs(DEMO3, threads=-1)


def test_problems_and_errors(tmp_path):
    _, obs = elvkit.read_obs(data(OBS + "junk_time_obs3.10o"))
    assert len(obs.time) == 2
    assert [(p.line, p.what[:22]) for p in obs.problems] == [(10, "epoch line not read (f")]
    assert obs.problems[0].file.endswith("junk_time_obs3.10o")
    with pytest.raises(OSError):
        elvkit.read_obs(tmp_path / "none.10o")
    nav = tmp_path / "nav.rnx"
    nav.write_text(" " * 5 + "3.04" + " " * 11 + "N: GNSS NAV DATA    M" + " " * 19
                   + "RINEX VERSION / TYPE\n")
    with pytest.raises(elvkit.Error, match="not an observation file"):
        elvkit.read_obs(nav)
    with pytest.raises(ValueError, match="no file"):
        elvkit.read_obs([])


def test_the_example_runs(tmp_path):
    import os
    import pathlib
    import subprocess

    from conftest import HERE

    example = HERE.parent.parent / "examples" / "python" / "observations.py"
    if not example.exists():
        pytest.skip("examples/python is not beside these tests")
    done = subprocess.run([sys.executable, str(example), str(data(OBS + "AJAC3550.21O").resolve())],
                          capture_output=True, text=True, cwd=tmp_path,
                          env=dict(os.environ,
                                   PYTHONPATH=str(pathlib.Path(elvkit.__file__).parents[1])))
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("AJAC: RINEX 2.11, receiver LEICA GR50")
    assert "  E: 8 satellites, observed in 100 % of their epochs" in done.stdout
    assert "  L1: 52 values, 0 with loss of lock" in done.stdout
