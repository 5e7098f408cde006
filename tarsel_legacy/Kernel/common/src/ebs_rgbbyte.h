// An RGB pixel of three bytes and its stored form, its saturating
// arithmetic, and the float pixel of the interpolations.
#ifndef TARSEL_COMMON_EBS_RGBBYTE_H_
#define TARSEL_COMMON_EBS_RGBBYTE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

struct ebs_RGBByte {
  // Text "[r = R, g = G, b = B]"; binary the three bytes.
  esm_OutStream& write(esm_OutStream& outA) const;
  // Text values are read as 16-bit integers of which the low byte is kept.
  esm_InStream& read(esm_InStream& inA);

  // Each channel min(255, a + b), respectively max(0, a - b).
  ebs_RGBByte& operator+=(const ebs_RGBByte& pixelA);
  ebs_RGBByte& operator-=(const ebs_RGBByte& pixelA);
  bool operator==(const ebs_RGBByte&) const = default;

  uint8 rE = 0;
  uint8 gE = 0;
  uint8 bE = 0;
};

// A real channel value truncated toward zero and clamped to 0..255 (NaN
// gives 0).
uint8 ebs_clampedByte(float valueA);

// Each channel min(255, a + b).
ebs_RGBByte operator+(const ebs_RGBByte& aA, const ebs_RGBByte& bA);
// Each channel trunc(v × f) clamped to 0..255.
ebs_RGBByte operator*(const ebs_RGBByte& pixelA, float factorA);

struct ebs_RGBFloat {
  ebs_RGBFloat() = default;
  ebs_RGBFloat(float rA, float gA, float bA) : rE(rA), gE(gA), bE(bA) {}
  explicit ebs_RGBFloat(const ebs_RGBByte& pixelA) : rE(pixelA.rE), gE(pixelA.gE), bE(pixelA.bE) {}
  ebs_RGBFloat operator+(const ebs_RGBFloat& pixelA) const {
    return {rE + pixelA.rE, gE + pixelA.gE, bE + pixelA.bE};
  }
  ebs_RGBFloat operator*(float factorA) const { return {rE * factorA, gE * factorA, bE * factorA}; }
  // Each channel truncated toward zero and clamped to 0..255.
  ebs_RGBByte toByte() const { return {ebs_clampedByte(rE), ebs_clampedByte(gE), ebs_clampedByte(bE)}; }

  float rE = 0;
  float gE = 0;
  float bE = 0;
};

#endif  // TARSEL_COMMON_EBS_RGBBYTE_H_
