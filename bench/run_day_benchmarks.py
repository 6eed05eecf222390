#!/usr/bin/env python3
"""Runs every day-long analysis benchmark on one core and prints one table.

Each analysis runs on the simulated days of 1, 4 and 24 hours (the activity
week also at 168 hours), written hour by hour once into one folder that all
benchmark processes share, before any clock starts. For each run the table
gives the CPU time of the process, the wall time, the growth of the peak
resident memory, the signals the analysis read and the ratio of the two;
under each analysis, the exponent of hours that fits its CPU time and its
peak memory (least squares on log-log).

    bench/run_day_benchmarks.py --build build --core 7
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

# (analysis, benchmark executable, filter of its runs)
ANALYSES = [
    ("opening a day (monitor set)", "bench_monitor_set_day", r"^MonitorSetOfADay/"),
    ("passive lumbar gait, detector A", "bench_lumbar_passive_day", r"^DetectorAAndContacts/"),
    ("passive lumbar gait, detector B", "bench_lumbar_passive_day", r"^DetectorBAndContacts/"),
    ("actigraphy, counts alone", "bench_actigraphy", r"^CountsOfAWristWeekAt30Hz/"),
    ("actigraphy, whole", "bench_actigraphy", r"^AnalyzeAWristWeekAt30Hz/[0-9]+/0/"),
    ("orientation tracker", "bench_orientation_track_day", r"^EstimateWithoutDetails/"),
    ("gait bouts, feet", "bench_gait_watch_day", r"^BoutsOfADay<qumo::GaitWatchFeet>/"),
    ("gait bouts, ankles", "bench_gait_watch_day", r"^BoutsOfADay<qumo::GaitWatchAnkles>/"),
    ("lumbar turns", "bench_turn_detection_day", r"^LumbarTurnsOfADay/"),
    ("heading-rate turns", "bench_turn_detection_day", r"^HeadingRateTurnsOfADay/"),
    ("tremor detection", "bench_tremor_detection_day", r"^TremorOfADay/[0-9]+/0/"),
    ("daily-life test class", "bench_analyze_passive_day", r"^RunAnalyzePassiveDay/"),
]

SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def run(executable, pattern, core, days):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = ["taskset", "-c", str(core), executable, "--benchmark_filter=" + pattern,
                   "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        environment = dict(os.environ, QUMO_BENCH_DAYS=days)
        subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return json.load(f)["benchmarks"]


def exponent(xs, ys):
    points = [(math.log(x), math.log(y)) for x, y in zip(xs, ys) if x > 0 and y > 0]
    if len(points) < 2:
        return float("nan")
    mx = sum(p[0] for p in points) / len(points)
    my = sum(p[1] for p in points) / len(points)
    sxx = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / sxx if sxx > 0 else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the build tree (default: build)")
    parser.add_argument("--core", type=int, default=7, help="the one core to run on (default: 7)")
    parser.add_argument("--days", help="folder for the simulated days, kept (default: a temporary one)")
    parser.add_argument("--only", action="append",
                        help="run only the analyses whose name holds this text (may be repeated)")
    args = parser.parse_args()

    days = args.days or tempfile.mkdtemp(prefix="qumo_days_")
    os.makedirs(days, exist_ok=True)
    load_before = os.getloadavg()
    rows = []
    for name, executable, pattern in ANALYSES:
        if args.only and not any(text in name for text in args.only):
            continue
        path = os.path.join(args.build, "bench", executable)
        print(f"running {name} ...", file=sys.stderr, flush=True)
        for result in run(path, pattern, args.core, days):
            unit = SECONDS[result["time_unit"]]
            rows.append({
                "analysis": name,
                "hours": result.get("hours", float("nan")),
                "cpu": result["cpu_time"] * unit,
                "wall": result["real_time"] * unit,
                "peak": result.get("peak_MiB", float("nan")),
                "signals": result.get("signals_MiB", float("nan")),
                "ratio": result.get("peak_per_signals", float("nan")),
            })
    load_after = os.getloadavg()

    header = f"{'analysis':34} {'hours':>6} {'CPU s':>9} {'wall s':>9} {'peak MiB':>10} {'signals MiB':>12} {'peak/signals':>13}"
    print(header)
    print("-" * len(header))
    for name in dict.fromkeys(r["analysis"] for r in rows):
        mine = [r for r in rows if r["analysis"] == name]
        for r in mine:
            print(f"{name:34} {r['hours']:6.0f} {r['cpu']:9.2f} {r['wall']:9.2f} {r['peak']:10.1f} "
                  f"{r['signals']:12.1f} {r['ratio']:13.2f}")
        hours = [r["hours"] for r in mine]
        print(f"{'':34} exponent of hours: CPU {exponent(hours, [r['cpu'] for r in mine]):.2f}, "
              f"peak {exponent(hours, [r['peak'] for r in mine]):.2f}")
    print(f"core {args.core}; load average {load_before[0]:.1f} before, {load_after[0]:.1f} after; days in {days}")


if __name__ == "__main__":
    main()
