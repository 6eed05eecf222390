#!/usr/bin/env python3
"""Checks that every file of library/ and apps/ includes only its own layer or lower ones.

Layers, lowest first (each folder is one layer):
  L0  foundation/ (messages, logging, resources, build information, label map,
      local time, array memory, small templates) and hdf/, the qumo::hdf access layer
  L1  numeric/ (touches qumo::hdf only to write intermediate results to a details file)
  L2  recording/: the recording model (MonitorSet, loaders, locations) and the units
      that take a unit or a MonitorSet (epoch days, still periods, clock alignment,
      time statistics, analysis set-up)
  L3  metrics/
  L4  the analysers, in three sub-layers:
      L4a orientation/ (orientation filters and joint kinematics, used by every analyser)
      L4b the analyser areas, one line each; an area includes another L4b area only
          where ANALYSER_AREA_PAIRS lists the pair
      L4c application/run/ (what runs a program and keeps its files: the run's
          files and folders, stop signals, standard error, the input check)
      L4d application/ (the test classes, which chain the analysers)
  L5  the programs in apps/ and the Java binding

A file's layer is the first pattern below that matches its path (relative to the
project root). A file under library/ or apps/ that no pattern matches is an error too,
so a new area gets its line here before its first file builds.

Usage: check_layers.py [project root]; exit status 1 lists every offending include.
"""

import fnmatch
import os
import re
import sys

# Layers are ranks; NAMES gives each rank the name the complaints use.
L0, L1, L2, L3, L4A, L4B, L4C, L4D, L5 = range(9)
NAMES = {L0: "L0", L1: "L1", L2: "L2", L3: "L3", L4A: "L4a", L4B: "L4b", L4C: "L4c", L4D: "L4d", L5: "L5"}

LAYER_OF_PATH = [
    ("library/foundation/*", L0),
    ("library/hdf/*", L0),
    ("library/numeric/*", L1),
    ("library/recording/*", L2),
    ("library/metrics/*", L3),
    ("library/orientation/*", L4A),
    ("library/gait/*", L4B),
    ("library/ankle_gait/*", L4B),
    ("library/turning/*", L4B),
    ("library/balance/*", L4B),
    ("library/transitions/*", L4B),
    ("library/passive/*", L4B),
    ("library/upper_limb/*", L4B),
    ("library/realtime/*", L4B),
    ("library/application/run/*", L4C),
    ("library/application/*", L4D),
    ("apps/*", L5),
    ("library/java/*", L5),
]

# (including area, included area) of the L4b areas that may meet: the daily-life
# gait bouts run the foot gait pipeline, the head-movement test reuses the lumbar turns.
ANALYSER_AREA_PAIRS = {
    ("ankle_gait", "gait"),
    ("balance", "turning"),
}

CHECKED_FOLDERS = ("library", "apps")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cpp.in", ".h.in")
# Data files compiled in by the build, not code.
SKIPPED_FOLDERS = ("library/resources",)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def area_of(path):
    """The folder below library/ that holds a file, e.g. "gait"."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "library" else None


def layer_of(path):
    for pattern, layer in LAYER_OF_PATH:
        if fnmatch.fnmatchcase(path, pattern):
            return layer
    return None


def source_files(root):
    for folder in CHECKED_FOLDERS:
        for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            relative_directory = os.path.relpath(directory, root).replace(os.sep, "/")
            if relative_directory.startswith(SKIPPED_FOLDERS):
                continue
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield f"{relative_directory}/{name}"


def resolve(root, including_file, delimiter, included):
    """The project path of an included file, or None for a system or third-party header."""
    candidates = [f"library/{included}"]
    if delimiter == '"':
        candidates.insert(0, os.path.normpath(os.path.join(os.path.dirname(including_file), included)))
    for candidate in candidates:
        candidate = candidate.replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root):
    """The list of complaints, one line each; empty when the order holds."""
    complaints = []
    for path in source_files(root):
        layer = layer_of(path)
        if layer is None:
            complaints.append(f"{path}: no layer for this file; add its folder to LAYER_OF_PATH in {__file__}")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as source:
            for number, line in enumerate(source, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1), match.group(2))
                if target is None:
                    continue
                target_layer = layer_of(target)
                if target_layer is None:
                    complaints.append(f"{path}:{number}: includes {match.group(2)}, which has no layer")
                elif target_layer > layer:
                    complaints.append(
                        f"{path}:{number}: {NAMES[layer]} file includes {match.group(2)} of {NAMES[target_layer]}")
                elif layer == target_layer == L4B and area_of(path) != area_of(target) and \
                        (area_of(path), area_of(target)) not in ANALYSER_AREA_PAIRS:
                    complaints.append(
                        f"{path}:{number}: {area_of(path)}/ includes {match.group(2)} of {area_of(target)}/, "
                        f"a pair that ANALYSER_AREA_PAIRS does not list")
    return complaints


def main(arguments):
    root = arguments[1] if len(arguments) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    complaints = check(os.path.abspath(root))
    for complaint in complaints:
        print(complaint, file=sys.stderr)
    if complaints:
        print(f"Layer check failed: {len(complaints)} include(s) break the layer order.", file=sys.stderr)
        return 1
    print("Layer check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
