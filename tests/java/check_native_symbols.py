#!/usr/bin/env python3
"""Checks that a library exports exactly the native methods of algoJNI.

Usage: check_native_symbols.py <shared library> <header javac wrote for algoJNI>
The exported Java_com_qumo_algorithms_swig_algoJNI_* symbols must be those the
header declares, 170 of them; exit status 1 lists every difference.
"""

import re
import subprocess
import sys

PREFIX = "Java_com_qumo_algorithms_swig_algoJNI_"
EXPECTED_COUNT = 170


def main(library, header):
    with open(header, encoding="utf-8") as source:
        declared = set(re.findall(r"JNICALL\s+(" + PREFIX + r"\w+)", source.read()))
    listing = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True)
    # nm gives each name with the version of the library's interface
    # ("name@@QUMO_ALGORITHMS_0.1").
    names = (line.split()[-1].split("@")[0] for line in listing.stdout.splitlines() if line.split())
    exported = {name for name in names if name.startswith(PREFIX)}
    problems = [f"declared, not exported: {name}" for name in sorted(declared - exported)]
    problems += [f"exported, not declared: {name}" for name in sorted(exported - declared)]
    if len(declared) != EXPECTED_COUNT:
        problems.append(f"the header declares {len(declared)} natives, not {EXPECTED_COUNT}")
    for problem in problems:
        print(problem)
    print(f"{len(exported)} exported, {len(declared)} declared")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
