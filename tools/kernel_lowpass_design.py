#!/usr/bin/python3
"""Writes kernel_lowpass_design.tsv, the design table of the kernel low-pass
filter: 500 normalised cutoffs (cycles per sample) spaced logarithmically from
1e-4 to 0.49, each with the half-width in samples of the parabolic kernel that
gives it, B = m / (132 c) for the integer multiplier m tuned per row. Values
are rounded to nine significant digits.

Run from the project root:  python3 tools/kernel_lowpass_design.py
"""
import math
import os

MULTIPLIERS = """
73 74 76 77 78 80 81 83 84 85 87 88 63 64 65 66 67 68 69 71 72 73 74 76 77 78 80 81 82 84 85 87 88 90 91 93 68 69 70 71 72 74 75 76 77 79 80 82 83 84
86 87 89 70 71 73 74 75 77 78 79 81 82 83 85 86 72 73 74 76 77 78 79 81 82 84 85 73 75 76 77 78 80 81 83 84 74 75 77 78 79 81 82 83 75 76 77 79 80 81
83 75 77 78 79 81 82 76 77 78 80 81 75 76 78 79 80 75 77 78 79 81 76 77 79 80 76 77 78 80 81 77 78 80 76 77 79 80 77 78 80 77 78 79 76 78 79 76 78 79
77 78 79 77 78 80 78 79 77 78 80 78 79 78 79 77 79 77 79 77 79 77 79 77 79 78 79 78 79 78 77 79 78 79 78 78 79 78 78 79 78 78 77 79 78 78 78 79 79 78
78 78 77 79 79 78 78 78 78 78 78 78 78 78 78 78 78 79 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 77 78 78 78
78 78 78 78 78 78 77 78 78 78 77 78 78 77 78 78 78 78 77 78 78 77 77 77 77 77 77 77 77 77 77 77 77 78 77 77 77 77 77 77 77 77 77 77 77 77 77 77 77 77
77 77 77 77 76 77 76 77 77 77 76 77 76 77 76 77 76 77 76 77 76 76 77 76 77 76 76 75 76 76 75 76 76 75 76 76 75 76 76 75 75 76 75 75 76 76 75 75 76 74
75 75 76 74 74 75 75 73 74 74 75 75 73 74 74 75 75 73 73 74 74 75 72 73 73 74 74 75 72 72 72 73 73 74 71 71 71 72 72 73 73 74 70 70 71 71 72 72 73 73
69 69 69 70 70 70 71 71 72 72 67 67 68 68 68 69 69 69 70 70 71 71 64 65 65 65 66 66 66 67 67 68 68 68 69 69 70 61 61 61 61 62 62 62 63 63 63 64 64 64
65 65 65 66 66 67 67 68 68 53 53 53 54 54 54 55 55 55 56 56 56 56 57 57 57 57 58 58 58 58 59 59 59 59 60 60 60 60 61 61 61 62 62 63 63 63 64 64 65 65
"""


def main():
    multipliers = [int(v) for v in MULTIPLIERS.split()]
    assert len(multipliers) == 500
    step = (math.log10(0.49) + 4.0) / 499.0
    lines = []
    for i, m in enumerate(multipliers):
        cutoff = 10.0 ** (-4.0 + i * step)
        bandwidth = m / (132.0 * cutoff)
        lines.append("%.9g\t%.9g" % (cutoff, bandwidth))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "resources",
                       "kernel_lowpass_design.tsv")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
