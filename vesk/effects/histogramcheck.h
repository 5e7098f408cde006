// The argument checks the background model's histograms share, each
// failure one error line.
#ifndef VESK_EFFECTS_HISTOGRAMCHECK_H_
#define VESK_EFFECTS_HISTOGRAMCHECK_H_

#include "vesk/base/logging.h"

namespace vesk_effects {

// Init's: once (|twice| logged otherwise) and every size positive.
inline bool HistogramInitAllowed(bool initialized, const char* twice, int width, int height,
                                 int bin_size_exp) {
  if (initialized) {
    LOG(LS_ERROR) << twice;
    return false;
  }
  if (width <= 0 || height <= 0 || bin_size_exp <= 0) {
    LOG(LS_ERROR) << "Cannot Init() with non-positive width, height or" << " bin_size_exp";
    return false;
  }
  return true;
}

// The shift that takes a byte to its bin: a byte shifted by 8 or more is 0,
// so any larger exponent gives the same single bin (and no shift beyond the
// width of the type).
inline int HistogramByteShift(int bin_size_exp) { return bin_size_exp < 8 ? bin_size_exp : 8; }

// Before each use: initialised, and the pointers given (else |null_message|).
inline bool HistogramReady(bool initialized, bool pointers_given, const char* null_message) {
  if (!initialized) {
    LOG(LS_ERROR) << "Must call Init() first.";
    return false;
  }
  if (!pointers_given) {
    LOG(LS_ERROR) << null_message;
    return false;
  }
  return true;
}

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_HISTOGRAMCHECK_H_
