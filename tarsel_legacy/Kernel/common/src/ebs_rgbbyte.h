// An RGB pixel of three bytes and its stored form.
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

  uint8 rE = 0;
  uint8 gE = 0;
  uint8 bE = 0;
};

#endif  // TARSEL_COMMON_EBS_RGBBYTE_H_
