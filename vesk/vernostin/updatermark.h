// The mark the product's updater reads to learn that the helper was used: the
// string value "dr" = "1" of the helper's per-application state key in the
// current user's hive.

#ifndef VESK_VERNOSTIN_UPDATERMARK_H_
#define VESK_VERNOSTIN_UPDATERMARK_H_

namespace ostin {

// The updater's per-application state keys, the helper's id among them, and
// the value of the mark.
extern const char16_t kUpdaterClientStateKey[];  // Software\Orvane\Update\ClientState
extern const char16_t kUpdaterAppId[];
extern const char16_t kUpdaterDidRunValue[];  // "dr"

// Creates the key when missing and writes the mark; false when either fails.
bool WriteUpdaterDidRunMark();

}  // namespace ostin

#endif  // VESK_VERNOSTIN_UPDATERMARK_H_
