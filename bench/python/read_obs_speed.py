"""elvkit.read_obs against the C++ reader on the same file, and its memory against the
arrays it returns.

    PYTHONPATH=build/python python3 bench/python/read_obs_speed.py build/bench/read_obs FILE [RUNS]

Each run is a fresh process, so that both readers meet fresh memory as a program does:
the time of the call read_obs(FILE, threads=1) (the imports not counted) against the C++
reader reading the same file whole in its own process (read_obs --whole --threads 1),
over RUNS runs (7 by default), medians and their ratio; and the peak resident memory
(VmHWM) that the call adds to the interpreter against the bytes of the arrays returned.
"""

import re
import statistics
import subprocess
import sys

import elvkit

ONE_RUN = """
import sys, time
import numpy, elvkit
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
base = hwm()
t0 = time.perf_counter()
h, obs = elvkit.read_obs(sys.argv[1], threads=1)
t = time.perf_counter() - t0
arrays = sum(obs[c].nbytes + obs.lli[c].nbytes + obs.ssi[c].nbytes for c in obs)
print(t, hwm() - base, arrays)
"""


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    cpp, path = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    elvkit.read_obs(path, threads=1)  # the file in the page cache
    py, cpp_s, added = [], [], []
    for _ in range(runs):
        t, extra, arrays = subprocess.run([sys.executable, "-c", ONE_RUN, path],
                                          capture_output=True, text=True,
                                          check=True).stdout.split()
        py.append(float(t))
        added.append(int(extra))
        out = subprocess.run([cpp, "--whole", "--threads", "1", path], capture_output=True,
                             text=True, check=True).stdout
        cpp_s.append(float(re.search(r"median ([0-9.]+) s", out).group(1)))
    p, c, m = statistics.median(py), statistics.median(cpp_s), statistics.median(added)
    print(f"read_obs (Python): median {p:.4f} s of {runs}; C++ reader: median {c:.4f} s; "
          f"ratio {p / c:.2f}")
    print(f"memory: {m / 1e6:.1f} MB added at the peak for {int(arrays) / 1e6:.1f} MB of "
          f"arrays ({m / int(arrays):.2f}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
