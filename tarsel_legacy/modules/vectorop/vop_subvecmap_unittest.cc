/*
 * Runs the same windows through the map of each library and compares what comes out, be it values
 * or an error. A helper turns either outcome into text, so one table can hold both. The second
 * test follows out-of-range fields through reading, copying and mapping.
 */
#include "tarsel_legacy/modules/vectorop/vop_subvecmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_subvecmap.h"

namespace {

// The input counts up from 10, so an output value shows the index it came from: 12 is element 2.
// The result is the values, each followed by a space, or the error's text; an empty window gives
// an empty string.
template <class Map>
std::string subMapped(int32 offsA, int32 sizeA, int32 nA) {
  Map mapL;
  mapL.offsE = offsA;
  mapL.sizeE = sizeA;
  ets_FloatVec inL;
  inL.size(nA);
  for (int32 i = 0; i < nA; ++i) inL[i] = static_cast<float>(10 + i);
  try {
    const ets_FloatVec outL = mapL.map(inL);
    std::string textL;
    for (int32 i = 0; i < outL.sizeE; ++i) textL += std::to_string(static_cast<int>(outL[i])) + " ";
    return textL;
  } catch (const ert_Error& errorA) {
    return errorA.text();
  }
}

}  // namespace

TEST(VopSubVecMapTest, WindowsOfBothLibraries) {
  struct Case {
    int32 offs, size, n;
    const char* vop;
    const char* vqc;
  };
  // With offset 2, size 4 and 5 values, 2 + 4 = 6 is too many: the vop map throws and its twin
  // cuts the size to 5 - 2 = 3. With offset 7 and size -1 the vop map takes size 0 and still
  // throws, as 7 > 5, while the twin moves the start to 5 and returns nothing.
  const Case casesL[] = {
      {2, -1, 5, "12 13 14 ", "12 13 14 "},
      {2, 4, 5,
       "ert_Error const ets_VectorMap& vop_SubVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& "
       "outVecA ) const:\noffs(2) + size(4) > inVecA.size()(5)",
       "12 13 14 "},
      {7, -1, 5,
       "ert_Error const ets_VectorMap& vop_SubVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& "
       "outVecA ) const:\noffs(7) + size(0) > inVecA.size()(5)",
       ""},
      {0, 0, 3, "", ""},
      {1, 2, 3, "11 12 ", "11 12 "},
  };
  for (const Case& c : casesL) {
    EXPECT_EQ(subMapped<vop_SubVecMap>(c.offs, c.size, c.n), c.vop) << c.offs << " " << c.size;
    EXPECT_EQ(subMapped<vqc_SubVecMap>(c.offs, c.size, c.n), c.vqc) << c.offs << " " << c.size;
  }
}

// The fields are read and copied as they stand; the map refuses a negative
// offset, and a size below -1 is the output vector's to refuse.
TEST(VopSubVecMapTest, FieldsOutOfRangeAreRefusedWhereTheyAreUsed) {
  vop_SubVecMap mapL;
  mapL.offsE = 1;
  mapL.sizeE = 2;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const auto readL = tarselValueRead<vop_SubVecMap>(tarselObjectBytes(mapL, typeL), typeL);
    EXPECT_EQ(readL.offsE, 1);
    EXPECT_EQ(readL.sizeE, 2);
  }
  EXPECT_EQ(tarselObjectBytes(mapL, esm_IO_ASCII), "vop_SubVecMap 1.00\noffs = 1\nsize = 2\n");
  // The read succeeds with offset -1, because it checks the header and labels but not the range of
  // the values.
  tarselReadValue(mapL, "vop_SubVecMap 1.00\noffs = -1\nsize = 2\n", esm_IO_ASCII);
  EXPECT_EQ(mapL.offsE, -1);
  tarselReadValue(mapL, "vop_SubVecMap 1.00\noffs = 0\nsize = -2\n", esm_IO_ASCII);
  EXPECT_EQ(mapL.sizeE, -2);
  vqc_SubVecMap badL;
  badL.sizeE = -3;
  vqc_SubVecMap twinL;
  twinL = badL;
  EXPECT_EQ(twinL.sizeE, -3);
  for (int32 offsL : {-1, 0}) {
    // Each pass has one bad field only: offset -1 with a good size, then a good offset with size
    // -3.
    const int32 sizeL = offsL == -1 ? 2 : -3;
    const std::string vopL = subMapped<vop_SubVecMap>(offsL, sizeL, 4);
    const std::string vqcL = subMapped<vqc_SubVecMap>(offsL, sizeL, 4);
    if (offsL == -1) {
      // The offset is checked ahead of the part where the libraries differ, so both give this
      // message.
      EXPECT_NE(vopL.find("offs (-1) < 0"), std::string::npos) << vopL;
      EXPECT_NE(vqcL.find("offs (-1) < 0"), std::string::npos) << vqcL;
    } else {
      // Size -3 passes the window checks of both maps, since 4 < 0 - 3 and -3 > 4 are both false,
      // and fails when the output array is sized.
      EXPECT_NE(vopL.find("ert_TmplArr"), std::string::npos) << vopL;
      EXPECT_NE(vqcL.find("ert_TmplArr"), std::string::npos) << vqcL;
    }
  }
}
