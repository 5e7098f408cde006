// The n-dimensional affine map, the chains of maps and the normaliser.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_normalizer.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2darr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormaparr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Fills the two members directly, so nothing here checks that vecA has as many elements as matA
// has rows.
ets_FloatAlt floatAltOf(const ets_FloatMat& matA, const ets_FloatVec& vecA) {
  ets_FloatAlt altL;
  altL.matE = matA;
  altL.vecE = vecA;
  return altL;
}

// The matrix acts first and the vector is added afterwards: (1, 1) becomes (2, 3) and then (3, 4).
TEST(EtsFloatAltTest, MapsAndStoredForm) {
  ets_init();
  ets_FloatAlt altL = floatAltOf(etsMat({{2, 0}, {0, 3}}), etsVec({1, 1}));
  EXPECT_EQ(etsValues(altL.map(etsVec({1, 1}))), (std::vector<float>{3, 4}));
  // With vecE emptied the map is the bare matrix product, so the result is (2, 3) and no size
  // error is raised.
  altL.vecE.free();
  EXPECT_EQ(etsValues(altL.map(etsVec({1, 1}))), (std::vector<float>{2, 3}));
  // The text names the operator* of ets_FloatMat, because the affine map leaves the size check to
  // its matrix: 3 elements given, width 2.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { altL.map(etsVec({1, 1, 1})); }),
            "ert_RangeError ets_FloatVec ets_FloatMat::operator*( const ets_FloatVec& vecA ) "
            "const: sizes 3 and 2 differ");
  // The cast selects the assignment from any class. A plain matrix is refused there rather than
  // taken as a map without translation.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(altL) = ets_FloatMat(); }),
            "ert_Error ebs_Object& ets_FloatAlt::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatMat&' into 'ets_FloatAlt&'");
  // The vector was freed above; it is filled again so that the stored form shows elements after
  // "vec =".
  altL.vecE = etsVec({-1, 0.5f});
  EXPECT_EQ(tarselValueBytes(altL, esm_IO_ASCII),
            "ets_FloatAlt 1.00\nmat = ets_FloatMat ets_FloatVecArr version = 1.00\nsize = 2 (\n"
            "ets_FloatVec size = 2 ( 2, 0 ), \nets_FloatVec size = 2 ( 0, 3 ) )\n"
            "vec = ets_FloatVec size = 2 ( -1, 0.5 )\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const ets_FloatAlt readL = tarselValueRead<ets_FloatAlt>(tarselValueBytes(altL, typeL), typeL);
    EXPECT_TRUE(static_cast<const ebs_Object&>(readL) == altL);
  }
  // The matrix is the same and only one vector element differs, so the comparison has to look at
  // vecE as well.
  EXPECT_FALSE(static_cast<const ebs_Object&>(altL) == floatAltOf(altL.matE, etsVec({-1, 0.6f})));
  // Version 1.01 is compared as the number 101 against 100. The stream ends right after "mat = ",
  // so the version must be refused before the matrix is read.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselValueRead<ets_FloatAlt>("ets_FloatAlt 1.01\nmat = ", esm_IO_ASCII);
            }).find("version number '101' of stream data is newer than version number '100'"),
            std::string::npos);
  // Here the version is accepted and the keyword fails, since "matrix =" does not continue as "mat
  // =".
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselValueRead<ets_FloatAlt>("ets_FloatAlt 1.00\nmatrix = ", esm_IO_ASCII);
            }).find("string 'mat =' does not match"),
            std::string::npos);
}

