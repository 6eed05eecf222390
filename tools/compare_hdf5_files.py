#!/usr/bin/python3
"""Compares two HDF5 files item by item: the same groups and data sets at the
same paths, the same attributes on each, and equal contents (the same shape,
the same element type, equal values with NaN equal to NaN). The storage layout
(contiguous, chunked, compact) and the order of the bytes in the file are not
compared: two files that read the same are the same here.

Attributes whose name matches one of the --ignore patterns (regular
expressions, e.g. times of day or durations of a run) are compared for
presence only. With --tolerance T, floating-point values count as equal when
|a - b| <= T max(1, |b|), and the largest such difference is reported.

Run:  python3 tools/compare_hdf5_files.py before.h5 after.h5 [--ignore REGEX]... [--tolerance T]
Prints every difference and a summary; exits 1 when there is one.
"""
import argparse
import re
import sys

import h5py
import numpy as np


largest = {"difference": 0.0, "where": ""}


def equal_values(a, b, tolerance=0.0, where=""):
    a = np.asarray(a)
    b = np.asarray(b)
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    if a.dtype.kind == "f":
        if np.array_equal(a, b, equal_nan=True):
            return True
        if tolerance == 0.0 or not np.array_equal(np.isnan(a), np.isnan(b)):
            return False
        finite = ~np.isnan(b)
        scaled = np.abs(a[finite] - b[finite]) / np.maximum(1.0, np.abs(b[finite]))
        # Only differences the tolerance accepts: the others are reported as differences.
        within = scaled[scaled <= tolerance]
        if within.size and within.max() > largest["difference"]:
            largest.update(difference=float(within.max()), where=where)
        return bool(scaled.size == 0 or scaled.max() <= tolerance)
    if a.dtype.kind == "O":
        return all(x == y for x, y in zip(a.ravel(), b.ravel()))
    return bool(np.array_equal(a, b))


def describe(value):
    value = np.asarray(value)
    return f"{value.dtype} {value.shape}"


def items(f):
    found = {"/": f}

    def add(name, obj):
        found["/" + name] = obj  # returns None: the visit goes on

    f.visititems(add)
    return found


def compare(path_a, path_b, ignore, tolerance):
    differences = []
    counts = {"groups": 0, "data sets": 0, "attributes": 0}
    with h5py.File(path_a, "r") as fa, h5py.File(path_b, "r") as fb:
        ia, ib = items(fa), items(fb)
        for name in sorted(set(ia) - set(ib)):
            differences.append(f"only in {path_a}: {name}")
        for name in sorted(set(ib) - set(ia)):
            differences.append(f"only in {path_b}: {name}")
        for name in sorted(set(ia) & set(ib)):
            a, b = ia[name], ib[name]
            if isinstance(a, h5py.Dataset) != isinstance(b, h5py.Dataset):
                differences.append(f"{name}: a group in one file, a data set in the other")
                continue
            if isinstance(a, h5py.Dataset):
                counts["data sets"] += 1
                if a.dtype != b.dtype or a.shape != b.shape:
                    differences.append(f"{name}: {a.dtype} {a.shape} against {b.dtype} {b.shape}")
                elif not equal_values(a[()], b[()], tolerance, name):
                    differences.append(f"{name}: values differ")
            else:
                counts["groups"] += 1
            names_a, names_b = set(a.attrs.keys()), set(b.attrs.keys())
            for attribute in sorted(names_a ^ names_b):
                differences.append(f"{name}: attribute {attribute} only in one file")
            for attribute in sorted(names_a & names_b):
                counts["attributes"] += 1
                if any(re.search(pattern, attribute) for pattern in ignore):
                    continue
                va, vb = a.attrs[attribute], b.attrs[attribute]
                if not equal_values(va, vb, tolerance, f"{name}: {attribute}"):
                    differences.append(
                        f"{name}: attribute {attribute}: {va!r} ({describe(va)}) against {vb!r} ({describe(vb)})")
    return differences, counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("first")
    parser.add_argument("second")
    parser.add_argument("--ignore", action="append", default=[], help="attribute names compared for presence only")
    parser.add_argument("--tolerance", type=float, default=0.0, help="relative tolerance of floating-point values")
    args = parser.parse_args()
    differences, counts = compare(args.first, args.second, args.ignore, args.tolerance)
    for line in differences:
        print(line)
    summary = ", ".join(f"{n} {what}" for what, n in counts.items())
    print(f"{len(differences)} differences; compared {summary}")
    if largest["where"]:
        print(f"largest difference within the tolerance: {largest['difference']:.3g} at {largest['where']}")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
