"""Where the tests find their data and the programs whose outputs they compare with."""

import os
import pathlib
import shutil
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
DATA = pathlib.Path(os.environ.get("ELVKIT_DATA", HERE.parent.parent / "tests" / "data"))


def data(name):
    """A file of tests/data."""
    return DATA / name


def program(name):
    """The path of one of the kit's programs: this build's (ELVKIT_BIN) or the one on PATH."""
    folder = os.environ.get("ELVKIT_BIN")
    path = pathlib.Path(folder) / name if folder else None
    if path is not None and path.exists():
        return str(path)
    found = shutil.which(name)
    if not found:
        pytest.skip(f"{name} is neither in ELVKIT_BIN nor on PATH")
    return found


def run(name, *args):
    """Standard output of a program run, which must succeed."""
    done = subprocess.run([program(name), *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture(scope="session")
def merged_day():
    """The merged broadcast file of 2023-01-01, every system."""
    import elvkit

    return elvkit.read(data("gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz"))
