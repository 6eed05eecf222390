"""Writing reference files in the format of tests/numeric/reference_matrices.h:
one column per line, "name rows 1" followed by the values at full precision."""
import os

import numpy as np


def line(name, values):
    values = np.atleast_1d(np.asarray(values, dtype=float))
    return "%s %d 1 %s\n" % (name, values.size, " ".join(repr(float(v)) for v in values))


def write_reference(file_name, lines):
    """Writes the lines to file_name in this folder."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, file_name), "w") as f:
        f.writelines(lines)
