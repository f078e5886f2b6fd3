"""GPS broadcast positions written with numpy alone, as a Python user would write them: the
yardstick of bench/python/speed.py. Reads the GPS records of a RINEX 3 navigation file,
takes for each satellite and epoch the healthy record whose time of ephemeris is nearest
(within two hours), and solves Kepler's equation for all of them at once."""

import gzip

import numpy as np

MU = 3.986005e14  # m^3/s^2, GPS value
OMEGA_E = 7.2921151467e-5  # rad/s
WEEK = 604800.0
GPS_EPOCH = np.datetime64("1980-01-06T00:00:00", "ns")


def read_gps(path):
    """{satellite: array of records (n, 29)}: af0, af1, af2 and the 7 x 4 orbit fields."""
    raw = open(path, "rb").read()
    text = (gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw).decode("ascii", "replace")
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if "END OF HEADER" in l) + 1
    records = {}
    current = None
    for line in lines[start:]:
        if line[:1].isalpha():
            current = None
            if line[0] == "G":
                current = [line[:3], [line[23 + 19 * j: 42 + 19 * j] for j in range(3)]]
                records.setdefault(line[:3], []).append(current)
        elif current is not None:
            current[1] += [line[4 + 19 * j: 23 + 19 * j] for j in range(4)]
    out = {}
    for sat, recs in records.items():
        rows = []
        for _, fields in recs:
            if len(fields) < 3 + 24:
                continue
            vals = [float(f.replace("D", "E")) if f.strip() else 0.0 for f in fields[:31]]
            rows.append(vals + [0.0] * (31 - len(vals)))
        out[sat] = np.array(rows)
    return out


def positions(records, sats, times):
    """ECEF positions (m), shape (n_sats, n_times, 3), NaN where no record is valid."""
    t = (times.astype("datetime64[ns]") - GPS_EPOCH).astype(np.float64) / 1e9
    n_s, n_t = len(sats), len(t)
    rec = np.full((n_s, n_t, 31), np.nan)
    for i, sat in enumerate(sats):
        r = records.get(sat)
        if r is None:
            continue
        r = r[r[:, 3 + 21] == 0.0]  # SV health 0
        toe = r[:, 3 + 18] * WEEK + r[:, 3 + 8]  # GPS week, toe
        order = np.argsort(toe, kind="stable")
        r, toe = r[order], toe[order]
        j = np.clip(np.searchsorted(toe, t), 1, len(toe) - 1)
        later_nearer = np.abs(toe[j] - t) <= np.abs(t - toe[j - 1])
        best = np.where(later_nearer, j, j - 1)
        ok = np.abs(toe[best] - t) <= 7200.0
        rec[i][ok] = r[best[ok]]
    f = np.moveaxis(rec, -1, 0)
    crs, dn, m0 = f[4], f[5], f[6]
    cuc, e, cus, sqrt_a = f[7], f[8], f[9], f[10]
    toe_s, cic, omega0, cis = f[11], f[12], f[13], f[14]
    i0, crc, omega, omega_dot = f[15], f[16], f[17], f[18]
    idot, week = f[19], f[21]
    a = sqrt_a * sqrt_a
    tk = t - (week * WEEK + toe_s)
    n = np.sqrt(MU / (a * a * a)) + dn
    m = m0 + n * tk
    ecc = m.copy()
    for _ in range(10):
        ecc = m + e * np.sin(ecc)
    v = np.arctan2(np.sqrt(1.0 - e * e) * np.sin(ecc), np.cos(ecc) - e)
    phi = v + omega
    s2, c2 = np.sin(2.0 * phi), np.cos(2.0 * phi)
    u = phi + cus * s2 + cuc * c2
    r = a * (1.0 - e * np.cos(ecc)) + crs * s2 + crc * c2
    inc = i0 + cis * s2 + cic * c2 + idot * tk
    xp, yp = r * np.cos(u), r * np.sin(u)
    node = omega0 + (omega_dot - OMEGA_E) * tk - OMEGA_E * toe_s
    cn, sn, ci = np.cos(node), np.sin(node), np.cos(inc)
    return np.stack([xp * cn - yp * ci * sn, xp * sn + yp * ci * cn, yp * np.sin(inc)], axis=-1)
