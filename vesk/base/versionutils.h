// Dotted version numbers ("1.2.3").
#ifndef VESK_BASE_VERSIONUTILS_H_
#define VESK_BASE_VERSIONUTILS_H_

#include <string>

namespace vesk_base {

// Stores the value of each "."-separated piece of |text| (its leading
// decimal digits; 0 when there are none; values too large for an int are
// held at the largest int) in |values| until |count| are stored. True when
// |count| pieces were found; false when the text ran out first, with the
// values stored so far kept. Pieces beyond |count| are ignored.
bool ParseVersionString(const std::string& text, int count, int* values);

// The first non-zero first[i] - second[i], 0 when all |count| are equal.
// A difference outside the int range is held at its nearest end.
int CompareVersions(const int* first, const int* second, int count);

}  // namespace vesk_base

#endif  // VESK_BASE_VERSIONUTILS_H_
