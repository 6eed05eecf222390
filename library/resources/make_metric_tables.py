#!/usr/bin/env python3
"""Builds the metric definition table and the metric catalogue data files.

Usage: make_metric_tables.py DESIGN_DOCUMENT.md [OUTPUT_DIR]

Reads the metric tables of the design document (one markdown table per metric
group, introduced by a line 'Group "<name>", codes A to B.', and the output
folder list, one line per folder starting '- "Measures/'), applies the
identifier rules of each code range and writes, next to this script unless
OUTPUT_DIR is given:

  metric_definitions.tsv   one row per code 1..443: the location-independent
                           definition fields
  metric_identifiers.tsv   the identifier (and, for the rotation codes, the
                           precision and limits) per code and location, or per
                           code, cohort and aggregation period; '*' matches any
                           value and the most specific row wins
  metric_catalogue.json    the catalogue: every identifier with its output path
                           and group, filled with what the definition table
                           knows of it; other display fields stay empty

Run with any Python 3; it uses the standard library only.
"""

import collections
import json
import os
import re
import sys

LARGEST_DOUBLE = sys.float_info.max

# ---------------------------------------------------------------------------
# Parsing of the definition tables


def parse_number(text):
    text = text.strip()
    if text == "largest finite double":
        return LARGEST_DOUBLE
    return float(text)


def parse_range(cell):
    cell = cell.strip()
    if not cell or cell == "by location":
        return None
    low, high = cell.split(" to ")
    return parse_number(low), parse_number(high)


def unquote(text):
    text = text.strip()
    assert text.startswith('"') and text.endswith('"'), text
    return text[1:-1]


Row = collections.namedtuple(
    "Row", "code name group identifier units limits tolerances other")


def parse_definition_rows(lines):
    rows = []
    group = None
    for line in lines:
        header = re.match(r'^Group "([^"]+)", codes? (\d+)', line)
        if header:
            group = header.group(1)
            continue
        if line.startswith("**"):
            group = None  # a new section ends the last group's table
        if group is None or not line.startswith("| "):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not cells[0].isdigit():
            continue
        code, name, ident, units, limits, tolerances, other = cells
        rows.append(Row(int(code), unquote(name), group, ident,
                        units, parse_range(limits), parse_range(tolerances),
                        other))
    return rows


def plain_units(cell):
    return "" if cell == "none" else unquote(cell)


LATEX_UNITS = {
    "degrees": "$\\degree$",
    "degrees/s": "$\\degree$/s",
    "degrees^2": "$\\degree^2$",
    "degrees^2/s^5": "$\\degree^2$/s$^5$",
    "degrees/s^3": "$\\degree$/s$^3$",
    "m/s^2": "m/s$^2$",
    "m^2/s^5": "m$^2$/s$^5$",
    "m^2/s^4": "m$^2$/s$^4$",
    "%": "\\%",
    "Percent": "\\%",
}


def parse_other(other):
    """Precision, non-negative flag and LaTeX units given in the Other cell."""
    precision = None
    non_negative = True
    latex = None
    for part in [p.strip() for p in other.split(";") if p.strip()]:
        m = re.match(r"^precision (\d+)$", part)
        if m:
            precision = int(m.group(1))
        elif part == "precision by location":
            pass
        elif part == "`nonNegative` false":
            non_negative = False
        elif part == "LaTeX empty":
            latex = ""
        elif part.startswith("LaTeX "):
            latex = unquote(part[len("LaTeX "):])
        else:
            raise ValueError("unknown property: " + part)
    return precision, non_negative, latex


# ---------------------------------------------------------------------------
# Descriptions

CUT_POINT_AUTHORS = [
    ((289, 292), (361, 364), "Freedson", 1997),
    ((293, 294), (365, 366), "Feedson", 1997),
    ((295, 299), (367, 371), "Freedson", 2011),
    ((300, 305), (375, 380), "Freedson", 2005),
    ((306, 310), (381, 385), "Puyau", 2002),
    ((311, 314), None, "Treuth", 2004),
    ((315, 319), (386, 390), "Mattocks", 2007),
    ((320, 324), (391, 395), "Evenson", 2008),
    ((325, 326), (396, 397), "Kim", 2014),
    ((327, 331), (398, 402), "Crouter", 2015),
    ((332, 335), None, "Pate", 2006),
    ((336, 338), None, "Trost", 2011),
    ((339, 342), None, "Troiano", 2008),
    ((343, 346), None, "Pulsford", 2011),
    ((347, 350), None, "Butte", 2013),
    ((351, 353), None, "Keadle", 2014),
]

LEVEL_EXCEPTIONS = {299: "very vigorous", 390: "vigorous", 336: "light",
                    337: "moderate", 338: "vigorous"}


def cut_point_author(code):
    for first, second, author, year in CUT_POINT_AUTHORS:
        for span in (first, second):
            if span and span[0] <= code <= span[1]:
                return author, year
    return None


def activity_level(code, name):
    if code in LEVEL_EXCEPTIONS:
        return LEVEL_EXCEPTIONS[code]
    if "Non-Sedentary" in name:
        return "Non-sedentary"
    if "Sedentary" in name:
        return "sedentary"
    if "Moderate to Vig" in name:
        return "moderate to vigorous"
    if "Very Vigorous" in name:
        return "very vigorous"
    if "Vigorous" in name:
        return "vigorous"
    if "Moderate" in name:
        return "moderate"
    if "Light" in name:
        return "light"
    raise ValueError("no activity level in " + name)


