"""Reading navigation files: what is read, the problems met, and the errors."""

import pathlib
import subprocess

import numpy as np
import pytest

import elvkit
from conftest import data, program

DEMO = data("gnss/demo_nav3.17n")


def test_merged_day_holds_every_system_and_its_span(merged_day):
    sats = merged_day.satellites
    assert {s[0] for s in sats} == set("GRECJIS")
    first, last = merged_day.span
    assert first.dtype == np.dtype("datetime64[ns]")
    # Where the records are valid: from two hours before the first GPS toe.
    assert np.datetime64("2022-12-31T21:00") <= first < np.datetime64("2023-01-01T00:30")
    assert np.datetime64("2023-01-01T23:00") < last <= np.datetime64("2023-01-02T04:00")  # Galileo: 4 h past toe
    assert merged_day.problems == []
    path = str(data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz"))
    assert merged_day.files == [elvkit.Input(path, "navigation", 19979)]
    assert merged_day.sources == ["broadcast"]


def test_files_merge_and_paths_may_be_pathlib_or_str(tmp_path):
    one = elvkit.read(DEMO)
    both = elvkit.read([DEMO, str(data("gnss/galileo3.15n"))])
    again = elvkit.read([pathlib.Path(DEMO), DEMO])
    assert set(one.satellites) < set(both.satellites)
    assert again.satellites == one.satellites
    assert repr(again).startswith("<elvkit.Orbits: 2 files,")


def test_precise_orbits_come_first_where_they_cover(tmp_path):
    nav = data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz")
    sp3 = data("gnss/COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz")
    both = elvkit.read([nav, sp3])
    assert both.sources == ["sp3", "broadcast"]
    assert [f.kind for f in both.files] == ["navigation", "SP3"]
    t = np.array(["2023-01-01T12:00:00"], dtype="datetime64[ns]")
    precise, _, _ = both.positions(["G05"], t)
    broadcast, _, _ = elvkit.read(nav).positions(["G05"], t)
    # The broadcast orbit is within metres of the precise one, and not the same.
    miss = np.linalg.norm(precise - broadcast)
    assert 0.01 < miss < 10.0


def test_a_bad_record_is_a_problem_with_the_programs_words(tmp_path):
    # The second record (G02) with a letter inside a number on its first orbit line.
    lines = DEMO.read_text().splitlines(keepends=True)[:23]
    lines[16] = lines[16].replace("4.615625000000D+01", "4.6156250000XXD+01")
    bad = tmp_path / "bad.rnx"
    bad.write_text("".join(lines))
    o = elvkit.read(bad)
    assert o.satellites == ["G01"]
    assert len(o.problems) == 1
    p = o.problems[0]
    assert (p.file, p.line) == (str(bad), 17)
    assert "G02" in p.what and "columns 24-42" in p.what
    # nav2sp3 reports the same problem in the same words.
    err = subprocess.run([program("nav2sp3"), str(bad)], capture_output=True, text=True).stderr
    assert f"{p.file}:{p.line}: warning: {p.what}" in err


@pytest.mark.parametrize(
    "make, error, words",
    [
        (lambda d: d / "absent.rnx", FileNotFoundError, "absent.rnx: No such file or directory"),
        (lambda d: d, IsADirectoryError, ": Is a directory"),
        (lambda d: _write(d / "text.rnx", b"hello\n"), elvkit.Error, "text.rnx: not a RINEX navigation, SP3 or almanac file"),
        (lambda d: _write(d / "empty.rnx", b""), elvkit.Error, "empty.rnx: "),
        (lambda d: _write(d / "cut.gz", b"\x1f\x8b\x08\x00garbage"), elvkit.Error, "cut.gz: "),
    ],
    ids=["absent", "folder", "not-rinex", "empty", "corrupt-gzip"],
)
def test_unreadable_and_malformed_files(tmp_path, make, error, words):
    path = make(tmp_path)
    with pytest.raises(error) as e:
        elvkit.read([DEMO, path])
    assert words in str(e.value)


def _write(path, data_bytes):
    path.write_bytes(data_bytes)
    return path


def test_os_errors_are_raised_before_any_file_is_read(tmp_path):
    # A bad path later in the list fails the call at once, as the programs do.
    with pytest.raises(OSError):
        elvkit.read([DEMO, tmp_path / "absent"])


@pytest.mark.parametrize(
    "arg, error",
    [([], ValueError), (42, TypeError), ([DEMO, 3.5], TypeError)],
    ids=["empty-list", "number", "number-in-list"],
)
def test_bad_arguments(arg, error):
    with pytest.raises(error):
        elvkit.read(arg)


def test_errors_and_version_are_the_packages():
    assert issubclass(elvkit.Error, Exception)
    assert not issubclass(elvkit.Error, OSError)
    assert elvkit.__version__ == subprocess.run(
        [program("nav2sp3"), "--version"], capture_output=True, text=True
    ).stdout.split()[1]


@pytest.mark.parametrize(
    "name, near, system, toa",
    [
        ("yuma-2016-03-02.txt", "2016-03-02", "G", "2016-03"),
        ("sem-2016-03-02.al3", np.datetime64("2016-03-01T12:00"), "G", "2016-03"),
        ("q2019034.alm", "2019-02-03", "J", "2019-02"),
    ],
    ids=["yuma", "sem", "qzss"],
)
def test_almanacs_with_10_bit_weeks_take_a_time_near_their_use(name, near, system, toa):
    path = data(f"gnss/almanac/{name}")
    with pytest.raises(elvkit.Error, match=r"modulo 1024 .* with read\(\.\.\., near=\.\.\.\)"):
        elvkit.read(path)
    o = elvkit.read(path, near=near)
    assert o.files[0].kind == "almanac" and o.sources == ["almanac"]
    assert {s[0] for s in o.satellites} == {system}
    assert str(o.span[0]).startswith(toa)
    # Twenty years off is another rollover: the nearest full week is taken.
    later = elvkit.read(path, near=np.datetime64(near) + np.timedelta64(1024 * 7, "D"))
    assert later.span[0] - o.span[0] == np.timedelta64(1024 * 7, "D")
    with pytest.raises(ValueError, match="near: "):
        elvkit.read(path, near="soon")
