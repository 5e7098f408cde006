// The projector and the basis projection map.
#include "tarsel_legacy/modules/featurespace/vfs_ldpmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/modules/featurespace/vfs_projector.h"

namespace {

// Copies the elements out so that EXPECT_EQ compares length and values exactly, with no tolerance.
std::vector<float> vfsLdpElements(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.dataE, vecA.dataE + vecA.sizeE);
}

// The first two unit axes of a three-element space: unweighted, the map keeps elements 0 and 1 and
// clears element 2.
vfs_LdpMap vfsPlaneBasis() {
  vfs_LdpMap mapL;
  mapL.vecArrE.append().assign(etsVec({1, 0, 0}));
  mapL.vecArrE.append().assign(etsVec({0, 1, 0}));
  return mapL;
}

}  // namespace

TEST(VfsProjectionTest, ProjectorRows) {
  vfs_Projector projectorL;
  // A projector without rows answers a three-element input with an empty vector instead of a size
  // error.
  EXPECT_TRUE(vfsLdpElements(projectorL.map(etsVec({3, 4, 5}))).empty());
  // The cast reaches the ebs_Object overload, which takes a plain matrix as the projector's rows
  // but refuses a vector further down.
  static_cast<ebs_Object&>(projectorL) = etsMat({{1, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(vfsLdpElements(projectorL.map(etsVec({3, 4, 5}))), (std::vector<float>{3, 4, 0}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { projectorL.map(etsVec({3, 4})); }),
            "ert_Error const ets_VectorMap& vfs_Projector::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\nsizes 2 and 3 differ");
  evcTestRoundTrip(projectorL);
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(projectorL) = ets_FloatVec(); }),
            "ert_Error ebs_Object& vfs_Projector::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatVec&' into 'vfs_Projector&'");
  projectorL.free();
  EXPECT_EQ(projectorL.altE.height(), 0);
}

TEST(VfsProjectionTest, BasisModes) {
  const ets_FloatVec xL = etsVec({3, 4, 5});
  vfs_LdpMap mapL = vfsPlaneBasis();
  EXPECT_EQ(vfsLdpElements(mapL.map(xL)), (std::vector<float>{3, 4, 0}));
  mapL.complementaryE = true;
  // The input minus its projection: (3, 4, 5) - (3, 4, 0).
  EXPECT_EQ(vfsLdpElements(mapL.map(xL)), (std::vector<float>{0, 0, 5}));
  mapL.complementaryE = false;
  mapL.bijectiveE = true;
  mapL.diagArrE = etsVec({2, 0.5f});
  // Weights 2 and 0.5 turn the projection (3, 4, 0) into (6, 2, 0); the remainder (0, 0, 5) is
  // taken from the unweighted projection and added unchanged.
  EXPECT_EQ(vfsLdpElements(mapL.map(xL)), (std::vector<float>{6, 2, 5}));
  mapL.vecE = etsVec({1, 1, 1});
  // The translation comes last, so the weights do not scale it.
  EXPECT_EQ(vfsLdpElements(mapL.map(xL)), (std::vector<float>{7, 3, 6}));
  evcTestRoundTrip(mapL);
  // A compact basis vector acts like its unpacked float vector.
  vfs_LdpMap compactL;
  ets_CompactVec packedL;
  packedL = etsVec({1, 0, 0});
  compactL.vecArrE.append().assign(packedL);
  ets_FloatVec unpackedL;
  packedL.expand(unpackedL);
  vfs_LdpMap floatL;
  floatL.vecArrE.append().assign(unpackedL);
  EXPECT_EQ(vfsLdpElements(compactL.map(xL)), vfsLdpElements(floatL.map(xL)));
  // Extra weights are never read; a shorter basis vector touches the
  // leading elements only.
  vfs_LdpMap mixedL = vfsPlaneBasis();
  mixedL.vecArrE.append().assign(etsVec({1, 1}));
  // Four weights for three vectors pass the check, which refuses only too few; the 9 belongs to no
  // vector.
  mixedL.diagArrE = etsVec({1, 1, 0.5f, 9});
  vfs_LdpMap assignedL;
  assignedL = mixedL;
  // The short vector's dot product is 3 + 4 = 7, and its weight 0.5 makes that 3.5, added to
  // elements 0 and 1 of (3, 4, 0).
  EXPECT_EQ(vfsLdpElements(assignedL.map(xL)), (std::vector<float>{6.5f, 7.5f, 0}));
  evcTestRoundTrip(mixedL);
  // On the line: the weighted projection is summed whole before the
  // complementary map takes it from x; the bijective map adds the
  // remainder x − (v · x) v to it instead of scaling by (weight − 1).
  const struct {
    bool complementary;
    int32 basisCount;
    float want;
  } roundingL[] = {
      {true, 2, 1.0f - (0.1f + 0.3f)},  // 0.600000024, not (1 − 0.1) − 0.3
      {false, 1, 0.1f},                 // not 1 + (0.1 − 1) = 0.100000024
  };
  for (const auto& caseL : roundingL) {
    vfs_LdpMap lineL;
    for (int32 i = 0; i < caseL.basisCount; ++i) lineL.vecArrE.append().assign(etsVec({1}));
    lineL.diagArrE = caseL.basisCount == 2 ? etsVec({0.1f, 0.3f}) : etsVec({0.1f});
    lineL.complementaryE = caseL.complementary;
    // One flag is set in each case, because complementary would hide bijective if both were.
    lineL.bijectiveE = !caseL.complementary;
    // Exact comparison is the point here: the two orders of summing differ only in the last bits.
    EXPECT_EQ(lineL.map(etsVec({1})).dataE[0], caseL.want) << caseL.complementary;
  }
  // The size is compared with the first basis vector before any projection, so the three-element
  // translation in mapL plays no part.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(etsVec({1, 2})); }),
            "ert_Error const ets_VectorMap& vfs_LdpMap::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninVecA.size() (2) != inDimL (3)");
}

