#!/usr/bin/python3
"""Reference results of the actigraphy stages after the counts, re-implemented
in numpy from their definitions: wear time (Choi), sleep (Cole-Kripke scores,
Webster's rescoring, periods), steps, local days and hours, and every daily,
hourly and sleep metric with the sleep-onset event.

Input: actigraphy_stage_inputs.txt, the library's own counts and time bases
for the left wrist of the "activity-day" schedule at 30 Hz (minute and
5-second counts, the minute epoch days and seconds in full, the 5-second and
1-second epoch days as first value and step, the first hour's 1-second
counts) and the schedule itself, from which the 30 Hz raw signal is rebuilt
for the steps and for the count chain of make_actigraphy_counts.py, whose
1-second counts must equal the library's but for floor flips in at most
0.1 % of seconds. The test
ActigraphyStagesReference writes it when QUMO_WRITE_ACTIGRAPHY_STAGE_INPUTS
names a file:

  QUMO_WRITE_ACTIGRAPHY_STAGE_INPUTS=$PWD/tests/passive/reference/actigraphy_stage_inputs.txt \\
      build/tests/tests_passive --gtest_filter='ActigraphyStagesReference.*'
  /usr/bin/python3 tests/passive/reference/make_actigraphy_stages.py

Output: actigraphy_stages.txt. The zone rule is Europe/Berlin's: UTC+1, and
UTC+2 from 01:00 UTC on the last Sunday of March to 01:00 UTC on the last
Sunday of October.
"""

import calendar
import datetime
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, read_reference, write_reference  # noqa: E402
from make_actigraphy_counts import count_chain  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS_PER_DAY = 86400.0
WRITER_GRAVITY = 9.806  # m/s2 per g of the test generator
STEP_GRAVITY = 9.8066  # m/s2 per g of the step detector


# ---------------------------------------------------------------- local time

def last_sunday(year, month):
    day = calendar.monthrange(year, month)[1]
    while datetime.date(year, month, day).weekday() != 6:
        day -= 1
    return calendar.timegm((year, month, day, 1, 0, 0))


def berlin_offset(whole_seconds):
    year = datetime.datetime.utcfromtimestamp(whole_seconds).year
    summer = last_sunday(year, 3) <= whole_seconds < last_sunday(year, 10)
    return 7200 if summer else 3600


def local_days(epoch_days):
    """Whole seconds shifted by the zone's offset, the fraction carried."""
    out = np.empty(len(epoch_days))
    for i, e in enumerate(epoch_days):
        seconds = e * SECONDS_PER_DAY
        whole = math.trunc(seconds)
        fraction = (seconds - whole) / SECONDS_PER_DAY
        microseconds = float((whole + berlin_offset(whole)) * 1000000)
        out[i] = microseconds / 86400000000.0 + fraction
    return out


# ---------------------------------------------------------------- wear time

def wear_time(cpm):
    m = cpm.shape[0]
    wear = np.zeros((m, 3))
    for a in range(3):
        c = cpm[:, a].copy()
        for k in range(m):
            if not c[k] > 0:
                continue
            e = k + 1 if k + 1 < m and c[k + 1] != 0 else k
            before = k == 0 or np.all(c[max(0, k - 30):k] == 0)
            after = True if e + 1 >= m - 1 else np.all(c[e + 1:min(m - 1, e + 30) + 1] == 0)
            if before and after:
                c[k:e + 1] = 0
        for k in range(m):
            lo = max(0, k - 90)
            d = lo
            for j in range(k, lo - 1, -1):
                if c[j] != 0:
                    d = j + 1
                    break
            hi = min(m - 1, k + 90)
            f = hi
            for j in range(k, hi + 1):
                if c[j] != 0:
                    f = j - 1
                    break
            wear[k, a] = 1.0 if f - d < 90 else 0.0
    return wear


# ---------------------------------------------------------------- sleep

WEIGHTS = np.array([106.0, 54.0, 58.0, 76.0, 230.0, 74.0, 67.0]) * 0.001


def all_set(v, first, last):
    return bool(np.all(v[first:last + 1] == 1))


