#!/usr/bin/env python3
"""Checks that every file of library/ and apps/ includes only its own layer or lower ones.

Layers, lowest first:
  L0  foundation core (messages, logging, resources, build information, label map,
      local time, array memory, small templates) and the qumo::hdf access layer in recording/hdf_*
  L1  numeric/ (touches qumo::hdf only to write intermediate results to a details file)
  L2  the recording model (MonitorSet, loaders, locations) and the foundation units
      that take a unit or a MonitorSet
  L3  metrics/
  L4  the analysers, one line per area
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

LAYER_OF_PATH = [
    # L2 before the L0 folder pattern: foundation units taking a unit or a MonitorSet.
    ("library/foundation/analysis_setup.*", 2),
    ("library/foundation/epoch_days.*", 2),
    ("library/foundation/still_periods.*", 2),
    ("library/foundation/time_alignment.*", 2),
    ("library/foundation/time_statistics.*", 2),
    ("library/foundation/*", 0),
    ("library/recording/hdf_*", 0),
    ("library/numeric/*", 1),
    ("library/recording/*", 2),
    ("library/metrics/*", 3),
    ("library/orientation/*", 4),
    ("library/gait/*", 4),
    ("library/application/*", 4),
    ("library/ankle_gait/*", 4),
    ("library/turning/*", 4),
    ("library/balance/*", 4),
    ("library/transitions/*", 4),
    ("library/passive/*", 4),
    ("library/upper_limb/*", 4),
    ("library/realtime/*", 4),
    ("apps/*", 5),
]

CHECKED_FOLDERS = ("library", "apps")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cpp.in", ".h.in")
# Data files compiled in by the build, not code.
SKIPPED_FOLDERS = ("library/resources",)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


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
                    complaints.append(f"{path}:{number}: L{layer} file includes {match.group(2)} of L{target_layer}")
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
