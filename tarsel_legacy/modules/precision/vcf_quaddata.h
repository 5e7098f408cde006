// A quad atom on one channel of the four-channel colour table.
#ifndef TARSEL_PRECISION_VCF_QUADDATA_H_
#define TARSEL_PRECISION_VCF_QUADDATA_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

struct vcf_QuadData {
  vcf_QuadData() { updateCoefficients(); }
  esm_OutStream& write(esm_OutStream& outA) const;
  // Rebuilds the corner factors.
  esm_InStream& read(esm_InStream& inA);
  // The 4w × 4h grid in the patch and a channel of 0 … 3, or "Integrity
  // test failed".
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);
  // The weight bit of (row, col); "row or column out of range" beyond 0 … 3.
  bool getSig(const uint16* sigPtrA, int32 rowA, int32 colA) const;
  void setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const;
  void setSig(uint16 sigA);
  float response(const int32* sumA, const int32* sqSumA, int32 rowA, float minVarianceA) const;
  void updateCoefficients();

  uint8 x = 0;
  uint8 y = 0;
  uint8 w = 0;
  uint8 h = 0;
  uint16 sig = 0;
  uint8 color = 0;
  int8 coef[25] = {};
  float argWeight = 0.0f;
  float argOffset = 0.0f;
  uint8 actShift = 0;
  uint8 thrArr[15] = {};
  int8 actArr[16] = {};
};

#endif  // TARSEL_PRECISION_VCF_QUADDATA_H_
