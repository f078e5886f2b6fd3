"""SP3 files to arrays and back, and positions written as nav2sp3 writes them."""

import numpy as np
import pytest

import elvkit
from conftest import data, run

KMS = data("gnss/KMS300DNK_R_20221591000_01H_MN.rnx.gz")


def body(text):
    """Everything but the header's comment lines."""
    return [line for line in text.splitlines() if not line.startswith("/*")]


@pytest.mark.parametrize("name, complete", [
    ("gnss/WUM0MGXULT_20220010000_01H_05M_ORB.SP3", False),  # an hour cut from a day
    ("gnss/COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz", True),
    ("igs15904.sp3", True),
])
def test_read_then_write_gives_the_same_lines(tmp_path, name, complete):
    path = data(name)
    s = elvkit.read_sp3(path)
    assert s.complete == complete and (s.problems == []) == complete
    assert s.pos.shape == (len(s.sats), len(s.times), 3) and s.clock.shape == s.pos.shape[:2]
    h = s.header
    out = tmp_path / "again.sp3"
    elvkit.write_sp3(out, s.sats, s.times, s.pos, s.clock, coord_sys=h["coord_sys"],
                     orbit_type=h["orbit_type"], agency=h["agency"], data_used=h["data_used"],
                     time_system=h["time_system"], interval=h["interval_s"],
                     accuracy=h["accuracy"])
    again = elvkit.read_sp3(out)
    assert again.sats == s.sats
    np.testing.assert_array_equal(again.times, s.times)
    np.testing.assert_array_equal(again.pos, s.pos)
    np.testing.assert_array_equal(again.clock, s.clock)
    import gzip
    raw = path.read_bytes()
    text = (gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw).decode()
    original = body(text)
    written = body(out.read_text())
    # Epoch and record lines alike (the writer writes version d and its own line lengths).
    records = lambda lines: [l.rstrip() for l in lines if l[:1] in "*P"]  # noqa: E731
    if text.startswith("#d"):
        assert records(written) == records(original)
    else:
        assert len(records(written)) == len(records(original))


def test_positions_written_as_sp3_equal_nav2sp3s_file(tmp_path):
    args = ["--start", "2022-06-08T10:00:00", "--stop", "2022-06-08T11:00:00", "--step", 900]
    expected = run("nav2sp3", *args, KMS)
    printed = [l for l in expected.splitlines() if l.startswith("+ ")]
    sats = [s for l in printed for s in (l[9 + 3 * i: 12 + 3 * i] for i in range(17)) if s[0].isalpha()]
    o = elvkit.read(KMS)
    times = np.datetime64("2022-06-08T10:00:00") + np.arange(5) * np.timedelta64(900, "s")
    pos, clock, _ = o.positions(sats, times, galileo="fnav")
    out = tmp_path / "mine.sp3"
    comments = [l[3:] for l in expected.splitlines() if l.startswith("/* ")]
    elvkit.write_sp3(out, sats, times, pos, clock, comments=comments,
                     accuracy=_accuracy(expected, len(sats)))
    assert out.read_text() == expected


def _accuracy(text, n):
    values = []
    for line in text.splitlines():
        if line.startswith("++"):
            values += [int(line[9 + 3 * i: 12 + 3 * i]) for i in range(17)]
    return values[:n]


def test_missing_values_are_nan_and_are_written_as_missing(tmp_path):
    times = np.datetime64("2022-06-08T10:00:00") + np.arange(2) * np.timedelta64(300, "s")
    pos = np.array([[[1e7, 2e7, 3e7], [np.nan, np.nan, np.nan]]])
    clock = np.array([[1e-4, np.nan]])
    out = tmp_path / "gap.sp3"
    elvkit.write_sp3(out, ["G07"], times, pos, clock)
    lines = [l for l in out.read_text().splitlines() if l.startswith("PG07")]
    assert lines == ["PG07  10000.000000  20000.000000  30000.000000    100.000000",
                     "PG07      0.000000      0.000000      0.000000 999999.999999"]
    back = elvkit.read_sp3(out)
    np.testing.assert_array_equal(back.pos, pos)
    np.testing.assert_array_equal(back.clock, clock)
    assert elvkit.read_sp3(out).header["interval_s"] == 300.0


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        (dict(pos=np.zeros((1, 3))), ValueError, "pos: shape \\(1, 2, 3\\) expected"),
        (dict(clock=np.zeros(2)), ValueError, "clock: shape \\(1, 2\\) expected"),
        (dict(sats=["G07", "G07"], pos=np.zeros((2, 2, 3)), clock=None), ValueError, "given twice"),
        (dict(sats=["X07"]), ValueError, "'X07' is not a satellite"),
        (dict(times=np.array(["NaT", "NaT"], dtype="datetime64[s]")), ValueError, "NaT is not an SP3 epoch"),
        (dict(times=np.array(["2150-01-01", "2150-01-02"], dtype="datetime64[s]")), ValueError, "1980 to 2099"),
        (dict(agency="TOOLONG"), ValueError, "agency: 'TOOLONG' is longer than 4"),
        (dict(accuracy=[1, 2]), ValueError, "one per satellite"),
        (dict(path="/nonexistent/dir/x.sp3"), FileNotFoundError, "x.sp3"),
    ],
)
def test_bad_write_arguments(tmp_path, kwargs, error, words):
    args = dict(path=tmp_path / "x.sp3", sats=["G07"],
                times=np.array(["2022-06-08T10:00", "2022-06-08T10:05"], dtype="datetime64[s]"),
                pos=np.zeros((1, 2, 3)), clock=np.zeros((1, 2)))
    args.update(kwargs)
    with pytest.raises(error, match=words):
        elvkit.write_sp3(**args)


@pytest.mark.parametrize(
    "make, error",
    [(lambda d: d / "absent.sp3", FileNotFoundError),
     (lambda d: _write(d / "nav.sp3", data("gnss/demo_nav3.17n").read_bytes()), elvkit.Error)],
    ids=["absent", "not-sp3"],
)
def test_unreadable_sp3(tmp_path, make, error):
    with pytest.raises(error):
        elvkit.read_sp3(make(tmp_path))


def _write(path, b):
    path.write_bytes(b)
    return path
