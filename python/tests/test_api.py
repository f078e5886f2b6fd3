"""What help() shows a user: every public function says what to pass, in which units."""

import inspect

import pytest

import elvkit

PUBLIC = [getattr(elvkit, n) for n in elvkit.__all__ if callable(getattr(elvkit, n))] + [
    elvkit.Orbits.positions, elvkit.Orbits.azel, elvkit.Orbits.dop, elvkit.Orbits.plan]


def test_the_module_shows_its_own_names_only():
    # numpy, os and the like are the module's tools, not part of what it offers.
    public = {n for n in dir(elvkit) if not n.startswith("_")}
    assert public <= set(elvkit.__all__), public - set(elvkit.__all__)
    assert not hasattr(elvkit, "np") and not hasattr(elvkit, "os")


@pytest.mark.parametrize("obj", PUBLIC, ids=lambda o: o.__qualname__)
def test_every_public_function_has_a_docstring(obj):
    doc = inspect.getdoc(obj)
    assert doc and len(doc.splitlines()) >= 1


@pytest.mark.parametrize("obj", [elvkit.Orbits.positions, elvkit.Orbits.azel, elvkit.Orbits.dop,
                                 elvkit.Orbits.plan, elvkit.gps_time])
def test_functions_of_time_state_the_time_scale(obj):
    assert "GPS" in inspect.getdoc(obj) or "as for positions()" in inspect.getdoc(obj)


@pytest.mark.parametrize("obj, units", [
    (elvkit.Orbits.positions, ["metres", "seconds", "degrees"]),
    (elvkit.Orbits.azel, ["degrees", "metres"]),
    (elvkit.geo_to_ecef, ["degrees", "metres"]),
    (elvkit.write_sp3, ["metres", "seconds", "km", "microseconds"]),
])
def test_units_are_stated(obj, units):
    doc = inspect.getdoc(obj)
    assert all(u in doc for u in units), [u for u in units if u not in doc]


def test_the_example_session_runs(tmp_path):
    import os
    import pathlib
    import subprocess
    import sys

    from conftest import HERE

    session = HERE.parent.parent / "examples" / "python" / "session.py"
    if not session.exists():
        pytest.skip("examples/python is not beside these tests")
    sky = tmp_path / "sky.png"
    done = subprocess.run([sys.executable, str(session), "--plot", str(sky)], capture_output=True,
                          text=True, cwd=tmp_path,
                          env=dict(os.environ, PYTHONPATH=str(pathlib.Path(elvkit.__file__).parents[1])))
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("149 satellites, records from ")
    assert "GPS + Galileo PDOP: median" in done.stdout
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "no sky plot" in done.stdout
    else:
        assert pathlib.Path(sky).stat().st_size > 10000
