#!/usr/bin/python3
"""Reference transition tables of sit-to-stand detection, computed with numpy
and scipy from the library's own vertical acceleration and still periods.

Reads "/SitToStand/aVertical" and "/SitToStand/StillPeriods" from a details
file of the five-times run (the "sit-to-stand" scenario, seed 1, with the
sensor noise of the tests: 0.05 m/s2 and 0.01 rad/s) and re-implements,
independently of the library, the drift removal between still periods, the
integration, the three filters (scipy's sosfiltfilt without padding), the
trend of both tests, the candidates with their displacements, the
displacement and duration filters, the narrowing to 5 % .. 95 % and the
overlap resolution. Writes the input and, for test types 0 (five times sit
to stand) and 1 (timed up and go), the candidate and final tables (start,
end, displacement per row) to transition_selection.txt.
Run: /usr/bin/python3 make_transition_selection.py DETAILS.h5
"""
import os
import sys

import h5py
import numpy as np
from scipy.signal import sosfiltfilt

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

FS = 128.0
LOWPASS = np.array([[0.003293699963212, 0.003293699963212, 0.0, 1.0, -0.9498332009584953, 0.0],
                    [1.0, -1.927873970598443, 1.0, 1.0, -1.9469497354948437, 0.9564206008849194]])
TREND_LOWPASS = np.array([
    [0.0002295518647076, 0.0002295518647076, 0.0, 1.0, -0.9962240029619958, 0.0],
    [1.0, -1.999700005446507, 1.0, 1.0, -1.9956496805150234, 0.9957071110454865],
    [1.0, -1.9998484862354167, 1.0000000000000002, 1.0, -1.9989240769517644, 0.9990203050287655]])
TREND_HIGHPASS = np.array([[0.99308535664895, -0.99308535664895, 0.0, 1.0, -0.995720844819872, 0.0],
                           [1.0, -2.0, 1.0, 1.0, -1.993067030535042, 0.993085356648995],
                           [1.0, -2.0, 1.0, 1.0, -1.997334820343923, 0.99735318569991]])


def remove_drift(a, periods):
    a = a.copy()
    n = len(a)
    for p, (f, l) in enumerate(periods):
        m = a[f:l].mean()
        a[f:l] -= m
        if p + 1 < len(periods):
            f2, l2 = periods[p + 1]
            m2 = a[f2:l2].mean()
            k = np.arange(l, f2)
            w = (k - l) / (f2 - l)
            a[l:f2] -= w * m2 + (1 - w) * m
        else:
            a[l:n] -= a[l:n].mean()
    return a


def velocities(a_vertical, periods, test_type):
    a = remove_drift(a_vertical, periods)
    v = np.concatenate([[0.0], np.cumsum((a[:-1] + a[1:]) / 2.0)]) / FS
    lp = sosfiltfilt(LOWPASS, v, padlen=0)
    trend = sosfiltfilt(TREND_LOWPASS, v, padlen=0) if test_type == 1 else lp - sosfiltfilt(TREND_HIGHPASS, lp, padlen=0)
    return v, trend, lp - trend


def candidates(v, v_vertical, trend, rising):
    w = v if rising else -v
    n = len(w)
    found = []
    i = 1
    while i < n - 1:
        if not (w[i - 1] < w[i] > w[i + 1]):
            i += 1
            continue
        thr = -0.2 * w[i]
        start = 0
        for j in range(i - 1, 0, -1):
            if not (w[j] > 0 or (w[j] < w[j + 1] and w[j] > thr)):
                start = j
                break
        end = n - 1
        for k in range(i + 1, n - 1):
            if not (w[k] > 0 or (w[k] < w[k - 1] and w[k] > thr)):
                end = k
                break
        if rising:
            disp = (v_vertical[start:end].sum() - (end - start) * (trend[start] + trend[end]) / 2) / FS
        else:
            disp = (v[start:end].sum() - (end - start) * (v[start] + v[end]) / 2) / FS
        found.append([start, end, disp])
        i = end + 1
    return found


def narrow(segments, v, rising, lo=0.05, hi=0.95):
    out = []
    for s0, e0, disp in segments:
        s, e = s0, e0
        if s0 < e0:
            x = v[s0:e0 + 1]
            ramp = np.linspace(x[0], x[-1], len(x))
            c = np.cumsum(x - ramp) / FS
            total = c[-1]
            before = (lambda y: y < lo * total) if rising else (lambda y: y > lo * total)
            after = (lambda y: y > hi * total) if rising else (lambda y: y < hi * total)
            while s < e0 and before(c[s - s0]):
                s += 1
            while e > s0 and after(c[e - s0]):
                e -= 1
        out.append([s, e, disp])
    return out


def resolve_overlaps(up, down, v):
    i = j = 0
    while i < len(up) and j < len(down):
        if up[i][0] < down[j][0]:
            if down[j][0] <= up[i][1]:
                k = next((m for m in range(down[j][0], up[i][1]) if not v[m] > 0), up[i][1])
                up[i][1] = k - 1
                down[j][0] = k + 1
            i += 1
        else:
            if up[i][0] <= down[j][1]:
                k = next((m for m in range(up[i][0], down[j][1]) if not v[m] < 0), down[j][1])
                down[j][1] = k - 1
                up[i][0] = k + 1
            j += 1
    return [s for s in up if s[1] > s[0]], [s for s in down if s[1] > s[0]]


def select(a_vertical, periods, test_type):
    v_vertical, trend, v = velocities(a_vertical, periods, test_type)
    up_all = candidates(v, v_vertical, trend, True)
    down_all = candidates(v, v_vertical, trend, False)
    up = narrow([s for s in up_all if s[2] >= 0.1], v, True)
    down = narrow([s for s in down_all if s[2] <= -0.1], v, False)
    up = [s for s in up if 0.3 <= (s[1] - s[0]) / FS <= 5.0]
    down = [s for s in down if 0.3 <= (s[1] - s[0]) / FS <= 5.0]
    up, down = resolve_overlaps(up, down, v)
    return up_all, down_all, up, down


def main():
    with h5py.File(sys.argv[1], "r") as f:
        a_vertical = np.asarray(f["/SitToStand/aVertical"][:], dtype=float).ravel()
        periods = np.asarray(f["/SitToStand/StillPeriods"][:], dtype=float).astype(int)
    lines = [line("aVertical", a_vertical), line("StillPeriods", periods)]
    for test_type in (0, 1):
        tables = select(a_vertical, [tuple(p) for p in periods], test_type)
        for name, table in zip(("AllUp", "AllDown", "ValidUp", "ValidDown"), tables):
            lines.append(line("%s%d" % (name, test_type), np.asarray(table, dtype=float).reshape(-1, 3)))
    write_reference(os.path.join(here, "transition_selection.txt"), lines)


if __name__ == "__main__":
    main()
