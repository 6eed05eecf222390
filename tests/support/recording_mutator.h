// Damaged copies of a valid recording, for tests that every damaged input ends
// as a load or as a coded message. The list of damages is built from the items
// the clean file holds, so that each kind of damage reaches every group, data
// set and attribute in turn, and from its length for the damages to its bytes.
// The same clean file always gives the same list and the same damaged bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qumo::testing {

struct Damage {
  enum class Kind {
    // Any item.
    Delete,
    // Groups.
    GroupAsDataSet,
    GroupEmptied,
    // Attributes: stored type, shape and value.
    AttributeAsText,
    AttributeAsInteger,
    AttributeAsDouble,
    AttributeAsCompound,
    AttributeAsArray,
    AttributeWithoutValue,
    AttributeIntegerValue,  // `value` stored as a 32-bit integer
    AttributeDoubleValue,   // `real` stored as a double
    AttributeTextValue,     // `text` stored as a fixed-length text
    // Data sets: stored type.
    DataSetAsText,
    DataSetAsCompound,
    DataSetAsOpaque,
    DataSetAsByte,
    DataSetAsFloat,
    // Data sets: shape and size.
    DataSetScalar,
    DataSetFlattened,
    DataSetThreeDimensional,
    DataSetTransposed,
    DataSetWithoutRows,
    DataSetOneRow,
    DataSetHalfTheRows,
    DataSetTwiceTheRows,
    DataSetExtraColumn,
    // Data sets: the dimensions their header declares, rewritten in place to
    // `value` while the stored elements stay as they were.
    DataSetDeclaredRows,
    DataSetDeclaredColumns,  // two-dimensional data sets only
    // Data sets: values. Floating-point data sets only.
    SignalAllNaN,
    SignalNaNInTheMiddle,
    SignalInfinityInTheMiddle,
    SignalHuge,
    // Data sets: values. Integer data sets (time stamps) only.
    StampsReversed,
    StampsRepeated,
    StampsCollapsed,
    StampBackwardsInTheMiddle,
    StampsJumpADay,
    StampsZero,
    StampFirstNegative,
    StampLastNegative,
    StampsHuge,
    // Data sets: storage.
    DataSetUnavailableFilter,  // stored through a filter this process lacks
    DataSetChecksumFailure,    // a middle chunk fails its checksum
    // The file's bytes.
    Truncate,   // to `value` bytes
    FlipByte,   // every bit of the byte at `value`
    ZeroBytes,  // eight bytes from `value`
    // Hostile rather than damaged: a data set whose elements come from the
    // file named by `text`, which must hold a data set of the same type and
    // shape at the same path (for external storage: at least as many raw
    // bytes as the data set's elements take). Not in ListDamages, which
    // knows no such file.
    DataSetExternalLink,     // its link replaced by an external link
    DataSetExternalStorage,  // its elements stored in `text`'s raw bytes
    DataSetVirtual,          // a virtual data set mapping `text`'s data set
    // Data sets: values. Floating-point data sets only.
    SignalAllZero,
    // Values a working sensor on a body does not record: every row the
    // first one (a stuck sensor), the values times 180/pi (an angular rate
    // stored in deg/s), every sign flipped, and every value clipped to
    // +-`real` (a range narrower than any sensor's).
    SignalStuck,
    SignalInDegrees,
    SignalSignsFlipped,
    SignalClipped,
  };

  Kind kind = Kind::Delete;
  // The object's path; for an attribute, that of the object that carries it.
  std::string path;
  // The attribute's name; empty for groups, data sets and the file's bytes.
  std::string attribute;
  std::int64_t value = 0;
  double real = 0.0;
  std::string text;

  // One line naming the damage and its item, for test reports.
  std::string Describe() const;
};

// Every damage to the file at `cleanPath`, in a fixed order.
std::vector<Damage> ListDamages(const std::string& cleanPath);

// Writes a copy of the file at `cleanPath` with the damage done to
// `damagedPath` (replacing what is there).
void WriteDamagedCopy(const std::string& cleanPath, const Damage& damage, const std::string& damagedPath);

}  // namespace qumo::testing