def cut_point_description(code, name):
    author, year = cut_point_author(code)
    text = ("Counts of %s activity according to the cut points specified by "
            "%s et al. (%d)" % (activity_level(code, name), author, year))
    if author in ("Kim", "Crouter"):
        return text
    return text + "."


FIXED_DESCRIPTIONS = {
    1: "The duration of the trial. Any start and/or end delay periods are not included.",
    2: "Estimated rotational amplitude from one extreme (maximum or minimum) to the next extreme (minimum or maximum).",
    5: "Estimated average translational movement amplitude during the period of one rotational extreme to the next.",
    20: "Direction of the turn expressed as clockwise (0) or counter-clockwise (1).",
    43: "Estimated tremor amplitude as defined as the spatial translational movement.",
    46: "Indicator (0 or 100) of whether tremor was detected or not, where 0 indicates tremor was not detected and 100 indicates tremor was detected.",
    186: "The portion of the stride duration in which the foot is in contact with the ground, calculated as the period from the time of initial contact to the time of toe off as a percentage of the stride duration.",
    205: "The number of valid stride pairs detected within a recording.",
    241: "The minimum joint rotation angle over a stride.",
    278: "Activity counts along the sensor x axis.",
    279: "Activity counts along the sensor y axis.",
    280: "Activity counts along the sensor z axis.",
    281: "Activity counts vector magnitude the combines all three sensor axes.",
    360: "Activity counts vector magnitude the combines all three sensor axes.",
    282: "The time in units of hours where the algorithm detects the onset of sleep.",
    283: "Total number of minutes from the onset of sleep to the end that were scored as asleep.",
    284: "Total number of minutes from the onset of sleep to the end that were scored as awake.",
    285: "Number of times awake episodes occurred during the sleep interval.",
    286: "The average duration of all awake episodes during the total sleep interval.",
    287: "The total actigraphy counts of activity during the total sleep interval.",
    288: "The total number of minutes scored as asleep divided by the number of minutes in the total sleep interval.",
    354: "Minutes worn calculated using default parameters from Choi et al. (2011).",
    372: "Minutes worn calculated using default parameters from Choi et al. (2011).",
    355: "Minutes not worn calculated using default parameters from Choi et al. (2011).",
    373: "Minutes not worn calculated using default parameters from Choi et al. (2011).",
    356: "Number of steps per day.",
    374: "Number of steps per hour.",
    357: "Hourly activity counts along the sensor x axis.",
    358: "Hourly activity counts along the sensor y axis.",
    359: "Hourly activity counts along the sensor z axis.",
    429: "Minutes worn.",
    430: "Minutes not worn.",
    431: "Median stride length.",
    432: "Median stride speed.",
    433: "Stride Velocity 95th percentile",
    434: "Percentage of time spent walking.",
    435: "Number of valid strides.",
}


def description(code, name):
    if code in FIXED_DESCRIPTIONS:
        return FIXED_DESCRIPTIONS[code]
    if 289 <= code <= 353 or 361 <= code <= 371 or 375 <= code <= 402:
        return cut_point_description(code, name)
    if 403 <= code <= 428 or 436 <= code <= 443:
        return ""
    return written_description(code, name)


# Short definitions of the remaining metrics, written for this table, by
# name; a name that ends in a plane (" - Coronal", " - Sagittal", also before
# " Legacy") takes the definition of its base name restricted to that plane.
# Codes whose name means something else in another group are keyed by code.
DESCRIPTIONS_BY_CODE = {
    3: "Estimated peak rotation rate between one rotational extreme and the next",
    4: "Time between consecutive rotational extremes",
    6: "Vertical amplitude of the heel during each leg agility repetition",
    7: "Peak vertical velocity of the heel during each leg agility repetition",
    8: "Time between consecutive heel taps",
    44: "Estimated tremor amplitude as the angular movement of the sensor",
    45: "Dominant frequency of the tremor",
    47: "Indicator (0 or 100) of whether walking was detected during the recording",
    48: "Indicator (0 or 100) of whether voluntary action was detected during the recording",
    49: "Indicator (0 or 100) of whether tremor was detected while the limb was in action",
    50: "Indicator (0 or 100) of whether tremor was detected while the limb was at rest",
    265: "The duration of the anticipatory postural adjustment before the first step",
    266: "The duration of the first step after the anticipatory postural adjustment",
    267: "The range of motion of the foot during the first step",
    268: "The largest anterior-posterior acceleration of the trunk during the anticipatory postural adjustment",
    269: "The largest medio-lateral acceleration of the trunk during the anticipatory postural adjustment",
    270: "The largest angular velocity in the sagittal plane during the head movement test",
    271: "The range of motion in the sagittal plane during the head movement test",
    272: "The largest angular velocity in the transverse plane during the head movement test",
    273: "The range of motion in the transverse plane during the head movement test",
    274: "The maxima of the medio-lateral sway angle during the head movement test",
    275: "The minima of the medio-lateral sway angle during the head movement test",
    276: "The number of up-down head turn cycles during the head movement test",
    277: "The number of side-to-side head turn cycles during the head movement test",
}

