/*
 * Converts map types to names and back through one table, so a written name reads back as the same
 * type. The stream functions use these converters and thus throw on unknown values too.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {
// Index = value - 1.
constexpr const char* altTypeNamesE[] = {
    "ets_IDENTITY",     "ets_TRANS",    "ets_TRANS_SCALE",
    "ets_RIGID",        "ets_LINEAR",   "ets_TRANS_SCALE_XYZ",
    "ets_RIGID_MIRROR", "ets_RIGID_L2", "ets_RIGID_MIRROR_L2",
};
constexpr int32 altTypeCountE = sizeof(altTypeNamesE) / sizeof(altTypeNamesE[0]);
}  // namespace

ebs_String ets_string(ets_AltType altTypeA) {
  // An enum variable can hold numbers outside 1 to 9, which would index past the table; 4 gives
  // element 3, ets_RIGID.
  if (altTypeA < 1 || altTypeA > altTypeCountE) {
    throw ert_Error("ebs_String ets_string( ets_AltType altTypeA ): invalid type number '%i'",
                    static_cast<int32>(altTypeA));
  }
  return ebs_String(altTypeNamesE[altTypeA - 1]);
}

ets_AltType ets_altType(ebs_String stringA) {
  // A null text becomes "", which matches no name and can be printed in the error.
  const char* textL = stringA.cStr() != nullptr ? stringA.cStr() : "";
  for (int32 i = 0; i < altTypeCountE; ++i) {
    if (std::strcmp(textL, altTypeNamesE[i]) == 0) return static_cast<ets_AltType>(i + 1);
  }
  throw ert_Error("ets_AltType ets_altType( ebs_String stringA ): invalid string '%s'", textL);
}

void ets_writeAltType(esm_OutStream& outA, ets_AltType altTypeA) {
  ets_string(altTypeA).print(outA);
}

void ets_readAltType(esm_InStream& inA, ets_AltType& altTypeA) {
  ebs_String wordL;
  wordL.readWord(inA);
  // Assigned only after the lookup, so an unknown word leaves altTypeA unchanged.
  altTypeA = ets_altType(wordL);
}
