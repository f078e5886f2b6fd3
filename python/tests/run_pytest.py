"""Runs pytest on the test files given, for ctest.

Exit status 77 (ctest's skip) when pytest is not installed; a run that collects no test
(pytest's status 5) fails, since every file given holds tests.
"""

import sys

try:
    import pytest
except ImportError:
    print("python3-pytest is not installed: the Python tests are skipped", file=sys.stderr)
    sys.exit(77)

status = pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]])
if status == pytest.ExitCode.NO_TESTS_COLLECTED:
    print("pytest collected no test from " + " ".join(sys.argv[1:]), file=sys.stderr)
    sys.exit(1)
sys.exit(int(status))
