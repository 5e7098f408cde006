// Tests only: a float cue of given values and the stored-form round trip
// of an object.
#ifndef TARSEL_CUE_EVC_CUETESTSUPPORT_H_
#define TARSEL_CUE_EVC_CUETESTSUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

inline evc_FloatCue evcTestFloatCue(const std::vector<float>& valuesA, float centerA = 0.0f,
                                    float factorA = 20.0f) {
  evc_FloatCue cueL;
  cueL.vecE.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) cueL.vecE.dataE[i] = valuesA[i];
  cueL.fermiCenterE = centerA;
  cueL.fermiFactorE = factorA;
  return cueL;
}

// Writes, reads into a new object of the class and writes again: both
// forms must give the same bytes.
inline void evcTestRoundTrip(const ebs_Object& objectA) {
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(objectA, typeL);
    ebs_ObjectPtr backL;
    backL.create(objectA.classId());
    tarselReadValue(*backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(*backL, typeL), bytesL) << objectA.classId().nameE << typeL;
  }
}

#endif  // TARSEL_CUE_EVC_CUETESTSUPPORT_H_
