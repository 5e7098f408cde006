/*
 * Pixel arithmetic and stored forms that keep every channel within a byte. Sums and differences
 * are formed as int and limited before they are narrowed, while scaling goes through the float
 * pixel and ebs_clampedByte. write() and read() use the same labels and channel order, so a change
 * to one needs the same change in the other.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_rgbbyte.h"

#include <algorithm>

namespace {

// The operands are promoted to int, so 200 + 100 is 300 and becomes 255 instead of wrapping to 44.
uint8 rgbByteSum(uint8 aA, uint8 bA) { return static_cast<uint8>(std::min(255, aA + bA)); }
uint8 rgbByteDifference(uint8 aA, uint8 bA) { return static_cast<uint8>(std::max(0, aA - bA)); }

}  // namespace

uint8 ebs_clampedByte(float valueA) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(valueA > 0)) return 0;
  if (valueA >= 255) return 255;
  return static_cast<uint8>(valueA);
}

ebs_RGBByte& ebs_RGBByte::operator+=(const ebs_RGBByte& pixelA) {
  *this = *this + pixelA;
  return *this;
}

ebs_RGBByte& ebs_RGBByte::operator-=(const ebs_RGBByte& pixelA) {
  rE = rgbByteDifference(rE, pixelA.rE);
  gE = rgbByteDifference(gE, pixelA.gE);
  bE = rgbByteDifference(bE, pixelA.bE);
  return *this;
}

ebs_RGBByte operator+(const ebs_RGBByte& aA, const ebs_RGBByte& bA) {
  return {rgbByteSum(aA.rE, bA.rE), rgbByteSum(aA.gE, bA.gE), rgbByteSum(aA.bE, bA.bE)};
}

ebs_RGBByte operator*(const ebs_RGBByte& pixelA, float factorA) {
  // A channel of 7 times 0.5 is 3.5 and is stored as 3.
  return ebs_RGBFloat(pixelA).operator*(factorA).toByte();
}

esm_OutStream& ebs_RGBByte::write(esm_OutStream& outA) const {
  if (!outA.ascii()) {
    outA.write(rE);
    outA.write(gE);
    outA.write(bE);
    return outA;
  }
  const char* labelsL[] = {"[r = ", ", g = ", ", b = "};
  const uint8 valuesL[] = {rE, gE, bE};
  for (int32 i = 0; i < 3; ++i) {
    outA.write(labelsL[i]);
    outA.write(static_cast<int16>(valuesL[i]));
  }
  outA.write("]");
  return outA;
}

esm_InStream& ebs_RGBByte::read(esm_InStream& inA) {
  uint8* valuesL[] = {&rE, &gE, &bE};
  if (!inA.ascii()) {
    for (uint8* valueL : valuesL) inA.read(*valueL);
    return inA;
  }
  const char* labelsL[] = {"[r = ", ", g = ", ", b = "};
  for (int32 i = 0; i < 3; ++i) {
    inA.check(labelsL[i]);
    int16 valueL = 0;
    inA.read(valueL);
    *valuesL[i] = static_cast<uint8>(valueL & 0xFF);
  }
  inA.check("]");
  return inA;
}
