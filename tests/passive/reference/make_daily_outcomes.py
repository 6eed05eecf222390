#!/usr/bin/python3
"""Reference daily mobility outcomes (codes 403 to 428) of the passive lumbar
analyser, from a numpy re-implementation, on 200 random walking bouts and 60
turns over three days of a 10 min, 128 Hz recording in Berlin (UTC + 1 h in
January) whose day rows the test sets: samples 0-19999, 20000-49999 and
50000-76799.

The bouts have durations of 2 to 100 s (some exactly 10, 30 or 60 s; the
first day's six all under 10 s), starts from 20 s before the first day's
first sample to 20 s after the last day's last (some between two days'
samples), per-second cadences (steps/min) and stride lengths (m) of random,
often different lengths, with NaN here and there (every cadence of some
bouts), and 0 to 150 initial contacts. A bout or turn belongs to the day whose first sample is the last at
or before its start sample (the first day for earlier starts).

Writes daily_outcomes.txt: the bouts (spans, concatenated per-second values
with their counts, contact counts), the turn starts, and per period the
values and flags of the 26 codes (rows 403..428, one column per row of the
period), the epoch days of the rows and the middle sample of each day.

Run: /usr/bin/python3 tests/passive/reference/make_daily_outcomes.py
"""

import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

RATE = 128.0
SAMPLES = 600 * 128
DAYS = np.array([[0, 19999], [20000, 49999], [50000, SAMPLES - 1]])
# 2020-01-02 10:00:00 UTC as an epoch day; Berlin is one hour ahead.
UTC_START = 18263.0 + 10.0 / 24.0
LOCAL_OFFSET = 1.0 / 24.0
CODES = list(range(403, 429))


def random_bouts(rng, count):
    bouts = []
    for k in range(count):
        if k < 6:
            # The first day holds only bouts under 10 s.
            start = rng.uniform(-20.0, 140.0)
            duration = rng.uniform(2.0, 9.5)
        else:
            start = rng.uniform(160.0, 620.0)
            if k % 25 == 3:
                # Between the last sample of the second day and the first of the third.
                start = (DAYS[2, 0] - rng.uniform(0.1, 0.9)) / RATE
            duration = rng.choice([10.0, 30.0, 60.0]) if k % 9 == 0 else rng.uniform(2.0, 100.0)
        seconds = int(rng.integers(0, int(duration) + 2))
        lengths = seconds if rng.random() < 0.7 else int(rng.integers(0, int(duration) + 2))
        cadence = rng.uniform(60.0, 130.0, seconds)
        length = rng.uniform(0.3, 1.8, lengths)
        cadence[rng.random(seconds) < 0.08] = np.nan
        if k % 40 == 1:
            cadence[:] = np.nan
        length[rng.random(lengths) < 0.08] = np.nan
        bouts.append({
            "start": start,
            "end": start + duration,
            "cadence": cadence,
            "length": length,
            "contacts": int(rng.integers(0, 151)),
        })
    bouts.sort(key=lambda b: b["start"])
    return bouts


def day_of(start_sample):
    day = 0
    while day + 1 < len(DAYS) and DAYS[day + 1, 0] <= start_sample:
        day += 1
    return day


def nanmean(x):
    x = np.asarray(x, dtype=float)
    x = x[~np.isnan(x)]
    return float(np.mean(x)) if x.size else math.nan


def nanstd(x):
    x = np.asarray(x, dtype=float)
    x = x[~np.isnan(x)]
    return float(np.std(x, ddof=1)) if x.size >= 2 else math.nan


def cov(x):
    return nanstd(x) / nanmean(x)


def p90(x):
    x = np.sort(np.asarray(x, dtype=float)[np.isfinite(x)])
    if x.size == 0:
        return math.nan
    # Halves rounded up, not numpy's half-to-even.
    return float(x[int(math.floor((x.size - 1) * 0.9 + 0.5))])


def median(x):
    x = np.asarray(x, dtype=float)
    x = x[np.isfinite(x)]
    return float(np.median(x)) if x.size else math.nan