def sleep_flags(cpm):
    m = cpm.shape[0]
    clamped = np.clip(cpm / 100.0, 0.0, 300.0)
    score = np.zeros((m, 3))
    for i in range(4, m - 2):
        score[i, :] = WEIGHTS @ clamped[i - 4:i + 3, :]
    asleep = (score < 1).astype(int)
    awake = (score >= 1).astype(int)
    detected = asleep.copy()
    for a in range(3):
        A, W, s = asleep[:, a], awake[:, a], detected[:, a]

        def clear(first, last):
            s[first:min(last, m - 1) + 1] = 0

        for p in range(m):
            if p >= 4 and all_set(W, p - 4, p - 1):
                clear(p, p)
            if p >= 10 and all_set(W, p - 10, p - 1):
                clear(p, p + 2)
            if p >= 15 and all_set(W, p - 15, p - 1):
                clear(p, p + 3)
            for longest, run in ((6, 10), (10, 20)):
                if m >= run and p + run <= m - 1:
                    for w in range(max(run - 1, p - longest), p):
                        if all_set(W, w - run + 1, w) and all_set(A, w + 1, p) and all_set(W, p + 1, p + run):
                            clear(w + 1, p)
    return detected


def sleep_periods(flags):
    m = flags.size
    rows = []
    if m < 160:
        return rows
    awake = 1 - flags
    i = 4
    while True:
        onset = next((k for k in range(i, m - 9) if all_set(flags, k - 4, k)), None)
        if onset is None:
            break
        end = next((j for j in range(max(onset, 10), m - 9) if all_set(awake, j, j + 9)), None)
        if end is None:
            break
        if 160 <= end - onset <= 1440:
            rows.append((onset, end))
        if end + 1 < m - 9:
            i = end + 1
        else:
            break
    return rows


# ---------------------------------------------------------------- steps

def raw_signal(inputs):
    rate = float(inputs["sampleRate"][0, 0])
    duration = float(inputs["duration"][0, 0])
    n = int(round(duration * rate))
    gravity = inputs["gravity"][:, 0]
    g = np.tile(gravity, (n, 1)).astype(float)

    def sample_at(seconds):
        return int(max(0.0, math.ceil(seconds * rate - 1e-9)))

    for start, length, axis, amplitude, frequency in inputs.get("blocks", np.zeros((0, 5))):
        for k in range(sample_at(start), min(n, sample_at(start + length))):
            t = k / rate - start
            g[k, int(axis)] += amplitude * math.sin(2.0 * math.pi * frequency * t)
    direction = gravity / np.linalg.norm(gravity)
    for start, pulses in inputs.get("steps", np.zeros((0, 2))):
        for pulse in range(int(pulses)):
            height = 0.5 * (1.0 + (0.1 if pulse % 2 == 0 else -0.1))
            pulse_start = start + 0.5 * pulse
            for k in range(sample_at(pulse_start), min(n, sample_at(pulse_start + 0.25))):
                t = k / rate - pulse_start
                g[k, :] += height * math.sin(math.pi * t / 0.25) * direction
    return g * WRITER_GRAVITY


def detect_steps(acc):
    a = np.sqrt(acc[:, 0] ** 2 + acc[:, 1] ** 2 + acc[:, 2] ** 2) / STEP_GRAVITY
    r = a.size
    p = []
    for i in np.nonzero(a > 1.2)[0]:
        if 1 <= i <= r - 2:
            window = np.concatenate((a[max(0, i - 4):i], a[i + 1:min(r - 1, i + 4) + 1]))
            if np.all(a[i] > window):
                p.append(int(i))
    d = np.diff(p)
    p = [p[k] for k in range(len(d)) if 10 < d[k] < 30]
    if len(p) < 3:
        return []
    p = [p[k] for k in range(len(p) - 2) if -abs(a[p[k]] - a[p[k + 2]]) > -0.5]
    m = len(p)
    steps = []
    if m >= 5:
        for i in range(3, m - 1):
            if all(np.var(a[p[k]:p[k + 1] + 1], ddof=1) > 0.001 if p[k + 1] > p[k] else False
                   for k in range(i - 3, i + 1)):
                steps.append(p[i])
    return steps


# ---------------------------------------------------------------- days and hours

def first_at_or_after(e, value):
    found = np.nonzero(e >= value)[0]
    assert found.size, "no epoch at or after %r" % value
    return int(found[0])


def last_before(e, value):
    found = np.nonzero(e < value)[0]
    assert found.size, "no epoch before %r" % value
    return int(found[-1])


def day_rows(e):
    local = local_days(e)
    return [(first_at_or_after(local, d), last_before(local, d + 1)) for d in np.unique(np.floor(local))]


def hour_rows(days, e, step):
    rows = []
    for f, l in days:
        e0, e1 = e[f], e[l]
        loc = local_days([e0])[0]
        h = e0 - (loc - math.floor(24 * loc) / 24)
        while h < e1:
            h_end = h + 1.0 / 24.0
            limit = min(h_end, e1 + step)
            rows.append((first_at_or_after(e, h), last_before(e, limit)))
            h = h_end
    return rows


# ---------------------------------------------------------------- metrics

def round_half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


