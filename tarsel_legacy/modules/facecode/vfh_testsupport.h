// Tests only: the round trip of stored objects through both stream forms,
// and float arrays from lists.
#ifndef TARSEL_FACECODE_VFH_TESTSUPPORT_H_
#define TARSEL_FACECODE_VFH_TESTSUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

// |objectA| written, read into a new |Type| and written again gives the same
// bytes, in text and in binary; the object read back in text.
template <class Type>
Type vfhTestRoundTrip(const Type& objectA) {
  Type textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(objectA, typeL);
    Type readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL) << (typeL == esm_IO_ASCII ? "text" : "binary");
    if (typeL == esm_IO_ASCII) textL = readL;
  }
  return textL;
}

inline ebs_FloatArr vfhTestFloats(const std::vector<float>& valuesA) {
  ebs_FloatArr arrL;
  arrL.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) arrL.dataE[i] = valuesA[i];
  return arrL;
}

#endif  // TARSEL_FACECODE_VFH_TESTSUPPORT_H_