def series(bouts, keep):
    chosen = [b for b in bouts if keep(b["end"] - b["start"])]
    c = np.concatenate([b["cadence"] for b in chosen]) if chosen else np.zeros(0)
    l = np.concatenate([b["length"] for b in chosen]) if chosen else np.zeros(0)
    speeds = []
    for b in chosen:
        m = min(b["cadence"].size, b["length"].size)
        speeds.extend(b["cadence"][:m] * b["length"][:m] / 120.0)
    return c, l, np.array(speeds)


def outcomes(bouts, turns):
    v = {code: math.nan for code in CODES}
    n = len(bouts)
    t = np.array([b["end"] - b["start"] for b in bouts])
    v[405] = float(turns)
    v[406] = float(n)
    v[416] = float(np.sum(t >= 10.0))
    v[418] = float(np.sum((t >= 10.0) & (t <= 30.0)))
    v[419] = float(np.sum(t >= 30.0))
    v[428] = float(np.sum(t >= 60.0))
    if n == 0:
        return v
    v[403] = float(np.sum(t)) / 3600.0
    v[404] = float(sum(b["contacts"] for b in bouts))
    v[407] = median(t)
    if n > 1:
        v[408] = p90(t)
        v[409] = cov(t)
    c, _, _ = series(bouts, lambda d: True)
    _, l1030, s1030 = series(bouts, lambda d: 10.0 <= d <= 30.0)
    _, _, s10 = series(bouts, lambda d: d >= 10.0)
    c30, l30, s30 = series(bouts, lambda d: d >= 30.0)
    v[410] = nanmean(c)
    v[411] = nanmean(120.0 / c)
    if c.size > 1:
        v[412] = cov(c)
        v[413] = cov(60.0 / c)
    v[422] = nanmean(c30)
    v[423] = nanmean(120.0 / c30)
    if c30.size:
        v[425] = p90(c30)
    if s1030.size:
        v[414] = nanmean(s1030)
    if s10.size:
        v[417] = p90(s10)
    if s30.size:
        v[420] = nanmean(s30)
        v[424] = p90(s30)
    if s30.size > 1:
        v[426] = cov(s30)
    if l1030.size:
        v[415] = nanmean(l1030 * 100.0)
    if l30.size:
        v[421] = nanmean(l30 * 100.0)
    if l30.size > 1:
        v[427] = cov(l30)
    return v


def table(rows):
    values = np.array([[row[code] for row in rows] for code in CODES])
    flags = (~np.isfinite(values)).astype(float)
    return values, flags


def main():
    rng = np.random.default_rng(20261215)
    bouts = random_bouts(rng, 200)
    turn_starts = np.sort(rng.uniform(-10.0, 610.0, 60))

    recording = [outcomes(bouts, turn_starts.size)]
    members = [[] for _ in DAYS]
    turn_counts = [0 for _ in DAYS]
    for b in bouts:
        members[day_of(b["start"] * RATE)].append(b)
    for s in turn_starts:
        turn_counts[day_of(s * RATE)] += 1
    daily = [outcomes(members[d], turn_counts[d]) for d in range(len(DAYS))]

    lines = [
        line("day_intervals", DAYS),
        line("spans", [[b["start"], b["end"]] for b in bouts]),
        line("cadence_counts", [b["cadence"].size for b in bouts]),
        line("cadence_values", np.concatenate([b["cadence"] for b in bouts])),
        line("length_counts", [b["length"].size for b in bouts]),
        line("length_values", np.concatenate([b["length"] for b in bouts])),
        line("contact_counts", [b["contacts"] for b in bouts]),
        line("turn_starts", turn_starts),
    ]
    for name, rows in (("recording", recording), ("daily", daily)):
        values, flags = table(rows)
        lines += [line(name + "_values", values), line(name + "_flags", flags)]
    middles = DAYS.mean(axis=1)
    lines += [
        line("recording_epoch_day", [UTC_START]),
        line("daily_epoch_days", UTC_START + LOCAL_OFFSET + middles / RATE / 86400.0),
        line("daily_middles", middles),
        line("daily_bouts", [len(m) for m in members]),
    ]
    write_reference(os.path.join(HERE, "daily_outcomes.txt"), lines)


if __name__ == "__main__":
    main()
