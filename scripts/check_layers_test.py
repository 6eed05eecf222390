#!/usr/bin/env python3
"""Tests of check_layers.py on small throw-away project trees."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def check_tree(self, files):
        """Writes {path: text} under a fresh root and returns the complaints."""
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as out:
                    out.write(text)
            return check_layers.check(root)

    def test_layer_of_path(self):
        cases = [
            ("library/foundation/message.h", 0),
            ("library/foundation/build_info.cpp.in", 0),
            ("library/hdf/hdf_file.cpp", 0),
            ("library/numeric/resample.cpp", 1),
            ("library/recording/still_periods.h", 2),
            ("library/recording/time_statistics.cpp", 2),
            ("library/recording/monitor_set.h", 2),
            ("library/metrics/metric.h", 3),
            ("library/orientation/orientation_track.h", 4),
            ("library/gait/gait.h", 5),
            ("library/realtime/engine.cpp", 5),
            ("library/application/run/run_files.h", 6),
            ("library/application/test_frame.h", 7),
            ("apps/SiteCheck.cpp", 8),
            ("library/newarea/thing.h", None),
        ]
        for path, layer in cases:
            with self.subTest(path=path):
                self.assertEqual(check_layers.layer_of(path), layer)

    def test_own_and_lower_layers_pass(self):
        complaints = self.check_tree({
            "library/foundation/message.h": "#pragma once\n",
            "library/hdf/hdf_file.h": '#include "foundation/message.h"\n',
            "library/numeric/resample.cpp": '#include "hdf/hdf_file.h"\n#include <armadillo>\n',
            "library/recording/monitor_set.h": '#include "numeric/resample.h"\n',
            "library/metrics/metric.cpp": '#  include "recording/monitor_set.h"\n',
            "apps/Report.cpp": '#include "metrics/metric.cpp"\n#include "easylogging++.h"\n',
        })
        self.assertEqual(complaints, [])

    def test_higher_include_names_file_line_and_include(self):
        complaints = self.check_tree({
            "library/foundation/label_map.cpp": '#include <map>\n\n#include "recording/monitor.h"\n',
            "library/recording/monitor.h": "#pragma once\n",
        })
        self.assertEqual(complaints, ["library/foundation/label_map.cpp:3: L0 file includes recording/monitor.h of L2"])

    def test_include_relative_to_the_file_is_resolved(self):
        complaints = self.check_tree({
            "library/numeric/peaks.cpp": '#include "../metrics/metric.h"\n',
            "library/metrics/metric.h": "#pragma once\n",
        })
        self.assertEqual(complaints, ["library/numeric/peaks.cpp:1: L1 file includes ../metrics/metric.h of L3"])

    def test_file_without_a_layer_is_refused(self):
        complaints = self.check_tree({"library/newarea/thing.cpp": "int x;\n"})
        self.assertEqual(len(complaints), 1)
        self.assertTrue(complaints[0].startswith("library/newarea/thing.cpp: no layer for this file"))

    def test_analyser_sub_layers_keep_their_order(self):
        # The orientation filters must not reach up into an analyser area or the test classes.
        complaints = self.check_tree({
            "library/orientation/orientation_track.cpp":
                '#include "application/test_frame.h"\n#include "gait/gait_track.h"\n',
            "library/application/test_frame.h": "#pragma once\n",
            "library/gait/gait_track.h": '#include "orientation/orientation_track.h"\n',
            "library/application/analyze_walk.cpp": '#include "gait/gait_track.h"\n',
        })
        self.assertEqual(complaints, [
            "library/orientation/orientation_track.cpp:1: L4a file includes application/test_frame.h of L4d",
            "library/orientation/orientation_track.cpp:2: L4a file includes gait/gait_track.h of L4b",
        ])

    def test_run_machinery_stays_below_the_test_classes(self):
        complaints = self.check_tree({
            "library/application/run/run_files.cpp": '#include "application/test_frame.h"\n',
            "library/application/test_frame.h": '#include "application/run/run_files.h"\n',
            "library/application/run/run_files.h": "#pragma once\n",
        })
        self.assertEqual(complaints, [
            "library/application/run/run_files.cpp:1: L4c file includes application/test_frame.h of L4d",
        ])

    def test_analyser_areas_meet_only_through_listed_pairs(self):
        complaints = self.check_tree({
            "library/ankle_gait/gait_watch.cpp": '#include "gait/gait_track.h"\n',
            "library/gait/gait_track.h": '#include "ankle_gait/ankle_track.h"\n',
            "library/ankle_gait/ankle_track.h": "#pragma once\n",
        })
        self.assertEqual(complaints, [
            "library/gait/gait_track.h:1: gait/ includes ankle_gait/ankle_track.h of ankle_gait/, "
            "a pair that ANALYSER_AREA_PAIRS does not list",
        ])

    def test_resources_are_not_code(self):
        self.assertEqual(self.check_tree({"library/resources/table.h": '#include "gait/gait.h"\n'}), [])


if __name__ == "__main__":
    unittest.main()
