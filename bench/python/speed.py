"""Speed and memory of the Python module on the merged day, against the C++ library doing the
same work (orbit_loop) and against GPS positions written with numpy alone (kepler_numpy).

    python3 bench/python/speed.py [--build build-bench] [--runs 9] [--step 30]

The build must be configured with -DELVKIT_BUILD_BENCH=ON (for orbit_loop) and built; the
module is taken from BUILD/python. Prints medians of interleaved runs and their ratios.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
MERGED = ROOT / "tests" / "data" / "gnss" / "BRDC00IGS_R_20230010000_01D_MN.rnx.gz"
DAY = np.datetime64("2023-01-01T00:00:00", "ns")


def status_kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise RuntimeError(field)


def memory(step):
    """Peak resident memory of one positions call above what was resident before it."""
    import elvkit

    orbits = elvkit.read(MERGED)
    times = DAY + np.arange(int(86400 / step)) * np.timedelta64(int(step), "s")
    orbits.positions(None, times[:2])
    # Memory the reading freed goes back to the system, so that it is not reused unseen.
    import ctypes

    ctypes.CDLL("libc.so.6").malloc_trim(0)
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:  # resets the peak (VmHWM) to now
        f.write("5")
    pos, clock, valid = orbits.positions(None, times)
    peak = status_kib("VmHWM")
    out = pos.nbytes + clock.nbytes + valid.nbytes
    print(f"memory {(peak - before) * 1024} {out}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build-bench"))
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--step", type=float, default=30.0)
    ap.add_argument("--memory", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    if args.memory:
        memory(args.step)
        return
    import elvkit
    import kepler_numpy

    loop = build / "bench" / "orbit_loop"
    times = DAY + np.arange(int(86400 / args.step)) * np.timedelta64(int(args.step), "s")
    records = kepler_numpy.read_gps(MERGED)
    orbits = elvkit.read(MERGED)
    gps = [s for s in orbits.satellites if s[0] == "G"]

    # Agreement first: the yardstick must compute the same thing.
    mine = orbits.positions(gps, times)[0]
    plain = kepler_numpy.positions(records, gps, times)
    both = np.isfinite(mine[..., 0]) & np.isfinite(plain[..., 0])
    miss = np.linalg.norm(mine - plain, axis=-1)[both]
    print(f"numpy against elvkit, GPS: {both.sum()} states of {both.size} valid in both, "
          f"{np.mean(miss < 1e-3) * 100:.1f} % within 1 mm, median {np.median(miss):.2e} m")

    t_read, t_loop_read, t_pos, t_loop_pos, t_gps, t_numpy = [], [], [], [], [], []
    t_par, t_gps_par = [], []
    n_states = len(orbits.satellites) * len(times)
    for _ in range(args.runs):
        t0 = time.perf_counter()
        elvkit.read(MERGED)
        t_read.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        orbits.positions(None, times, threads=1)
        t_pos.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        orbits.positions(None, times)
        t_par.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        orbits.positions(gps, times, threads=1)
        t_gps.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        orbits.positions(gps, times)
        t_gps_par.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        kepler_numpy.positions(records, gps, times)
        t_numpy.append(time.perf_counter() - t0)
        # Three runs in one process, its median: warm as the Python process is.
        out = subprocess.run([str(loop), "3", str(args.step), str(MERGED)], capture_output=True,
                             text=True, check=True).stdout.split()
        t_loop_read.append(float(out[1]) / 1e3)
        t_loop_pos.append(float(out[3]) / 1e3)

    med = statistics.median
    print(f"read, merged day: Python {med(t_read) * 1e3:.1f} ms, C++ {med(t_loop_read) * 1e3:.1f} ms"
          f" (x{med(t_read) / med(t_loop_read):.2f}; fastest runs x{min(t_read) / min(t_loop_read):.2f})")
    print(f"positions, {len(orbits.satellites)} satellites x {len(times)} epochs ({n_states} states):"
          f" Python on one thread {med(t_pos) * 1e3:.1f} ms, C++ loop {med(t_loop_pos) * 1e3:.1f} ms"
          f" (x{med(t_pos) / med(t_loop_pos):.2f}; fastest runs x{min(t_pos) / min(t_loop_pos):.2f});"
          f" every core ({os.cpu_count()}) {med(t_par) * 1e3:.1f} ms")
    print(f"GPS only, {len(gps)} x {len(times)}: elvkit one thread {med(t_gps) * 1e3:.1f} ms,"
          f" every core {med(t_gps_par) * 1e3:.1f} ms; numpy {med(t_numpy) * 1e3:.1f} ms"
          f" (x{med(t_numpy) / med(t_gps):.1f} and x{med(t_numpy) / med(t_gps_par):.1f} the time)")
    mem = subprocess.run([sys.executable, __file__, "--memory", "--build", str(build), "--step",
                          str(args.step)], capture_output=True, text=True, check=True).stdout.split()
    grew, outputs = int(mem[1]), int(mem[2])
    print(f"peak memory of the call: {grew / 2**20:.1f} MiB above before, outputs "
          f"{outputs / 2**20:.1f} MiB (x{grew / outputs:.2f})")


if __name__ == "__main__":
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    main()
