"""Reading an observation file with the elvkit module: what the receiver tracked, per
system and per signal, its loss-of-lock marks, and a plot of one signal's strength (with
matplotlib).

    PYTHONPATH=build/python /usr/bin/python3 examples/python/observations.py [OBSFILE...] [--plot snr.png]

Any RINEX 2, 3 or 4 observation file, plain, compressed or compact (Hatanaka); several are
joined in time.
"""

import argparse
import collections
import pathlib

import numpy as np

import elvkit

HERE = pathlib.Path(__file__).resolve().parent
SAMPLE = HERE.parent.parent / "tests" / "data" / "gnss" / "obs" / "AJAC3550.21O"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("obsfiles", nargs="*", default=[str(SAMPLE)])
    ap.add_argument("--plot", help="write the strength of the first S code to this file")
    args = ap.parse_args()

    header, obs = elvkit.read_obs(args.obsfiles)
    print(f"{header['marker_name'] or '(no marker)'}: RINEX {header['version']}, receiver "
          f"{header['receiver_type']}, antenna {header['antenna_type']}")
    print(f"{obs.shape[0]} epochs from {obs.time[0]} to {obs.time[-1]} GPS, "
          f"{obs.shape[1]} satellites, {len(obs.codes)} codes, {len(obs.problems)} problems")
    for p in obs.problems[:5]:
        print(f"  {p.file}:{p.line}: {p.what}")

    # Per system: satellites, and the share of satellite-epochs with any value at all.
    systems = np.array([s[0] for s in obs.sats])
    seen = np.zeros(obs.shape, dtype=bool)
    for code in obs:
        seen |= ~np.isnan(obs[code])
    for letter, n in sorted(collections.Counter(systems).items()):
        cols = systems == letter
        print(f"  {letter}: {n} satellites, observed in {seen[:, cols].mean() * 100:.0f} % of "
              f"their epochs")

    # Per code: how many values, and how many phases carry a loss-of-lock mark (bit 0).
    for code in obs.codes:
        values = ~np.isnan(obs[code])
        line = f"  {code}: {values.sum()} values"
        if code.startswith("L"):
            line += f", {((obs.lli[code] & 1) != 0).sum()} with loss of lock"
        print(line)

    strength = next((c for c in obs.codes if c.startswith("S")), None)
    if args.plot and strength:
        try:
            import matplotlib
            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError:
            print("no plot: matplotlib is not installed")
            return
        fig, ax = plt.subplots(figsize=(8, 4))
        for j, sat in enumerate(obs.sats):
            ax.plot(obs.time, obs[strength][:, j], ".", markersize=2, label=sat)
        ax.set_ylabel(f"{strength} ({header['signal_strength_unit'] or 'as written'})")
        ax.set_xlabel("GPS time")
        fig.savefig(args.plot, dpi=100)
        print(f"{strength} of every satellite: {args.plot}")


if __name__ == "__main__":
    main()
