// A scan window over a byte image and its integral images of the pixel
// values and of their squares (32-bit entries that wrap; window sums are
// differences of four entries modulo 2^32).
#ifndef TARSEL_DETECTOR_VLF_PATCH_H_
#define TARSEL_DETECTOR_VLF_PATCH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vlf_Patch : public ebs_Object {
 public:
  vlf_Patch() = default;
  vlf_Patch(const vlf_Patch& patchA) : ert_RefCounted(), ebs_Object() { operator=(patchA); }
  ~vlf_Patch() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Patch& operator=(const vlf_Patch& patchA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the eight int32 fields; reading clears the
  // positions.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The window covers the whole image; sumA and sqSumA become its
  // (w + 1) · (h + 1) integral images (entry (r, c) sums rows < r and
  // columns < c). Images whose integral size exceeds int32 are refused.
  void init(const eim_ByteImage& imageA, ebs_IntArr& sumA, ebs_IntArr& sqSumA);
  // Moves the window by (dxA, dyA) when it stays inside the image.
  bool move(int32 dxA, int32 dyA);

  // The record "vlf_Patch" (0x425002).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  int32 imgWidthE = 0;
  int32 imgHeightE = 0;
  int32 intWidthE = 0;
  int32 xE = 0;
  int32 yE = 0;
  int32 strideE = 1;
  const uint8* pixelE = nullptr;
  const int32* sumE = nullptr;
  const int32* sqSumE = nullptr;
};

#endif  // TARSEL_DETECTOR_VLF_PATCH_H_
