/*
 * Translates pixel types to names and bit sizes and names back to types, using two tables indexed
 * by the enum value. The stream operators go through the same name functions, so they accept and
 * refuse the same values.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_pixeltype.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Both tables follow the order of the enum: egr_SHORT_565_RGB is 3 and finds its name and its 16
// bits at index 3.
constexpr const char* pixelTypeNamesE[] = {"egr_BIT_MASK",      "egr_BYTE_GRAY",
                                           "egr_SHORT_555_RGB", "egr_SHORT_565_RGB",
                                           "egr_LONG_RGB",      "egr_LONG_ARGB"};
constexpr int32 pixelTypeBitsE[] = {1, 8, 16, 16, 32, 32};

}  // namespace

int32 egr_bitsPerPixel(egr_PixelType pixelTypeA) {
  // Called for its throw, which keeps a bad value from indexing the table.
  if (!egr_isPixelType(pixelTypeA)) egr_string(pixelTypeA);
  return pixelTypeBitsE[pixelTypeA];
}

ebs_String egr_string(egr_PixelType pixelTypeA) {
  if (!egr_isPixelType(pixelTypeA)) {
    throw ert_Error("ebs_String egr_string( egr_PixelType pixelTypeA ): invalid type number '%i'",
                    static_cast<int32>(pixelTypeA));
  }
  return ebs_String(pixelTypeNamesE[pixelTypeA]);
}

egr_PixelType egr_pixelType(const ebs_String& stringA) {
  for (int32 i = 0; i <= egr_LONG_ARGB; ++i) {
    if (stringA == pixelTypeNamesE[i]) return static_cast<egr_PixelType>(i);
  }
  throw ert_Error("egr_PixelType egr_pixelType( const ebs_String& stringA ): invalid string '%s'",
                  stringA.cStr() != nullptr ? stringA.cStr() : "");
}

esm_OutStream& operator<<(esm_OutStream& outA, egr_PixelType pixelTypeA) {
  egr_string(pixelTypeA).print(outA);
  return outA;
}

esm_InStream& operator>>(esm_InStream& inA, egr_PixelType& pixelTypeA) {
  ebs_String wordL;
  wordL.readWord(inA);
  // An unknown word throws before the assignment, so pixelTypeA keeps its value.
  pixelTypeA = egr_pixelType(wordL);
  return inA;
}
