// The pieces shared by the scan-feature library's classes: the library's
// errors (the signature, a colon and a line break, then the message), the
// look-up-table bin of a response and the statistics of a grey patch.
#ifndef TARSEL_SCANFEATURE_VPF_FORM_H_
#define TARSEL_SCANFEATURE_VPF_FORM_H_

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

// Throws "<signatureA>:\n<message>" with the printf-style message.
[[noreturn]] void vpf_throw(const char* signatureA, const char* formatA, ...)
    ERT_PRINTF_FORMAT(2, 3);

// Throws "<signatureA>:\ninconsistent feature data (<detailA>)".
[[noreturn]] void vpf_inconsistent(const char* signatureA, const char* detailA);

// The largest patch side a stored feature may have.
inline constexpr int32 vpf_maxPatchSide = 4096;

// Throws "inconsistent feature data (patch size)" unless both sides lie in
// [0, vpf_maxPatchSide].
void vpf_checkPatchSize(const char* signatureA, int32 widthA, int32 heightA);

// The nearest integer of |valueA| (halves to even) as int32; a value
// outside the int32 range, or NaN, gives INT32_MIN.
int32 vpf_roundToInt32(float valueA);

// The bin of a response in a table of |tblSizeA| entries: the rounded
// response taken as a signed 16-bit value, clamped to [0, tblSizeA - 1].
inline int32 vpf_bin(float responseA, int32 tblSizeA) {
  // Below 2^22 in magnitude adding and taking away 1.5 · 2^23 rounds to
  // the nearest integer, halves to even, in the default rounding mode.
  constexpr float kShiftL = 12582912.0f;
  const int32 roundedL = (responseA > -4194304.0f && responseA < 4194304.0f)
                             ? static_cast<int32>((responseA + kShiftL) - kShiftL)
                             : vpf_roundToInt32(responseA);
  const int32 binL = static_cast<int16>(static_cast<uint32>(roundedL) & 0xFFFFu);
  if (binL < 0) return 0;
  return binL >= tblSizeA ? tblSizeA - 1 : binL;
}

// The mean and the inverse standard deviation of the |widthA| × |heightA|
// bytes at |patchA| (rows |strideA| apart); the inverse is 0 for a flat
// patch or an empty one.
void vpf_patchStatistics(const uint8* patchA, int32 strideA, int32 widthA, int32 heightA,
                         float& avgA, float& invDevA);

#endif  // TARSEL_SCANFEATURE_VPF_FORM_H_
