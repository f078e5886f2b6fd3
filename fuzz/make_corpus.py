#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ from the files in
tests/data and a few crafted cases. Run from anywhere; rerun after changing an input layout."""
import gzip
import math
import pathlib
import shutil
import struct

root = pathlib.Path(__file__).resolve().parent.parent
data = root / "tests" / "data"
corpus = root / "fuzz" / "corpus"


def put(target, name, blob):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(blob)


def nav_records(text, count):
    """The header and the first count records (8 lines each) of a navigation file."""
    lines = text.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if line[60:73] == b"END OF HEADER":
            return b"".join(lines[: i + 1 + 8 * count])
    return text


# fuzz_textin: byte 0 picks k widths, 2k bytes of int16 widths, then the stream.
def textin(widths, stream):
    return bytes([len(widths) - 1]) + b"".join(struct.pack("<h", w) for w in widths) + stream


filter_lines = [
    b"\n",
    b"100,35,139,50\n",
    b"100,35,139,50,extra,cols\n",
    b"345600.5,-33.865,151.209,58.2\r\n",
    b"0,90,90,0\n1,2,3\nabc,35,139,50\n",
    b'100,"35.5",139,50,"a,b"\n100,35,139,50,"a",b\n',
    b"100,-3947484.1560,3431495.6246,3637895.5882,\n",
    b"0,0,0,0\n0,6378137,0,0\n0,-6378137,0,0",
    b"1e308,-1e308,nan,inf,0x1p4\n",
    b"x" * 300 + b"\n" + b"y" * 254 + b"\r\n" + b"z\r",
    b"a\x00b,c\n\r\r\n\r",
    b" +.5e3,0x1.fffffffffffffp1023,-0x1p-1074,1e-400,nan(123),-nan,INF,1e999\n",
    b"0.00049999999999999999,2.5e-4,0.0005,1.0005,999999999999999.9995,4503599627370495.5\n",
    b"-0.0,-1e-10,123456789012345678901234567890,1e22,9007199254740993,.,-,e5,0x,0x.8p1\n",
]
# Doubles where fixed-point printing is hard: ties, powers of two and ten, the ends of the
# ranges, signed zero and NaN, as raw bytes for the formatter check.
tricky = [0.5, 1.5, 2.5, 0.125, 0.0005, 0.00015, 1.0005, 2.0**52, 2.0**52 - 0.5, 2.0**53,
          1e15, 1e15 - 0.5, 1e14 + 0.00005, 1e9 + 0.0000000005, 1e22, 1e23, 5e-324, 2.2250738585072014e-308,
          1.7976931348623157e308, -0.0, math.nan, -math.inf, 6378137.0, -3947484.15605, 35.0000000005]
filter_lines.append(struct.pack(f"<{len(tricky)}d", *tricky))
for i, line in enumerate(filter_lines):
    put("fuzz_filters", f"lines{i:02d}", line)
    put("fuzz_textin", f"comma{i:02d}", textin([0], line))
    put("fuzz_textin", f"rest{i:02d}", textin([0, 0, 0, 0, 256], line))
# Longer than the stream's buffer (8 KiB), so lines straddle its refills.
nav_text = (data / "brdc1820.10n").read_bytes()[:24000]
put("fuzz_textin", "nav_lines", textin([2, 3, 3, 3, 5, 19, 22, 19], nav_text))
crlf_text = (data / "minimal2.10n").read_bytes() * 16
put("fuzz_textin", "crlf_lines", textin([22, 19, 0, 256], crlf_text))
put("fuzz_filters", "many_lines", b"".join(
    b"%d,%d.5,%d.25,%d\r\n" % (i, i % 90, i % 180, i) if i % 7 else b"x" * 300 + b"\n"
    for i in range(400)))
put("fuzz_textin", "fixed", textin([3, 3, 10, -1], b'abcdef\nabc,def\nx"y,z\n'))
put("fuzz_textin", "extreme", textin([0x7FFF, -0x8000, 1, 300], b"q" * 600))

# fuzz_navfile: 49-byte prefix (mode byte, six doubles), then the file.
def navfile(file_bytes, start_s, raw=False, k=3, iode=31, lat=35.0, lon=139.0, hgt=50.0,
            step_s=900.0, range_m=2.2e7):
    mode = (1 if raw else 0) | (k << 1) | (iode << 3)
    if not raw:
        start_s += 43200.0  # the target subtracts half a day in folded mode
        step_s -= 1.0
    return bytes([mode]) + struct.pack("<6d", lat, lon, hgt, start_s, step_s, range_m) + file_bytes


brdc = (data / "brdc1820.10n").read_bytes()
station = (data / "07590920.05n").read_bytes()
minimal = (data / "minimal2.10n").read_bytes()
blank = (data / "blank.10n").read_bytes()
put("fuzz_navfile", "brdc_head", navfile(nav_records(brdc, 40), 345600.0))
put("fuzz_navfile", "brdc_late", navfile(nav_records(brdc, 120), 352800.0, k=2, step_s=3600.0))
put("fuzz_navfile", "station", navfile(nav_records(station, 60), 525600.0, k=3, step_s=7200.0))
put("fuzz_navfile", "minimal", navfile(minimal, 414000.0, iode=27))
put("fuzz_navfile", "blank", navfile(blank, 0.0))
put("fuzz_navfile", "cut_record", navfile(nav_records(brdc, 3)[:-100], 345600.0))
put("fuzz_navfile", "raw_nan", navfile(minimal, math.nan, raw=True))
put("fuzz_navfile", "raw_inf", navfile(minimal, 414000.0, raw=True, step_s=math.inf))
put("fuzz_navfile", "raw_zero_step", navfile(minimal, 414000.0, raw=True, step_s=0.0))
put("fuzz_navfile", "raw_tiny_step", navfile(minimal, 1e15, raw=True, step_s=0.01))
# 21 issues of one satellite: the slot overflows.
first = nav_records(brdc, 1)
header, record = first.split(b"END OF HEADER", 1)
header += b"END OF HEADER" + record[: record.index(b"\n") + 1]
record = record[record.index(b"\n") + 1:]
lines = record.splitlines(keepends=True)
issues = []
for i in range(21):
    iodc = f"{63 + i:19.12E}".replace("E", "D").encode()  # columns 61-79
    l7 = lines[6][:60] + iodc + lines[6][79:]
    issues.append(b"".join(lines[:6]) + l7 + lines[7])
put("fuzz_navfile", "overflow", navfile(header + b"".join(issues), 345600.0))


# fuzz_gpstime: six int32 tm fields, a double sec, an int32 week.
def gpstime(year, mon, mday, hour, minute, sec, gsec, week):
    return struct.pack("<6idi", year, mon, mday, hour, minute, sec, gsec, week)


gps_cases = {
    "epoch": gpstime(80, 0, 6, 0, 0, 0, 0.0, 0),
    "rollover": gpstime(99, 7, 22, 0, 0, 0, 0.5, 1024),
    "leapday": gpstime(100, 1, 29, 12, 0, 0, -0.5, 1051),
    "unnormalised": gpstime(110, 13, 0, 25, 61, 60, 604800.4, 1590),
    "before_1970": gpstime(60, -3, -5, -1, 0, 0, -1.0, -3000),
    "extremes": gpstime(2**31 - 1, 2**31 - 1, -(2**31), 2**31 - 1, -(2**31), 2**31 - 1,
                        math.inf, 2**31 - 1),
    "nan": gpstime(179, 11, 31, 23, 59, 59, math.nan, -(2**31)),
}
for name, blob in gps_cases.items():
    put("fuzz_gpstime", name, blob)


# fuzz_sp3: the head of real precise-orbit files, plain and gzip, and one cut mid-record.
def sp3_head(text, epochs):
    """The header and the first epochs of an SP3 file, then EOF."""
    out, seen = [], 0
    for line in text.splitlines(keepends=True):
        if line.startswith(b"*"):
            seen += 1
            if seen > epochs:
                break
        out.append(line)
    return b"".join(out) + b"EOF\n"


igs = sp3_head((data / "igs15904.sp3").read_bytes(), 2)
put("fuzz_sp3", "igs_c", igs)
put("fuzz_sp3", "igs_c_gzip", gzip.compress(igs, mtime=0))
put("fuzz_sp3", "igs_c_cut", igs[: len(igs) - 100])
wum = sp3_head((data / "gnss" / "WUM0MGXULT_20220010000_01H_05M_ORB.SP3").read_bytes(), 1)
put("fuzz_sp3", "wum_d", wum)


# fuzz_rinex_obs: small observation files of every version, one gzip'd, one cut mid-line,
# one with CRLF line ends and one with an event changing the types.
obs = data / "gnss" / "obs"
for name in ["minimal2.10o", "demo.10o", "demo3.10o", "AJAC3550.21O", "14601736.18o",
             "rinex_obs_mixed_types.20o", "badtime.10o", "junk_time_obs3.10o"]:
    put("fuzz_rinex_obs", name, (obs / name).read_bytes())
demo3 = (obs / "demo3.10o").read_bytes()
put("fuzz_rinex_obs", "demo3_gzip", gzip.compress(demo3, mtime=0))
put("fuzz_rinex_obs", "demo3_cut", demo3[: len(demo3) - 200])
put("fuzz_rinex_obs", "demo_crlf", (obs / "demo.10o").read_bytes().replace(b"\n", b"\r\n"))
put("fuzz_rinex_obs", "types_event", (obs / "07590920.05o").read_bytes()[:60000])


# fuzz_crx: small compact files of both versions, plain and compressed, and one cut inside an
# epoch.
def crx_head(text, body_lines):
    """The header and the first body_lines lines after it of a compact file."""
    lines = text.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if line[60:73] == b"END OF HEADER":
            return b"".join(lines[: i + 1 + body_lines])
    return text


for name in ["AJAC3550.21D", "KOSG0010.95D", "VLNS0010.22D", "DUTH0630.22D.gz", "AJAC3550.21D.Z",
             "KOSG0010.95D.xz"]:
    put("fuzz_crx", name, (obs / name).read_bytes())
acor = crx_head((obs / "ACOR00ESP_R_20213550000_01D_30S_MO.crx").read_bytes(), 120)
put("fuzz_crx", "acor_head", acor)
put("fuzz_crx", "acor_cut", acor[: len(acor) - 300])


if __name__ == "__main__":
    for t in sorted(p.name for p in corpus.iterdir()):
        print(t, len(list((corpus / t).iterdir())))