DESCRIPTIONS_BY_NAME = {
    # turns
    "No. Turns": "The number of turns detected in the trial",
    "Turn Duration": "The time taken to complete a turn",
    "Duration To Next Turn": "The time from the end of a turn to the start of the next one",
    "Turn Angle": "The angle turned during a turn",
    "No. Steps": "The number of steps taken during a turn",
    "No. Hesitations": "The number of hesitations during a turn",
    "Walking Turn Detected": "Indicator (0 or 100) of whether the turn was taken while walking",
    "Meets Turn Combine Merge Criteria": "Indicator (0 or 100) of whether the turn was merged from shorter turns",
    "Maximum Step Interval Ratio": "The longest step interval within a turn as a percentage of the median step interval",
    "Turn Rate Average": "The average angular velocity during a turn",
    "Turn Rate Max": "The peak angular velocity during a turn",
    "Turn Angle Per Step Average": "The average angle turned per step during a turn",
    "Turn Angle Per Step Max": "The largest angle turned in one step during a turn",
    "Turn Duration Per Step Average": "The average step duration during a turn",
    "Turn Duration Per Step Max": "The longest step duration during a turn",
    "Turn Rate Per Step Average": "The average angular velocity per step during a turn",
    "Turn Rate Per Step Max": "The largest angular velocity per step during a turn",
    "Turn Duration Legacy": "The time taken to complete a turn",
    "Turn Velocity Peak Legacy": "The peak angular velocity during a turn",
    "Turn Angle Legacy": "The angle turned during a turn",
    "No. Steps in Turn Legacy": "The number of steps taken during a turn",
    "No. Turns Legacy": "The number of turns detected in the trial",
    # postural transitions
    "No. Sit-to-stands": "The number of sit-to-stand transitions detected",
    "Sit-to-stand Duration": "The time taken to rise from sitting to standing",
    "Sit-to-stand Displacement": "The vertical displacement of the trunk during a sit-to-stand transition",
    "Sit-to-stand False Starts": "The number of unsuccessful attempts to rise before a sit-to-stand transition",
    "Sit-to-stand Lean Angle": "The forward lean of the trunk during a sit-to-stand transition",
    "No. Stand-to-sits": "The number of stand-to-sit transitions detected",
    "Stand-to-sit Duration": "The time taken to sit down from standing",
    "Stand-to-sit Displacement": "The vertical displacement of the trunk during a stand-to-sit transition",
    "Stand-to-sit False Starts": "The number of interrupted attempts to sit before a stand-to-sit transition",
    "Stand-to-sit Lean Angle": "The forward lean of the trunk during a stand-to-sit transition",
    "Postural Transitions Trial Duration": "The duration of the postural transitions trial",
    # limb movement signals (finger tap, finger to nose, heel to shin, general)
    "Rotation Rate Root Mean Square": "Root mean square of the angular velocity of the sensor",
    "Rotation Rate Root Mean Square Low-Range": "Root mean square of the angular velocity in the low frequency range",
    "Rotation Rate Root Mean Square Mid-Range": "Root mean square of the angular velocity in the middle frequency range",
    "Rotation Rate Power Portion Low-Range": "Portion of the angular velocity power in the low frequency range",
    "Rotation Rate Power Portion Mid-Range": "Portion of the angular velocity power in the middle frequency range",
    "Rotation Rate Activity Detected": "Indicator (0 or 100) of whether rotational activity was detected",
    "Rotation Rate Peak Frequency": "Frequency of the largest peak of the angular velocity spectrum",
    "Rotation Rate Peak-to-Subharmonic Ratio": "Power of the largest angular velocity spectral peak relative to its subharmonic",
    "Rotation Rate Peak-to-Average Ratio": "Power of the largest angular velocity spectral peak relative to the average power",
    "Position Root Mean Square": "Root mean square of the estimated translational movement of the sensor",
    "Position Root Mean Square Low-Range": "Root mean square of the translational movement in the low frequency range",
    "Position Root Mean Square Mid-Range": "Root mean square of the translational movement in the middle frequency range",
    "Position Power Portion Low-Range": "Portion of the translational movement power in the low frequency range",
    "Position Power Portion Mid-Range": "Portion of the translational movement power in the middle frequency range",
    "Position Activity Detected": "Indicator (0 or 100) of whether translational activity was detected",
    "Position Peak Frequency": "Frequency of the largest peak of the translational movement spectrum",
    "Position Peak-to-Subharmonic Ratio": "Power of the largest movement spectral peak relative to its subharmonic",
    "Position Peak-to-Average Ratio": "Power of the largest movement spectral peak relative to the average power",
    # coordination
    "Gyroscope x Variance Explained": "Variance of the angular velocity about the sensor x axis explained by the first principal component",
    "Gyroscope y Variance Explained": "Variance of the angular velocity about the sensor y axis explained by the first principal component",
    "Gyroscope z Variance Explained": "Variance of the angular velocity about the sensor z axis explained by the first principal component",
    "Rotation Rate Variance Explained": "Variance of the angular velocity explained by the first principal component",
    "Angle x Variance Explained": "Variance of the angle about the x axis explained by the first principal component",
    "Angle y Variance Explained": "Variance of the angle about the y axis explained by the first principal component",
    "Angle z Variance Explained": "Variance of the angle about the z axis explained by the first principal component",
    "Angle Total Variance Explained": "Total variance of the angles explained by the first principal component",
    # sway
    "Ellipse Major Axis": "Length of the major axis of the 95% confidence ellipse of the sway angles",
    "Ellipse Minor Axis": "Length of the minor axis of the 95% confidence ellipse of the sway angles",
    "Ellipse Rotation": "Orientation of the major axis of the 95% confidence ellipse of the sway angles",
    "Ellipse Area": "Area of the 95% confidence ellipse of the sway angles",
    "Sway Angle RMS": "Root mean square of the sway angle",
    "Average Velocity": "Average angular velocity of the sway",
    "Angle Range": "Range of the sway angle",
    "Cartesian Jerk": "Time integral of the squared jerk of the sway angle",
    "Jerk RMS": "Root mean square of the jerk of the sway angle",
    "Mean Frequency": "Mean frequency of the sway angle spectrum",
    "Peak Frequency": "Frequency of the largest peak of the sway angle spectrum",
    "75th Percentile Frequency": "Frequency below which 75% of the sway power lies",
    "90th Percentile Frequency": "Frequency below which 90% of the sway power lies",
    "95th Percentile Frequency": "Frequency below which 95% of the sway power lies",
    "50th Percentile Bandwidth": "Frequency band that holds 50% of the sway power",
    "50th Percentile Frequency": "Frequency below which 50% of the sway power lies",
    "80th Percentile Bandwidth": "Frequency band that holds 80% of the sway power",
    "80th Percentile Frequency": "Frequency below which 80% of the sway power lies",
    "90th Percentile Bandwidth": "Frequency band that holds 90% of the sway power",
    "Inclinometer Residual RMSE": "Root mean square error between the sway angle and the angle from the accelerometer alone",
    "Trend RMSE": "Root mean square error of the sway angle about its slow trend",
    "Duration Legacy": "The duration of the sway trial",
    "Angle Ellipse Axis Minor Legacy": "Radius of the minor axis of the 95% ellipse of the sway angles",
    "Angle Ellipse Axis Major Legacy": "Radius of the major axis of the 95% ellipse of the sway angles",
    "Angle Ellipse Rotation Legacy": "Orientation of the 95% ellipse of the sway angles",
    "Angle Ellipse Area Legacy": "Area of the 95% ellipse of the sway angles",
    "Angle RMS Legacy": "Root mean square of the sway angle",
    "Acceleration Ellipse Axis Minor Legacy": "Radius of the minor axis of the 95% ellipse of the sway accelerations",
    "Acceleration Ellipse Axis Major Legacy": "Radius of the major axis of the 95% ellipse of the sway accelerations",
    "Acceleration Ellipse Rotation Legacy": "Orientation of the 95% ellipse of the sway accelerations",
    "Acceleration Ellipse Area Legacy": "Area of the 95% ellipse of the sway accelerations",
    "Acceleration RMS Legacy": "Root mean square of the sway acceleration",
    "Average Velocity Legacy": "Average velocity of the sway from the integrated acceleration",
    "Path Length Legacy": "Length of the path traced by the sway acceleration",
    "Acceleration Range Legacy": "Range of the sway acceleration",
    "Jerk Legacy": "Time integral of the squared jerk of the sway acceleration",
    "Centroidal Frequency Legacy": "Centroidal frequency of the sway acceleration spectrum",
    "Frequency Dispersion Legacy": "Dispersion of the sway acceleration spectrum about its centroidal frequency",
    # gait
    "Gait Speed": "The forward speed of walking, calculated as the stride length divided by the stride duration",
    "Stride Length": "The forward distance travelled by the foot during one stride",
    "Cadence": "The number of strides per minute",
    "Step Cadence": "The number of steps per minute",
    "Stride Duration": "The time from one initial contact of a foot to its next initial contact",
    "Stride Duration Precise": "The stride duration from refined initial contact times",
    "Step Duration": "The time from the initial contact of one foot to the initial contact of the other",
    "Swing Duration": "The time during which the foot is off the ground in a stride",
    "Stance Duration": "The time during which the foot is on the ground in a stride",
    "Stance Proportion": "The portion of the stride duration in which the foot is in contact with the ground, calculated as the period from the time of initial contact to the time of toe off as a percentage of the stride duration",
    "Double Support Proportion": "The portion of the stride in which both feet are on the ground, as a percentage of the stride duration",
    "Initial Double Support Proportion": "The double support period at the start of the stance, as a percentage of the stride duration",
    "Single Limb Support Proportion": "The portion of the stride in which only this foot is on the ground, as a percentage of the stride duration",
    "Terminal Double Support Proportion": "The double support period at the end of the stance, as a percentage of the stride duration",
    "Swing Proportion": "The portion of the stride in which the foot is off the ground, as a percentage of the stride duration",
    "Initial+Mid Swing Proportion": "The initial and mid swing phases as a percentage of the stride duration",
    "Terminal Swing Proportion": "The terminal swing phase as a percentage of the stride duration",
    "Elevation at Midswing": "The height of the foot above the ground at midswing",
    "Lateral Step Deviation": "The sideways deviation of the foot from the line of progression during a step",
    "Lateral Step Variability": "The variability of the sideways deviation of the steps",
    "Lateral Step Standard Deviation": "The standard deviation of the sideways deviation of the steps",
    "Lateral Swing Maximum": "The largest sideways excursion of the foot during the swing",
    "Maximum Pitch": "The largest pitch angle of the foot during the swing",
    "Pitch at Toe Off": "The pitch angle of the foot at the time the toe leaves the ground",
    "Pitch at Mid Swing": "The pitch angle of the foot at midswing",
    "Pitch at Initial Contact": "The pitch angle of the foot at initial contact",
    "Positive Pitch at Initial Contact": "The upward pitch angle of the foot at initial contact",
    "Toe Out Angle": "The angle between the foot and the line of progression during stance",
    "Walk Distance": "The total distance walked during the trial",
    "Foot Turn Duration": "The time taken to complete a turn, from the foot sensors",
    "Foot Turn Rate": "The average angular velocity of a turn, from the foot sensors",
    "Foot Turn Angle": "The angle turned during a turn, from the foot sensors",
    "Steps in Foot Turn": "The number of steps taken during a turn, from the foot sensors",
    "Foot Turn Per Step": "The average angle turned per step during a turn, from the foot sensors",
    "Foot Turn Per Step Maximum": "The largest angle turned in one step during a turn, from the foot sensors",
    "Foot Turn Direction": "Direction of the turn from the foot sensors, expressed as clockwise (0) or counter-clockwise (1)",
    # gait range of motion
    "Maximum Rotation Angle": "The maximum joint rotation angle over a stride",
    "Rotation Range of Motion": "The range of the joint rotation angle over a stride",
    "Minimum Flexion Angle": "The minimum joint flexion angle over a stride",
    "Maximum Flexion Angle": "The maximum joint flexion angle over a stride",
    "Rotation Flexion of Motion": "The range of the joint flexion angle over a stride",
    "Minimum Abduction Angle": "The minimum joint abduction angle over a stride",
    "Maximum Abduction Angle": "The maximum joint abduction angle over a stride",
    "Abduction Range of Motion": "The range of the joint abduction angle over a stride",
    "Coronal Minimum Angle": "The minimum angle of the trunk in the coronal plane over a stride",
    "Coronal Maximum Angle": "The maximum angle of the trunk in the coronal plane over a stride",
    "Coronal Average Angle": "The average angle of the trunk in the coronal plane over a stride",
    "Coronal Range of Motion": "The range of motion of the trunk in the coronal plane over a stride",
    "Sagittal Minimum Angle": "The minimum angle of the trunk in the sagittal plane over a stride",
    "Sagittal Maximum Angle": "The maximum angle of the trunk in the sagittal plane over a stride",
    "Sagittal Average Angle": "The average angle of the trunk in the sagittal plane over a stride",
    "Sagittal Range of Motion": "The range of motion of the trunk in the sagittal plane over a stride",
    "Transverse Minimum Angle": "The minimum angle of the trunk in the transverse plane over a stride",
    "Transverse Maximum Angle": "The maximum angle of the trunk in the transverse plane over a stride",
    "Transverse Range of Motion": "The range of motion of the trunk in the transverse plane over a stride",
    "Arm Swing Maximum Rate": "The peak angular velocity of the arm swing over a stride",
    "Arm Swing Average Rate": "The average angular velocity of the arm swing over a stride",
    "Arm Swing Range of Motion": "The range of motion of the arm swing over a stride",
    "Arm Swing Planar Variation": "The deviation of the arm swing from its main plane of motion over a stride",
}

