"""A session with the elvkit module: read a day of broadcast orbits, the positions of every
satellite, a sky plot (with matplotlib) and a plan as a table (with pandas).

    PYTHONPATH=build/python /usr/bin/python3 examples/python/session.py [NAVFILE] [--plot sky.png]
"""

import argparse
import pathlib

import numpy as np

import elvkit

HERE = pathlib.Path(__file__).resolve().parent
DAY_FILE = HERE.parent.parent / "tests" / "data" / "gnss" / "BRDC00IGS_R_20230010000_01D_MN.rnx.gz"
TOKYO = (35.68, 139.77, 40.0)  # latitude, longitude (degrees), height (m, WGS-84)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("navfile", nargs="?", default=str(DAY_FILE))
    ap.add_argument("--plot", help="write the sky plot to this file (needs matplotlib)")
    args = ap.parse_args()

    # A day of every system: satellites, the span the records cover, what was skipped.
    orbits = elvkit.read(args.navfile)
    first, last = orbits.span
    print(f"{len(orbits.satellites)} satellites, records from {first} to {last} GPS,"
          f" {len(orbits.problems)} problems")
    for p in orbits.problems[:5]:
        print(f"  {p.file}:{p.line}: {p.what}")

    # Every satellite every 30 s over the day that starts at the span's first midnight:
    # one call, arrays (n_sats, n_times, 3) in metres, NaN where no record is valid.
    day = first.astype("datetime64[D]") + np.timedelta64(1, "D")
    times = day + np.arange(2880) * np.timedelta64(30, "s")
    pos, clock, valid = orbits.positions(None, times)
    radius = np.linalg.norm(pos, axis=-1)
    print(f"positions {pos.shape}: {valid.mean() * 100:.1f} % valid, orbit radii "
          f"{np.nanmin(radius) / 1e3:.0f} to {np.nanmax(radius) / 1e3:.0f} km")

    # Where they stand in Tokyo's sky, and the DOP of GPS and Galileo above 10 degrees.
    az, el, rng = orbits.azel(TOKYO, None, times)
    up = el > 10.0
    print(f"above 10 degrees in Tokyo: {up.sum(axis=0).mean():.1f} satellites on average")
    dop = orbits.dop(TOKYO, times, systems="GE", mask=10.0)
    print(f"GPS + Galileo PDOP: median {np.nanmedian(dop['pdop']):.2f}, "
          f"worst {np.nanmax(dop['pdop']):.2f}")

    # The first hour as skyplan's epochs report, in a DataFrame when pandas is there.
    plan = orbits.plan(TOKYO, day, day + np.timedelta64(1, "h"), 300, systems="GE")
    try:
        import pandas as pd
    except ImportError:
        print("plan columns:", ", ".join(plan))
    else:
        print(pd.DataFrame(plan).head())

    if args.plot:
        sky_plot(orbits.satellites, az, el, args.plot, f"Tokyo, {day} GPS, every system")


def sky_plot(sats, az, el, path, title):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no sky plot")
        return
    # One colour per system, colour-blind safe (Okabe-Ito).
    colours = {"G": "#0072B2", "R": "#D55E00", "E": "#009E73", "C": "#CC79A7",
               "J": "#E69F00", "I": "#56B4E9", "S": "#000000"}
    fig = plt.figure(figsize=(7, 7))
    ax = fig.add_subplot(projection="polar")
    ax.set_theta_zero_location("N")
    ax.set_theta_direction(-1)
    ax.set_rlim(90, 0)
    for i, sat in enumerate(sats):
        seen = el[i] > 0.0
        if seen.any():
            ax.plot(np.radians(az[i][seen]), el[i][seen], ".", ms=1, color=colours[sat[0]])
    for system, colour in colours.items():
        ax.plot([], [], "o", color=colour, label=system)
    ax.legend(loc="lower left", bbox_to_anchor=(1.0, 0.0), title="system")
    ax.set_title(title + "\nazimuth from north, elevation in degrees")
    fig.savefig(path, dpi=120, bbox_inches="tight")
    print(f"sky plot written to {path}")


if __name__ == "__main__":
    main()