TEST(EtsVectorMapArrTest, ChainsApplyTheirElementsInOrder) {
  ets_init();
  ets_VectorMapArr chainL;
  // A chain without elements is the identity.
  EXPECT_EQ(etsValues(chainL.map(etsVec({3, -4}))), (std::vector<float>{3, -4}));
  ebs_ObjectArr mapsL;
  mapsL.append().assign(ets_Normalizer());
  // The order of appending is the order of application. Swapped, (3, 4) would go to (7, 9) and
  // then to about (0.61, 0.79), which the check below would notice.
  mapsL.append().assign(floatAltOf(etsMat({{2, 0}, {0, 2}}), etsVec({1, 1})));
  static_cast<ebs_Object&>(chainL) = mapsL;
  // The normaliser first: (0.6, 0.8), then 2x + 1.
  etsExpectNear(chainL.map(etsVec({3, 4})), etsVec({2.2f, 2.6f}), 1e-6);
  // The length of (0, 3, 4) is 5, and each element is divided by it; the normaliser is not bound
  // to two dimensions.
  EXPECT_EQ(etsValues(ets_Normalizer().map(etsVec({0, 3, 4}))), (std::vector<float>{0, 0.6f, 0.8f}));
  // A zero vector has no direction and comes back as zeros, where dividing by its length would
  // give NaN.
  EXPECT_EQ(etsValues(ets_Normalizer().map(etsVec({0, 0}))), (std::vector<float>{0, 0}));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(chainL, typeL);
    const ets_VectorMapArr readL = tarselValueRead<ets_VectorMapArr>(bytesL, typeL);
    // Writing the read chain again must give the same bytes, which compares the stored elements
    // without needing an equality for chains.
    EXPECT_EQ(tarselValueBytes(readL, typeL), bytesL);
    etsExpectNear(readL.map(etsVec({3, 4})), etsVec({2.2f, 2.6f}), 1e-6);
  }
  // A chain that was never assigned holds no array, and its stored form says so with a null
  // reference.
  EXPECT_EQ(tarselValueBytes(ets_VectorMapArr(), esm_IO_ASCII),
            "ets_VectorMapArr 1.00\nmap arr ref = ebs_ObjectRef to NULL \n");
  // A copy is a copy of the chain.
  ets_VectorMapArr copyL(chainL);
  // Freeing the original must not reach the copy, while the freed chain itself falls back to the
  // identity.
  chainL.free();
  etsExpectNear(copyL.map(etsVec({3, 4})), etsVec({2.2f, 2.6f}), 1e-6);
  EXPECT_EQ(etsValues(chainL.map(etsVec({3, 4}))), (std::vector<float>{3, 4}));
}

TEST(EtsVectorMapArrTest, ElementsAndReferencesOfOtherClasses) {
  ets_init();
  ebs_ObjectArr mapsL;
  mapsL.append().assign(ets_Normalizer());
  mapsL.append().assign(ebs_IntObj(4));
  ets_VectorMapArr chainL;
  static_cast<ebs_Object&>(chainL) = mapsL;
  // Assigning the array does not check its elements. The wrong class shows only when map() reaches
  // it, and the index in the text counts from 0.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { chainL.map(etsVec({1})); }),
            "ert_Error const ets_VectorMap& ets_VectorMapArr::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\nelement 1 of class 'ebs_IntObj' is no ets_VectorMap");
  // An object that is no collection is refused by the assignment itself, unlike a wrong element
  // inside a collection.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(chainL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& ets_VectorMapArr::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'ets_VectorMapArr&'");
  // Reading makes the same demand on the class that the stored reference names.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselValueRead<ets_VectorMap2DArr>(
                  "ets_VectorMap2DArr 1.00\nmap arr ref = ebs_ObjectRef to ebs_IntObj 4 \n",
                  esm_IO_ASCII);
            }),
            "ert_Error esm_InStream& ets_VectorMap2DArr::read( esm_InStream& inA ): map arr ref "
            "refers to class 'ebs_IntObj', which is no collection");
}

TEST(EtsVectorMapArrTest, TwoDimensionalChains) {
  ets_init();
  ets_Float2DAlt scaleL, shiftL;
  scaleL.setScale(2, ets_Float2DVec(0, 0));
  shiftL.setIdentity();
  // An identity matrix with a vector is a pure shift, here by (1, -1).
  shiftL.vecE = ets_Float2DVec(1, -1);
  ebs_ObjectArr mapsL;
  mapsL.append().assign(scaleL);
  mapsL.append().assign(shiftL);
  ets_VectorMap2DArr chainL;
  EXPECT_TRUE(chainL.map(ets_Float2DVec(5, 6)) == ets_Float2DVec(5, 6));
  static_cast<ebs_Object&>(chainL) = mapsL;
  // Scaling first gives (10, 12) and the shift then (11, 11); the other order would give (12, 10).
  EXPECT_TRUE(chainL.map(ets_Float2DVec(5, 6)) == ets_Float2DVec(11, 11));
  // The operator applies the whole chain as map() does: (1, 0) to (2, 0) to (3, -1).
  EXPECT_TRUE(chainL * ets_Float2DVec(1, 0) == ets_Float2DVec(3, -1));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const ets_VectorMap2DArr readL =
        tarselValueRead<ets_VectorMap2DArr>(tarselValueBytes(chainL, typeL), typeL);
    EXPECT_TRUE(readL.map(ets_Float2DVec(5, 6)) == ets_Float2DVec(11, 11));
  }
}

}  // namespace