PLANES = {" - Coronal": "coronal", " - Sagittal": "sagittal"}


def written_description(code, name):
    if code in DESCRIPTIONS_BY_CODE:
        return DESCRIPTIONS_BY_CODE[code] + "."
    if name in DESCRIPTIONS_BY_NAME:
        return DESCRIPTIONS_BY_NAME[name] + "."
    base = name.replace(" Legacy", "")
    for suffix, plane in PLANES.items():
        if base.endswith(suffix):
            base = base[: -len(suffix)]
            legacy = " Legacy" if name.endswith(" Legacy") else ""
            text = DESCRIPTIONS_BY_NAME.get(base + legacy) or DESCRIPTIONS_BY_NAME[base]
            return text + " in the " + plane + " plane."
    raise ValueError("no description for code %d %s" % (code, name))

# ---------------------------------------------------------------------------
# Identifier rules

TREMOR_SITES = {6: "LF", 7: "RF", 20: "LW", 21: "RW", 24: "LU", 25: "ST"}
JOINTS = {29: "A", 30: "K", 31: "H", 32: "S", 33: "E", 34: "W", 35: "N", 36: "B"}
LUMBAR, STERNUM = 24, 25
EVERY = "*"


def identifier_cell(row):
    """Splits an identifier cell into (kind, value, per-location ids)."""
    cell = row.identifier
    if cell == "none":
        return "none", None, {}
    at = {}
    base = None
    kind = "fixed"
    for part in [p.strip() for p in cell.split(";")]:
        if part == "none at Lumbar Spine":
            at[LUMBAR] = ""
            continue
        m = re.match(r'^stem "([^"]+)"$', part)
        if m:
            kind, base = "stem", m.group(1)
            continue
        m = re.match(r'^"([^"]+)" at (\d+)(?: and (\d+))?$', part)
        if m:
            for loc in filter(None, m.groups()[1:]):
                at[int(loc)] = m.group(1)
            continue
        m = re.match(r'^"([^"]+)"$', part)
        if m:
            base = m.group(1)
            continue
        raise ValueError("unknown identifier cell: " + cell)
    return kind, base, at


