// One atom of a compact quad feature: a 4 × 4 grid of w × h cells at
// (x, y), each weighted +1 (sign bit r · 4 + c set) or −1; its response is
// normalised by the region's deviation and quantised by 15 thresholds.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTQUADDATA_H_
#define TARSEL_FACEFINDER_VLF_COMPACTQUADDATA_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class vlf_CompactQuadData {
 public:
  vlf_CompactQuadData() { updateCoefficients(); }
  vlf_CompactQuadData(const vlf_CompactQuadData&) = default;
  virtual ~vlf_CompactQuadData() = default;
  vlf_CompactQuadData& operator=(const vlf_CompactQuadData&) = default;
  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  // Rebuilds the corner factors.
  virtual esm_InStream& read(esm_InStream& inA);

  // x + 4w ≤ width and y + 4h ≤ height, or "Integrity test failed".
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);
  // The weight bit of (row, col) of a sign mask; a row or column outside
  // 0 … 3 throws "row or column out of range".
  bool getSig(const uint16* sigPtrA, int32 rowA, int32 colA) const;
  void setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const;
  // Sets sig and rebuilds the corner factors.
  void setSig(uint16 sigA);
  // Σ cell weight · cell sum / (A · deviation); 0 for a region whose
  // variance is at most |minVarianceA|.
  float response(const int32* sumA, const int32* sqSumA, int32 rowA, float minVarianceA) const;
  // coef from sig.
  void updateCoefficients();

  uint8 x = 0;
  uint8 y = 0;
  uint8 w = 0;
  uint8 h = 0;
  uint16 sig = 0;
  int8 coef[25] = {};
  float argWeight = 0.0f;
  float argOffset = 0.0f;
  uint8 actShift = 0;
  uint8 thrArr[15] = {};
  int8 actArr[16] = {};

 private:
  void transform(int32 opA, int32 patchSideA);
};

// The sign-mask bit of (row, col): "row or column out of range" beyond 0 … 3.
int32 vlf_quadSigBit(int32 rowA, int32 colA, const char* signatureA);

#endif  // TARSEL_FACEFINDER_VLF_COMPACTQUADDATA_H_