# Cut-point sets: (series, [(day code, hour code, rule)]).
def between(lo, hi):
    return lambda v: (v >= lo) & (v <= hi)


def above(lo):
    return lambda v: v > lo


def at_least(lo):
    return lambda v: v >= lo


FREEDSON_ADULT = [(289, 361, between(0, 99)), (290, 362, between(100, 1951)), (291, 363, between(1952, 5724)),
                  (292, 364, between(5725, 9498)), (293, 365, at_least(9499)), (294, 366, at_least(1952))]
FREEDSON_VM3 = [(295, 367, between(0, 2690)), (296, 368, lambda v: (v > 2690) & (v <= 6166)),
                (297, 369, lambda v: (v > 6166) & (v <= 9642)), (298, 370, above(9642)), (299, 371, above(2690))]
FREEDSON_CHILDREN = [(300, 375, between(0, 149)), (301, 376, between(150, 499)), (302, 377, between(500, 3999)),
                     (303, 378, between(4000, 7599)), (304, 379, at_least(7600)), (305, 380, at_least(500))]
PUYAU = [(306, 381, between(0, 799)), (307, 382, between(800, 3199)), (308, 383, between(3200, 8199)),
         (309, 384, at_least(8200)), (310, 385, at_least(3200))]
MATTOCKS = [(315, 386, between(0, 100)), (316, 387, between(101, 3580)), (317, 388, between(3581, 6129)),
            (318, 389, at_least(6130)), (319, 390, at_least(3581))]
EVENSON = [(320, 391, between(0, 100)), (321, 392, between(101, 2295)), (322, 393, between(2296, 4011)),
           (323, 394, at_least(4012)), (324, 395, at_least(2296))]
KIM_WRIST = 3958.3
KIM = [(325, 396, between(0, KIM_WRIST)), (326, 397, above(KIM_WRIST))]
CROUTER = [(327, 398, between(0, 100)), (328, 399, lambda v: (v > 100) & (v <= 609)),
           (329, 400, lambda v: (v > 609) & (v <= 1809)), (330, 401, above(1809)), (331, 402, above(609))]


def interval_metrics(minute_rows, five_rows, second_rows, cpm, wear, steps, x, vm, vm5, daily):
    values = {}
    pick = 0 if daily else 1

    def put(codes, rule_values):
        values[codes[pick]] = np.array(rule_values, dtype=float)

    put((278, 357), [round_half_away(np.sum(cpm[a:b + 1, 0])) for a, b in minute_rows])
    put((279, 358), [round_half_away(np.sum(cpm[a:b + 1, 1])) for a, b in minute_rows])
    put((280, 359), [round_half_away(np.sum(cpm[a:b + 1, 2])) for a, b in minute_rows])
    put((281, 360), [round_half_away(np.sum(vm[a:b + 1])) for a, b in minute_rows])
    put((354, 372), [np.sum(wear[a:b + 1, 1]) for a, b in minute_rows])
    put((355, 373), [(b - a + 1) - np.sum(wear[a:b + 1, 1]) for a, b in minute_rows])
    steps = np.asarray(steps, dtype=np.int64)
    put((356, 374), [np.count_nonzero((steps >= 30 * second_rows[i][0]) & (steps < 30 * (second_rows[i][1] + 1)))
                     for i in range(len(minute_rows))])
    for table, series in ((FREEDSON_ADULT, x), (FREEDSON_VM3, vm), (FREEDSON_CHILDREN, x), (PUYAU, x),
                          (MATTOCKS, x), (EVENSON, x), (KIM, vm)):
        for day_code, hour_code, rule in table:
            put((day_code, hour_code), [np.count_nonzero(rule(series[a:b + 1])) for a, b in minute_rows])
    for day_code, hour_code, rule in CROUTER:
        put((day_code, hour_code), [np.count_nonzero(rule(vm5[five_rows[i][0]:five_rows[i][1] + 1])) / 12.0
                                    for i in range(len(minute_rows))])
    return values


def sleep_metrics(periods, flags, cpm, epoch_days_minute, seconds_minute):
    values = {code: [] for code in range(282, 289)}
    for s, e in periods:
        x = flags[s:e + 1, 0]
        j = next((k for k in range(s, e + 1) if flags[k, 0] == 1), e)
        local = local_days([epoch_days_minute[j]])[0]
        values[282].append((local - math.floor(local)) * 24)
        values[283].append(float(np.count_nonzero(x == 1)))
        values[284].append(float(np.count_nonzero(x == 0)))
        episodes = []
        awake_since = None
        for k in range(s, e + 1):
            flag = flags[k, 0]
            if awake_since is None:
                if flag == 0:
                    awake_since = k
            elif flag == 1 or k == e:
                episodes.append(k - awake_since)
                awake_since = None
        values[285].append(float(len(episodes)))
        values[286].append(float(np.mean(episodes)) if episodes else 0.0)
        values[287].append(float(np.sum(cpm[s:e + 1, 0])))
        values[288].append(values[283][-1] * 100 / (e - s + 1))
    return values