def identifier_rows(row):
    """Rows (location, cohort, aggregation, identifier) of one code."""
    code = row.code
    kind, base, at = identifier_cell(row)
    out = []
    if kind == "none":
        return out
    if 2 <= code <= 4 or 270 <= code <= 273 or code in (276, 277):
        out = [(loc, EVERY, EVERY, ident) for loc, ident in sorted(at.items())]
    elif 6 <= code <= 8 or 63 <= code <= 68:
        out = [(loc, EVERY, EVERY, base) for loc in (6, 7)]
    elif 51 <= code <= 62:
        out = [(loc, EVERY, EVERY, base) for loc in (20, 21)]
    elif 43 <= code <= 50:
        out = [(loc, EVERY, EVERY, "TR" + site + base)
               for loc, site in TREMOR_SITES.items()]
    elif 95 <= code <= 119 or 138 <= code <= 143:
        out = [(LUMBAR, EVERY, EVERY, base + "L"), (STERNUM, EVERY, EVERY, base + "S")]
    elif 144 <= code <= 176:
        out = [(LUMBAR, EVERY, EVERY, base), (STERNUM, EVERY, EVERY, base + "S")]
    elif 241 <= code <= 249:
        for loc, letter in JOINTS.items():
            if code <= 243 and loc == 34:
                continue
            if code >= 247 and loc == 33:
                continue
            ident = at.get(loc, "GR" + letter + base)
            out.append((loc, EVERY, EVERY, ident))
    elif code in (253, 257, 260):
        out = [(LUMBAR, EVERY, EVERY, "GL" + base), (STERNUM, EVERY, EVERY, "GT" + base)]
    elif code in (274, 275):
        out = [(LUMBAR, EVERY, EVERY, "TBIL" + base), (STERNUM, EVERY, EVERY, "TBIS" + base)]
    elif 278 <= code <= 402:
        out = [(EVERY, EVERY, EVERY, base)]
        out.append((LUMBAR, EVERY, EVERY, at.get(LUMBAR, base + "L")))
    elif 403 <= code <= 428:
        for cohort, cohort_letter in ((0, "H"), (1, "I")):
            for period, period_letter in ((0, "R"), (1, "D")):
                out.append((EVERY, cohort, period,
                            "LPM" + base + cohort_letter + period_letter))
    else:
        assert kind == "fixed" and not at, row
        out = [(EVERY, EVERY, EVERY, base)]
    return out


