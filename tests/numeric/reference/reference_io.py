"""The one format of the tests' reference files, read by
tests/support/reference_matrices.h: one matrix per line, "name rows cols"
followed by its values row by row at full precision. Names have no spaces; a
scalar is written as 1 x 1, a 1-D array as a column."""
import os

import numpy as np


def line(name, values):
    assert name and not any(c.isspace() for c in name), "reference names have no spaces: %r" % name
    m = np.asarray(values, dtype=float)
    if m.ndim < 2:
        m = m.reshape(-1, 1)
    assert m.ndim == 2, "%s has %d dimensions" % (name, m.ndim)
    return "%s %d %d %s\n" % (name, m.shape[0], m.shape[1], " ".join(repr(float(v)) for v in m.ravel()))


def write_reference(file_name, lines):
    """Writes the lines to file_name, relative to this folder unless absolute."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, file_name), "w") as f:
        f.writelines(lines)


def read_reference(file_name):
    """The matrices of a file in this format, by name, each as a 2-D float
    array; file_name is relative to this folder unless absolute."""
    here = os.path.dirname(os.path.abspath(__file__))
    matrices = {}
    with open(os.path.join(here, file_name)) as f:
        for text in f:
            fields = text.split()
            if len(fields) < 3:
                continue
            rows, cols = int(fields[1]), int(fields[2])
            values = np.array([float(v) for v in fields[3:3 + rows * cols]])
            assert values.size == rows * cols, "%s is short" % fields[0]
            matrices[fields[0]] = values.reshape(rows, cols)
    return matrices
