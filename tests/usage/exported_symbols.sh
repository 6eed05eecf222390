#!/usr/bin/env bash
# The installed library exports its interface and nothing else: every defined
# dynamic symbol is of namespace qumo (its functions and data, those of its
# templates that begin with their return type, the type information, virtual
# tables and guard variables of its classes), one of the few functions and
# classes it declares outside any namespace, a native method of the Java
# binding, or the version of that interface. No name of another library's
# (the HDF5 library's allocators), no generic C name (a signal handler's), no
# copy of another namespace's template comes from it.
# Arguments: the install prefix.
set -euo pipefail
prefix=$1
library=$prefix/lib/libqumo-algorithms.so.0.1.0
[ -f "$library" ] || { echo "FAILED: no $library"; exit 1; }

# nm -D lists "<value> <type> <name>[@@<version>]"; the name may hold blanks
# once demangled.
names=$(nm -D --defined-only --demangle "$library" | cut -d ' ' -f 3- | sed 's/@@*[^@]*$//')
outside='ApplyPositionConstraint|CalculateFastTemplateError|CalculateTemplateError|CalculateTemplateSymmetryError|CheckRequirements|EstimateJointOrientationUKF|EstimateKernelPowerSpectralDensity|EstimateLombPowerSpectralDensity|EstimateTemplates|ExtractWithinValidRange|FieldModel|GetBandpassResponse|GetJSONIndex|GetJSONStructureFromMetric|GetTimeZoneDatabase|IndexOfFirstAtLeastAsLarge|Multiply|NarrowSegment|OrientationMeasurementModel|OrientationProcessModel|ShiftedTemplates::ShiftedTemplates|ShiftedTemplates::At|UnitClip'
interface="^((std::[^(]*> )?qumo::|(typeinfo|typeinfo name|vtable|VTT|guard variable) for qumo::|(virtual|non-virtual) thunk to qumo::|Java_com_qumo_algorithms_|QUMO_ALGORITHMS_[0-9.]+\$|($outside)[(\[])"
others=$(printf '%s\n' "$names" | grep -Ev "$interface" || true)
if [ -n "$others" ]; then
  echo "FAILED: $library exports $(printf '%s\n' "$others" | wc -l) names outside its interface, among them:"
  printf '%s\n' "$others" | head -20
  exit 1
fi
# And it does export the interface.
for expected in 'qumo::Application::RunApplication()' 'typeinfo for qumo::Message' 'vtable for qumo::AnalyzeSway'; do
  grep -qxF "$expected" <<< "$names" || { echo "FAILED: $library does not export $expected"; exit 1; }
done
echo "$library exports $(printf '%s\n' "$names" | wc -l) names, all of its interface"