TEST(VfsProjectionTest, StoredVersionsAndMembers) {
  // Version 1.00: the basis as rows, no vec and no bijective.
  vfs_LdpMap readL;
  ets_FloatVecArr rowsL(2);
  rowsL[0] = etsVec({1, 0, 0});
  rowsL[1] = etsVec({0, 1, 0});
  // Put together by hand because write produces version 1.03 only. The text ends after
  // complementary, so a reader that asked for vec or bijective would find nothing there.
  const std::string oldL = "vfs_LdpMap 1.00\nvec arr =   " + tarselObjectBytes(rowsL, esm_IO_ASCII) +
                           "\ndiag arr =      ebs_FloatArr size = 0 ( )\ncomplementary = false\n";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, oldL, esm_IO_ASCII); }),
            "(nothing thrown)")
      << oldL;
  // Each row of the old array has become its own element of the object array.
  EXPECT_EQ(readL.vecArrE.size(), 2);
  EXPECT_EQ(vfsLdpElements(readL.map(etsVec({3, 4, 5}))), (std::vector<float>{3, 4, 0}));
  // Fields that version 1.00 lacks keep the target's earlier values, here the defaults of a new
  // map.
  EXPECT_FALSE(readL.bijectiveE);
  EXPECT_EQ(readL.vecE.sizeE, 0);
  const std::string textL = tarselObjectBytes(readL, esm_IO_ASCII);
  EXPECT_EQ(textL.substr(0, 27), "vfs_LdpMap 1.03\nvec arr =  ");
  // Members that do not fit are refused; the map keeps what it had.
  vfs_LdpMap badL = vfsPlaneBasis();
  // Setting the public field runs no check; the mismatch is refused when the map is assigned to
  // another.
  badL.diagArrE = etsVec({1});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL = badL; })
                .find("diag arr has 1 values for 2 basis vectors"),
            std::string::npos);
  // Only the source of an assignment is checked, so a valid map can replace the unfit one and
  // clear its weights.
  badL = vfsPlaneBasis();
  badL.vecArrE.append().assign(etsVec({1, 1, 0, 0}));
  // Elements count from 0, so the third vector is reported as 2; the limit 3 is the length of the
  // first vector.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL = badL; })
                .find("vec arr element 2 has 4 elements, at most 3 expected"),
            std::string::npos);
  vfs_LdpMap noBasisL;
  noBasisL.vecE = etsVec({1});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL = noBasisL; }).find("vec arr empty"),
            std::string::npos);
  // The check runs before the first field is copied, so three refused assignments leave both
  // vectors in place.
  EXPECT_EQ(readL.vecArrE.size(), 2);
  // A translation of another size than the input is taken; adding it
  // raises the vector addition's size error.
  vfs_LdpMap longVecL = vfsPlaneBasis();
  longVecL.vecE = etsVec({1, 1, 1, 1});
  vfs_LdpMap takenL;
  takenL = longVecL;
  EXPECT_EQ(takenL.vecE.sizeE, 4);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { takenL.map(etsVec({3, 4, 5})); }).find("floatVecA.sizeE (4) != sizeE (3)"),
            std::string::npos);
  std::string shortL = textL;
  const std::string emptyDiagL = tarselObjectBytes(ebs_FloatArr(), esm_IO_ASCII);
  ebs_FloatArr oneL;
  oneL.append(2.0f);
  // Swaps the empty weight array for one holding a single value. The text still parses as version
  // 1.03, but one weight for two vectors must fail the check after the fields are read.
  shortL.replace(shortL.find(emptyDiagL), emptyDiagL.size(), tarselObjectBytes(oneL, esm_IO_ASCII));
  vfs_LdpMap freshL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(freshL, shortL, esm_IO_ASCII); })
                .find("diag arr has 1 values"),
            std::string::npos)
      << shortL;
  // The fields went into a local map, so the refused read leaves freshL empty.
  EXPECT_EQ(freshL.vecArrE.size(), 0);
}
