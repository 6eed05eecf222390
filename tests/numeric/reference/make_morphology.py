#!/usr/bin/python3
"""Reference values of the running maximum/minimum, opening and closing.

Computed with scipy.ndimage on finite random signals. Windows shortened at
the ends equal scipy's 'nearest' mode (the edge sample is already in the
window). For even window lengths the running maximum covers one more sample
before i than after (scipy's maximum_filter), the running minimum one more
after (minimum_filter with origin -1), so the opening and closing are scipy's
grey opening and closing of the reversed signal, reversed back.

Writes morphology_reference.txt: one matrix per line, "name rows cols values".
Run with Debian's python: /usr/bin/python3 make_morphology.py
"""
import numpy as np
from scipy import ndimage as nd

from reference_io import line, write_reference


def main():
    rng = np.random.default_rng(20261214)
    out = []
    for n in (2, 7, 20, 41):
        x = np.round(rng.normal(size=n) * 10.0, 3)
        out.append(line("x_%d" % n, x))
        for w in (1, 2, 3, 4, 5, 8, 11):
            origin = -1 if w % 2 == 0 else 0
            dilate = nd.maximum_filter(x, size=w, mode="nearest")
            erode = nd.minimum_filter(x, size=w, mode="nearest", origin=origin)
            opening = nd.grey_opening(x[::-1], size=w, mode="nearest")[::-1]
            p = w // 2
            padded = np.concatenate([np.zeros(p), x, np.zeros(p)])
            closing = nd.grey_closing(padded[::-1], size=w, mode="nearest")[::-1][p:p + n]
            out.append(line("dilate_%d_%d" % (n, w), dilate))
            out.append(line("erode_%d_%d" % (n, w), erode))
            out.append(line("open_%d_%d" % (n, w), opening))
            out.append(line("close_%d_%d" % (n, w), closing))
    write_reference("morphology_reference.txt", out)


if __name__ == "__main__":
    main()