def main():
    inputs = read_reference(os.path.join(HERE, "actigraphy_stage_inputs.txt"))
    cpm = inputs["countsPerMinute"]
    cp5 = inputs["countsPer5s"]
    epoch_days_minute = inputs["epochDaysCountsPerMinute"][:, 0]
    seconds_minute = inputs["secondsCountsPerMinute"][:, 0]
    first5, step5, n5 = inputs["epochDays5s"][:, 0]
    first1, step1, n1 = inputs["epochDays1s"][:, 0]
    epoch_days_5s = first5 + np.arange(int(n5)) * step5
    epoch_days_1s = first1 + np.arange(int(n1)) * step1

    # The count chain on the rebuilt raw signal in g: the library's 1-second
    # counts of the first hour, a floor flip allowed in 0.1 % of seconds.
    raw = raw_signal(inputs)
    library_counts = inputs["countsFirstHour"]
    seconds = library_counts.shape[0]
    counts = np.column_stack([count_chain(raw[:, a] / STEP_GRAVITY)[:seconds] for a in range(3)])
    apart = np.count_nonzero(counts != library_counts)
    print("1-second counts apart: %d of %d" % (apart, counts.size))
    assert apart <= 0.001 * counts.size, apart

    wear = wear_time(cpm)
    flags = sleep_flags(cpm)
    periods = sleep_periods(flags[:, 0])
    steps = detect_steps(raw)

    days = {"1s": day_rows(epoch_days_1s), "Minute": day_rows(epoch_days_minute), "5s": day_rows(epoch_days_5s)}
    hours = {"1s": hour_rows(days["1s"], epoch_days_1s, 1.0 / SECONDS_PER_DAY),
             "Minute": hour_rows(days["Minute"], epoch_days_minute, 1.0 / 1440.0),
             "5s": hour_rows(days["5s"], epoch_days_5s, 5.0 / SECONDS_PER_DAY)}

    x = round_half_away(cpm[:, 0])
    vm = round_half_away(np.sqrt(cpm[:, 0] ** 2 + cpm[:, 1] ** 2 + cpm[:, 2] ** 2))
    vm5 = round_half_away(np.sqrt(cp5[:, 0] ** 2 + cp5[:, 1] ** 2 + cp5[:, 2] ** 2))
    metrics = interval_metrics(days["Minute"], days["5s"], days["1s"], cpm, wear, steps, x, vm, vm5, True)
    metrics.update(interval_metrics(hours["Minute"], hours["5s"], hours["1s"], cpm, wear, steps, x, vm, vm5, False))
    metrics.update(sleep_metrics(periods, flags, cpm, epoch_days_minute, seconds_minute))

    def times(rows, series):
        return [(series[a] + series[b]) * 0.5 for a, b in rows]

    out = [
        line("weartime", wear),
        line("sleepDetected", flags),
        line("sleepIntervals", np.array(periods, dtype=float).reshape(-1, 2)),
        line("iSteps", steps),
        line("iDayIntervals", np.array(days["1s"], dtype=float)),
        line("iDayIntervalsMinute", np.array(days["Minute"], dtype=float)),
        line("iDayIntervals5s", np.array(days["5s"], dtype=float)),
        line("iHourIntervals", np.array(hours["1s"], dtype=float)),
        line("iHourIntervalsMinute", np.array(hours["Minute"], dtype=float)),
        line("iHourIntervals5s", np.array(hours["5s"], dtype=float)),
        line("dayEpochDays", times(days["Minute"], epoch_days_minute)),
        line("daySeconds", times(days["Minute"], seconds_minute)),
        line("hourEpochDays", times(hours["Minute"], epoch_days_minute)),
        line("hourSeconds", times(hours["Minute"], seconds_minute)),
        line("sleepEpochDays", times(periods, epoch_days_minute)),
        line("sleepSeconds", times(periods, seconds_minute)),
        line("onsetStarts", [seconds_minute[s] for s, _ in periods]),
        line("onsetDurations", [seconds_minute[e] - seconds_minute[s] for s, e in periods]),
    ]
    for code in sorted(metrics):
        out.append(line("metric%d" % code, metrics[code]))
    write_reference(os.path.join(HERE, "actigraphy_stages.txt"), out)


if __name__ == "__main__":
    main()
