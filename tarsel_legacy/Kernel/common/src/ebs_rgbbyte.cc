#include "tarsel_legacy/Kernel/common/src/ebs_rgbbyte.h"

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