# Precision and limits of the rotation codes at the feet and at the wrists.
ROTATION_NUMBERS = {
    2: ((1, 8, 25), (1, 50, 200)),
    3: ((0, 150, 600), (0, 750, 3000)),
    4: ((2, 0.2, 0.5), (2, 0.3, 1.2)),
    5: ((4, 0, 0.01), (3, 0, 0.05)),
}


def variant_rows(row):
    """Identifier rows of a code merged with its location-specific numbers."""
    ids = {(loc, c, a): ident for loc, c, a, ident in identifier_rows(row)}
    numbers = {}
    if row.code in ROTATION_NUMBERS:
        feet, wrists = ROTATION_NUMBERS[row.code]
        for loc in (6, 7):
            numbers[(loc, EVERY, EVERY)] = feet
        for loc in (20, 21):
            numbers[(loc, EVERY, EVERY)] = wrists
    out = []
    for key in sorted(set(ids) | set(numbers), key=lambda k: tuple(str(x) for x in k)):
        out.append((key, ids.get(key, ""), numbers.get(key)))
    return out


# ---------------------------------------------------------------------------
# Output folders and catalogue groups


def parse_folders(lines):
    folders = []
    for line in lines:
        m = re.match(r'^- "(Measures/[^"]*)" \((\d+) entries\): (.*)$', line)
        if not m:
            continue
        folder, count, body = m.group(1), int(m.group(2)), m.group(3)
        entries = re.findall(r'"([A-Z0-9]+)": "((?:[^"\\]|\\.)*)"', body)
        assert len(entries) == count, (folder, count, len(entries))
        folders.append((folder, entries))
    return folders


def parse_front_end_identifiers(text):
    m = re.search(r"The other 55 entries serve front ends only: (.*?); the 36 entries", text, re.S)
    ids = re.findall(r'"([A-Z0-9]+)"', m.group(1))
    assert len(ids) == 55, len(ids)
    return ids


LUMBAR_PASSIVE_DIMENSIONS = [("PACE", 6), ("PATTERN", 8), ("RHYTHM", 5),
                             ("VARIABILITY", 4), ("VOLUME", 3)]
SIMPLE_FOLDER_GROUPS = {
    "Measures/Anticipatory Postural Adjustment/": "APA",
    "Measures/Finger Tapping/": "FINGER_TAPPING",
    "Measures/Finger to Nose/": "FINGER_TO_NOSE",
    "Measures/Heel Slide/": "HEEL_SLIDE",
    "Measures/Heel Tapping/": "HEEL_TAPPING",
    "Measures/Gait/Lower Limb/": "GAIT_LOWER_BI",
    "Measures/Gait/Lumbar/": "GAIT_LUMBAR",
    "Measures/Gait/Trunk/": "GAIT_TRUNK",
    "Measures/Gait/Upper Limb/": "GAIT_UPPER",
    "Measures/Passive/Ankle/": "PASSIVE_ANKLE",
    "Measures/Passive/Foot/": "PASSIVE_FOOT",
    "Measures/Pommel Horse/": "GYMNASTICS",
    "Measures/Sit to Stand/": "SIT_TO_STAND",
    "Measures/Stand to Sit/": "STAND_TO_SIT",
    "Measures/Turns/": "TURNING_LEGACY",
}
GAIT_TURNING = {"TRNAPS", "TRNDSA", "TRNRSA", "TRNXSI", "TRNAPX", "TRNDSX", "TRNRSX", "TRNNOS"}
TBI_ML_SWAY = {"TBILSAMX", "TBILMLMX", "TBILMLMN", "TBISSAMX", "TBISMLMX", "TBISMLMN"}


