// The kinds of affine map that an estimation may produce, with their names
// and their stored text form (the bare name).
#ifndef TARSEL_GEOMETRY_ETS_ALTTYPE_H_
#define TARSEL_GEOMETRY_ETS_ALTTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

enum ets_AltType : int32 {
  ets_IDENTITY = 1,
  ets_TRANS = 2,
  ets_TRANS_SCALE = 3,
  ets_RIGID = 4,
  ets_LINEAR = 5,
  ets_TRANS_SCALE_XYZ = 6,
  ets_RIGID_MIRROR = 7,
  ets_RIGID_L2 = 8,
  ets_RIGID_MIRROR_L2 = 9,
};

// The name of a type; another value throws.
ebs_String ets_string(ets_AltType altTypeA);
// The type of exactly that name (case counts); another string throws.
ets_AltType ets_altType(ebs_String stringA);
// The bare name, without quotes or terminator.
void ets_writeAltType(esm_OutStream& outA, ets_AltType altTypeA);
// One blank-delimited word, through ets_altType.
void ets_readAltType(esm_InStream& inA, ets_AltType& altTypeA);

#endif  // TARSEL_GEOMETRY_ETS_ALTTYPE_H_