def folder_groups(folder, entries):
    """Group key of every entry of one output folder, in order."""
    if folder in SIMPLE_FOLDER_GROUPS:
        return [SIMPLE_FOLDER_GROUPS[folder]] * len(entries)
    if folder == "Measures/":
        return ["COMMON" if ident == "D" else "TUG" for ident, _ in entries]
    if folder.startswith("Measures/Actigraphy/"):
        site = "LUMBAR" if folder.endswith("Lumbar/") else "WRIST"
        return ["ACTIGRAPHY_SLEEP_" + site if ident.startswith("ACSL") else "ACTIGRAPHY_" + site
                for ident, _ in entries]
    if folder == "Measures/Gait/Ankles/":
        return ["PASSIVE_ANKLE" if ident == "APSV95C" else "GAIT_ANKLES" for ident, _ in entries]
    m = re.match(r"^Measures/Gait/Joint/(\w+)/\w+/$", folder)
    if m:
        return ["GAIT_ROM_" + m.group(1).upper()] * len(entries)
    if folder == "Measures/LumbarPassive/":
        groups = []
        for dimension, stems in LUMBAR_PASSIVE_DIMENSIONS:
            for period in ("DAILY", "RECORDING"):
                for cohort in ("HC", "TI"):
                    groups += ["MOBILISED_%s_%s_%s" % (dimension, period, cohort)] * stems
        assert len(groups) == len(entries)
        return groups
    m = re.match(r"^Measures/Postural Sway/(Lumbar Spine|Sternum)/(\w+)/$", folder)
    if m:
        site = "LUMBAR" if m.group(1) == "Lumbar Spine" else "STERNUM"
        return ["POSTURAL_SWAY_%s_%s" % (site, m.group(2).upper())] * len(entries)
    if folder == "Measures/Rotation/":
        return ["HAND_PRONATION_SUPINATION" if ident.startswith("RTW") else "TOE_TAPPING"
                for ident, _ in entries]
    m = re.match(r"^Measures/Tremor/([\w ]+)/$", folder)
    if m:
        return ["TREMOR_" + m.group(1).upper().replace(" ", "_")] * len(entries)
    if folder == "Measures/Turn Analysis/":
        return ["GAIT_TURNING" if ident in GAIT_TURNING else "TURNING" for ident, _ in entries]
    if folder == "Measures/mTBI/":
        groups = []
        for ident, _ in entries:
            if ident in TBI_ML_SWAY:
                groups.append("TBI_ML_SWAY")
            elif ident in ("TBIHNTSS",) or re.match(r"^TBI[FNS]T", ident):
                groups.append("TBI_SIDE_SIDE")
            else:
                groups.append("TBI_UP_DOWN")
        return groups
    raise ValueError("no group rule for folder " + folder)


def feedback_group(ident):
    if ident.startswith("TBIUD"):
        return "TBI_UP_DOWN_FEEDBACK"
    if ident.startswith("TBISS"):
        return "TBI_SIDE_SIDE_FEEDBACK"
    assert ident.startswith("TBIG"), ident
    return "TBI_GAIT_FEEDBACK"


WALKING_HEAD_TESTS = ["Walking with Head Turns:Up-Down", "Walking with Head Turns:Side-Side",
                      "Horizontal Walking", "Vertical Walking", "Core Horizontal Walking",
                      "Core Vertical Walking"]

# Entries whose every field is known; they replace what the tables give.
KNOWN_ENTRIES = {
    "D": {
        "cardinality": "ONE", "decimalPrecision": 3,
        "definition": "The duration of the trial. The countdown period is not included.",
        "displayName": "Trial Duration", "name": "Trial Duration",
        "groupDisplayColor": "#479a44", "groupDisplayName": "", "groupName": "COMMON",
        "includeInExport": True, "includeInReport": True, "scrape": True,
        "jointAxis": None, "latexUnits": "", "path": "Measures/Duration",
        "requiredSensors": [], "supportedTests": ["All"],
        "svgPath": "../../brindle_app/res/duration_vis.svg", "symmetry": "UNILATERAL",
        "units": "sec", "valueRange": [None, None],
        "visualizationClass": "UnilateralNumericVis", "visualizationRange": [258.0, 14.0],
        "visualizationType": "QUMO_VIS",
    },
    "TBIGSLT": {
        "name": "Stride Length/Target", "displayName": "Stride Length Target",
        "definition": "", "groupName": "TBI_GAIT_FEEDBACK", "groupDisplayName": "Gait Feedback",
        "path": "", "requiredSensors": ["LEFT_FOOT", "RIGHT_FOOT"],
        "supportedTests": WALKING_HEAD_TESTS,
        "includeInReport": False, "scrape": False, "includeInExport": True,
        "svgPath": None, "visualizationClass": None, "visualizationType": None,
        "valueRange": [None, None], "visualizationRange": [None, None],
    },
    "GRKFX": {
        "name": "Flexion/Maximum", "displayName": "Flex-Ext Max.", "groupName": "GAIT_ROM_KNEE",
        "groupDisplayName": "Knee", "path": "Measures/Gait/Joint/Knee/Flexion/Maximum",
        "jointAxis": "Z", "requiredSensors": ["LEFT_UPPER_LEG", "LEFT_LOWER_LEG"],
        "supportedTests": ["Pavix::Walk"], "symmetry": "BILATERAL", "cardinality": "MANY",
        "units": "degrees", "visualizationClass": "BilateralOneNormArcVis",
        "valueRange": [None, None], "visualizationRange": [None, None],
    },
    "PSAN95ER1": {
        "name": "95% Ellipse Axis 1 Radius", "displayName": "95% Ellipse Axis 1 Radius",
        "groupName": "POSTURAL_SWAY_LUMBAR_ANGLES",
        "path": "Measures/Postural Sway/Lumbar Spine/Angles/95% Ellipse Axis 1 Radius",
        "requiredSensors": ["LUMBAR"], "supportedTests": ["Sway", "SAW"], "cardinality": "ONE",
        "includeInExport": False, "includeInReport": False,
        "svgPath": None, "visualizationClass": None, "visualizationType": None,
    },
}


def empty_entry(ident, path, group):
    return {
        "cardinality": "", "decimalPrecision": None, "definition": "", "displayName": "",
        "groupDisplayColor": "", "groupDisplayName": "", "groupName": group,
        "identifier": ident, "includeInExport": False, "includeInReport": False,
        "jointAxis": None, "latexUnits": "", "name": "", "path": path,
        "requiredSensors": [], "scrape": False, "supportedTests": [], "svgPath": None,
        "symmetry": "", "units": None, "valueRange": [None, None],
        "visualizationClass": None, "visualizationRange": [None, None],
        "visualizationType": None,
    }


def json_number(value):
    if value is None or value != value:
        return None
    return value


# ---------------------------------------------------------------------------


def fmt(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value) if value == LARGEST_DOUBLE else ("%.15g" % value)
    return str(value)


def main():
    source = sys.argv[1]
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    with open(source, encoding="utf-8") as f:
        text = f.read()
    lines = text.splitlines()

    rows = parse_definition_rows(lines)
    codes = [r.code for r in rows]
    assert codes == list(range(1, 444)), "codes are not 1..443 in order"

    definitions = {}
    with open(os.path.join(out_dir, "metric_definitions.tsv"), "w", encoding="utf-8") as f:
        f.write("code\tname\tgroup\tdescription\tunits\tunitsLaTeX\tdecimalPrecision\t"
                "lowerLimit\tupperLimit\tlowerTolerance\tupperTolerance\tnonNegative\n")
        for row in rows:
            precision, non_negative, latex = parse_other(row.other)
            units = plain_units(row.units)
            if latex is None:
                latex = LATEX_UNITS.get(units, units)
            limits = row.limits if row.code not in ROTATION_NUMBERS else None
            fields = {
                "name": row.name, "group": row.group,
                "description": description(row.code, row.name), "units": units,
                "unitsLaTeX": latex, "decimalPrecision": -1 if precision is None else precision,
                "lowerLimit": limits[0] if limits else None,
                "upperLimit": limits[1] if limits else None,
                "lowerTolerance": row.tolerances[0] if row.tolerances else None,
                "upperTolerance": row.tolerances[1] if row.tolerances else None,
                "nonNegative": non_negative,
            }
            definitions[row.code] = fields
            for value in fields.values():
                assert "\t" not in str(value) and "\n" not in str(value)
            f.write("\t".join([str(row.code), fields["name"], fields["group"],
                               fields["description"], fields["units"], fields["unitsLaTeX"],
                               str(fields["decimalPrecision"]), fmt(fields["lowerLimit"]),
                               fmt(fields["upperLimit"]), fmt(fields["lowerTolerance"]),
                               fmt(fields["upperTolerance"]),
                               "1" if fields["nonNegative"] else "0"]) + "\n")

    # identifier -> (code, location, cohort, aggregation, precision/limits)
    produced = collections.OrderedDict()
    with open(os.path.join(out_dir, "metric_identifiers.tsv"), "w", encoding="utf-8") as f:
        f.write("code\tlocation\tcohort\taggregationPeriod\tidentifier\t"
                "decimalPrecision\tlowerLimit\tupperLimit\n")
        for row in rows:
            for (loc, cohort, period), ident, numbers in variant_rows(row):
                precision, low, high = numbers if numbers else (None, None, None)
                f.write("\t".join([str(row.code), str(loc), str(cohort), str(period), ident,
                                   fmt(precision), fmt(low), fmt(high)]) + "\n")
                if ident:
                    assert produced.get(ident, (row.code,))[0] == row.code, \
                        "identifier of two codes: " + ident
                    produced[ident] = (row.code, numbers)

    folders = parse_folders(lines)
    front_end = parse_front_end_identifiers(text)
    catalogue = []
    for folder, entries in folders:
        for (ident, path_name), group in zip(entries, folder_groups(folder, entries)):
            catalogue.append(empty_entry(ident, folder + path_name, group))
    with_path = {e["identifier"] for e in catalogue}
    for ident in front_end:
        if ident not in with_path:
            catalogue.append(empty_entry(ident, "", feedback_group(ident)))

    for entry in catalogue:
        ident = entry["identifier"]
        if ident in produced:
            code, numbers = produced[ident]
            d = definitions[code]
            precision = numbers[0] if numbers else d["decimalPrecision"]
            low = numbers[1] if numbers else d["lowerLimit"]
            high = numbers[2] if numbers else d["upperLimit"]
            entry.update({
                "name": d["name"], "definition": d["description"],
                "units": d["units"] or None, "latexUnits": d["unitsLaTeX"],
                "decimalPrecision": precision if precision is not None and precision >= 0 else None,
                "valueRange": [json_number(low), json_number(high)],
            })
        entry.update(KNOWN_ENTRIES.get(ident, {}))

    identifiers = [e["identifier"] for e in catalogue]
    assert len(identifiers) == len(set(identifiers)) == 722, len(identifiers)
    assert len(produced) == 667, len(produced)
    assert set(produced) <= set(identifiers)
    assert all(catalogue[identifiers.index(i)]["path"] for i in produced)
    assert sum(1 for e in catalogue if e["path"]) == 686
    assert set(identifiers) - set(produced) == set(front_end)
    assert len({e["groupName"] for e in catalogue}) == 72, len({e["groupName"] for e in catalogue})

    with open(os.path.join(out_dir, "metric_catalogue.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps(catalogue, indent=2, sort_keys=True, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
