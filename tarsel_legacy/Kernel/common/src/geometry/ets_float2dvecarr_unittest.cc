// The vector arrays: sizing, conversions, point-set operations and the
// stored forms with their older variants and bounds.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

ets_Float2DVecArr vecArrOf(std::initializer_list<ets_Float2DVec> vecsA) {
  return tarselArrayOf<ets_Float2DVecArr>(vecsA);
}

// Follows one array through shrinking, growing and release, to pin down when elements survive.
TEST(EtsVecArrTest, SizingKeepsOrDropsElements) {
  ets_Float2DVecArr arrL = vecArrOf({{1, 2}, {3, 4}, {5, 6}});
  const ets_Float2DVec* bufferL = arrL.dataE;
  arrL.size(0);
  EXPECT_EQ(arrL.dataE, bufferL);  // the buffer stays
  // Growing back within the buffer clears nothing, so code that resizes without filling sees old
  // values.
  arrL.size(3);
  EXPECT_TRUE(arrL[2] == ets_Float2DVec(5, 6));  // and shows the old elements
  // With true as the second argument the existing elements are kept as the array grows, and the
  // added ones are zero.
  arrL.size(5, true);
  EXPECT_TRUE(arrL[1] == ets_Float2DVec(3, 4));
  EXPECT_TRUE(arrL[4] == ets_Float2DVec(0, 0));
  // Set by hand so that the reset of this flag by free() can be observed.
  arrL.exactSizeE = true;
  arrL.free();
  EXPECT_EQ(arrL.dataE, nullptr);
  EXPECT_EQ(arrL.allocatedSizeE, 0);
  EXPECT_FALSE(arrL.exactSizeE);
  EXPECT_FALSE(arrL.ownDataE);
}

TEST(EtsVecArrTest, Conversions) {
  ets_Float3DVecArr threeL;
  threeL.size(1);
  threeL[0] = ets_Float3DVec(1, 2, 3);
  ets_Float2DVecArr arrL = vecArrOf({{7, 7}, {8, 8}});
  // Through the base reference the virtual assignment runs, which selects the conversion by the
  // source's class. The target shrinks from two elements to one, and z is dropped.
  static_cast<ebs_Object&>(arrL) = threeL;
  ASSERT_EQ(arrL.size(), 1);
  EXPECT_TRUE(arrL[0] == ets_Float2DVec(1, 2));
  ets_Int2DVecArr intL;
  intL.size(1);
  intL[0] = ets_Int2DVec(-3, 4);
  static_cast<ebs_Object&>(arrL) = intL;
  EXPECT_TRUE(arrL[0] == ets_Float2DVec(-3, 4));
  // Conversion to integers truncates towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
  intL = vecArrOf({{2.9f, -2.9f}, {0.5f, 7}});
  ASSERT_EQ(intL.size(), 2);
  EXPECT_EQ(intL[0].xE, 2);
  EXPECT_EQ(intL[0].yE, -2);
  // An integer object is a source that none of the array classes in the table accepts.
  ebs_IntObj otherL;
  ets_Int3DVecArr int3L;
  ets_Float3DMatArr matsL;
  ets_ComplexVec complexL;
  const struct {
    ebs_Object& target;
    const char* name;
    const char* separator;
  } refusalsL[] = {
      {arrL, "ets_Float2DVecArr", ""},  {threeL, "ets_Float3DVecArr", ""},
      {intL, "ets_Int2DVecArr", ""},    {int3L, "ets_Int3DVecArr", ""},
      {matsL, "ets_Float3DMatArr", ""}, {complexL, "ets_ComplexVec", " "},
  };
  // The complex vector's message names ebs_ComplexArr and has a space before the colon, which is
  // why the expected text is assembled with a special case and a separator.
  for (const auto& c : refusalsL) {
    std::string signatureL = std::string(c.name) + "::operator=( const ebs_Object& objectA )";
    EXPECT_EQ(
        tarselThrownText<ert_Error>([&] { c.target = otherL; }),
        "ert_Error ebs_Object& " +
            (c.name == std::string("ets_ComplexVec") ? std::string("ebs_ComplexArr::operator=( "
                                                                   "const ebs_Object& objectA )")
                                                     : signatureL) +
            c.separator + ": cannot convert class 'ebs_IntObj&' into '" +
            (c.name == std::string("ets_ComplexVec") ? "ebs_ComplexArr" : c.name) + "&'");
  }
  // A refusal has to come before any resizing, so the sizes from the conversions above still hold.
  EXPECT_EQ(arrL.size(), 1);  // the targets are unchanged
  EXPECT_EQ(intL.size(), 2);
}

// A map of a class derived from the affine map: its own map() must be the
// one used.
class vecArrDoubledAlt : public ets_Float2DAlt {
 public:
  using ets_VectorMap2D::map;
  // Doubling the affine result makes a shortcut visible: code that read matE and vecE directly
  // instead of calling this override would give half the expected values.
  const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const override {
    // The qualified name calls the base version; an unqualified virtual call would come back here
    // without end.
    ets_Float2DAlt::map(inA, outA);
    outA *= 2;
    return *this;
  }
};

TEST(EtsVecArrTest, PointSets) {
  ets_Float2DVecArr arrL = vecArrOf({{15, 30}, {10, 20}});
  ets_Float2DVecArr gridL;
  // The section runs from (10, 20) to (20, 40). For (15, 30), x is 5 / 10 × 100 = 50 and y is 10 /
  // 20 × 50 = 25; the section's corner lands on (0, 0).
  gridL.rescale(arrL, ets_FloatRect(10, 20, 20, 40), 100, 50);
  EXPECT_TRUE(gridL == vecArrOf({{50, 25}, {0, 0}}));
  ets_Float2DAlt altL;
  // With the origin as centre the translation is zero, so the map simply doubles each point.
  altL.setScale(2, ets_Float2DVec(0, 0));
  arrL.map(altL);
  EXPECT_TRUE(arrL == vecArrOf({{30, 60}, {20, 40}}));
  EXPECT_FALSE(arrL == vecArrOf({{30, 60}}));
  // The differences are about 3e-5 and 5e-5 of the values, inside the tolerance.
  EXPECT_TRUE(arrL == vecArrOf({{30.001f, 60}, {20, 40.002f}}));
  // Matrices, affine maps and their derived classes all map as their map()
  // does, point by point.
  const ets_Float2DMat matL(0.3f, -1.7f, 2.1f, 0.9f);
  vecArrDoubledAlt doubledL;
  doubledL.matE = matL;
  doubledL.vecE = ets_Float2DVec(0.5f, -0.25f);
  const ets_VectorMap2D* mapsL[] = {&matL, &doubledL, &altL};
  for (const ets_VectorMap2D* mapL : mapsL) {
    // Very large and very small coordinates together make a different order of float operations
    // likely to show, as the results are compared exactly below.
    ets_Float2DVecArr mappedL = vecArrOf({{1.1f, -2.3f}, {1e6f, 3e-7f}});
    // The copy keeps the original points, because map() overwrites the array it is called on.
    ets_Float2DVecArr expectedL = mappedL;
    mappedL.map(*mapL);
    for (int32 i = 0; i < 2; ++i) {
      ets_Float2DVec pointL = mapL->map(expectedL[i]);
      EXPECT_EQ(mappedL[i].xE, pointL.xE);
      EXPECT_EQ(mappedL[i].yE, pointL.yE);
    }
  }
}

TEST(EtsVecArrTest, StoredForms) {
  ets_init();
  ets_Float2DVecArr arrL = vecArrOf({{1, 2}, {3.5f, -4}});
  EXPECT_EQ(tarselValueBytes(arrL, esm_IO_ASCII),
            "ets_Float2DVecArr size = 2 ( ( 1, 2 ), ( 3.5, -4 ) )");
  // An empty list leaves both padding spaces between the brackets.
  EXPECT_EQ(tarselValueBytes(ets_Float2DVecArr(), esm_IO_ASCII), "ets_Float2DVecArr size = 0 (  )");
  ets_Float3DVecArr threeL;
  threeL.size(1);
  threeL[0] = ets_Float3DVec(1, 2, 3);
  // Unlike the 2D form, the 3D form ends with a newline.
  EXPECT_EQ(tarselValueBytes(threeL, esm_IO_ASCII), "ets_Float3DVecArr size = 1 ( ( 1, 2, 3 ) )\n");
  ets_Int3DVecArr int3L;
  int3L.size(2);
  int3L[1] = ets_Int3DVec(-1, 0, 1);
  ets_AbsPhaseVec absPhaseL;
  absPhaseL.size(1);
  absPhaseL[0] = ebs_AbsPhase{2, 16384};
  ets_ComplexVec complexL;
  complexL.size(1);
  complexL[0] = ebs_Complex{1, -1};
  ets_Int2DVecArr intL;
  intL = arrL;
  const ebs_Object* objectsL[] = {&arrL, &threeL, &intL, &int3L, &absPhaseL, &complexL};
  // Every object is compared with its own text, which serves as the reference for both the text
  // and the binary round trip.
  for (const ebs_Object* objectL : objectsL) {
    const std::string textL = tarselValueBytes(*objectL, esm_IO_ASCII);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      // Cloning gives an object of the same class without naming it here, and free() empties the
      // clone so that its elements can only come from the stream.
      ebs_ObjectPtr backL = objectL->clone();
      backL->free();
      tarselReadValue(*backL, tarselValueBytes(*objectL, typeL), typeL);
      EXPECT_EQ(tarselValueBytes(*backL, esm_IO_ASCII), textL) << typeL;
    }
  }
  // The sign of the imaginary part stands after the i, so 1 - i is written as 1 + i-1.
  EXPECT_EQ(tarselValueBytes(complexL, esm_IO_ASCII), "ets_ComplexVec size = 1 ( ( 1 + i-1 ) )");
}

TEST(EtsVecArrTest, OlderIntegerForms) {
  ets_init();
  // The older text starts with a different title in place of the class name, and the elements must
  // still be read the same way.
  ets_Int2DVecArr intL = tarselValueRead<ets_Int2DVecArr>(
      "Int2DVec array size = 2 ( ( 1, 2 ), ( 3, 4 ) )", esm_IO_ASCII);
  ASSERT_EQ(intL.size(), 2);
  EXPECT_EQ(intL[1].yE, 4);
  ets_Int3DVecArr int3L =
      tarselValueRead<ets_Int3DVecArr>("Int3DVec array size = 1 ( ( 1, 2, 3 ) )", esm_IO_ASCII);
  ASSERT_EQ(int3L.size(), 1);
  EXPECT_EQ(int3L[0].zE, 3);
  // Binary: a zero int32 in place of the header.
  const int32 olderL[] = {0, 2, 5, 6, -7, 8};
  // After the zero come the count 2 and the pairs (5, 6) and (-7, 8). The string needs an explicit
  // length because the data contains zero bytes.
  ets_Int2DVecArr binaryL = tarselValueRead<ets_Int2DVecArr>(
      std::string(reinterpret_cast<const char*>(olderL), sizeof(olderL)), esm_IO_BINARY);
  ASSERT_EQ(binaryL.size(), 2);
  EXPECT_EQ(binaryL[1].xE, -7);
}

// Covers wrong delimiters and impossible counts in text, then damaged counts and cut-off elements
// in binary.
TEST(EtsVecArrTest, BadStoredForms) {
  ets_init();
  const struct {
    const char* text;
    const char* error;
  } casesL[] = {
      {"ets_Float2DVecArr size=1 ( ( 1, 2 ) )", "string 'size = ' does not match"},
      {"ets_Float2DVecArr size = 1 ( 1, 2 ) )", "string '(' does not match"},
      {"ets_Float2DVecArr size = -1 (  )",
       "esm_InStream& ets_Float2DVecArr::read( esm_InStream& inA ): stored count -1 is out "
       "of range"},
      {"ets_Float2DVecArr size = 2000000000 ( ( 1, 2 ) )",
       "esm_InStream& ets_Float2DVecArr::read( esm_InStream& inA ): stored count 2000000000 "
       "is out of range"},
      {"ets_Float3DVecArr size = 99 ( ( 1, 2, 3 ) )",
       "esm_InStream& ets_Float3DVecArr::read( esm_InStream& inA ): stored count 99 is out "
       "of range"},
      {"ets_Int2DVecArr size = -5 ( )",
       "esm_InStream& ets_Int2DVecArr::read( esm_InStream& inA ): stored count -5 is out of "
       "range"},
      {"ets_Float3DMatArr size = 40 ets_Float3DMat",
       "esm_InStream& ets_Float3DMatArr::read( esm_InStream& inA ): stored count 40 is out of "
       "range"},
      {"ets_Int2DVecArr size = 1 ( ( 1, 2 ) ", "string ')' does not match"},
      {"ets_Int2DVecArr size = 2 ( ( 1, 2 ),( 3, 4 ) )", "string ', ' does not match"},
  };
  // The stored class name decides which object is created, so one table can mix array classes.
  // Counts such as 40 and 99 are refused like negative ones, as the text after them holds one
  // element at most.
  for (const auto& c : casesL) {
    esm_InMemStream inL(c.text, static_cast<int64>(std::strlen(c.text)), esm_IO_ASCII);
    std::string errorL = tarselThrownText<ert_Error>([&] { ebs_readStoredObject(inL); });
    // Only a part of the message is searched for, because some cases list just the distinctive
    // piece.
    EXPECT_NE(errorL.find(c.error), std::string::npos) << c.text << "\n" << errorL;
  }
  ets_Int3DVecArr int3L;
  // Reading into an existing array allows the whole message to be compared, here for the older
  // title, whose count is checked as well.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(int3L, "Int3DVec array size = 100 ( )", esm_IO_ASCII); }),
            "ert_Error esm_InStream& ets_Int3DVecArr::read( esm_InStream& inA ): stored count "
            "100 is out of range");
  // Binary counts beyond the bytes that follow, and truncated elements.
  ets_Float2DVecArr arrL = vecArrOf({{1, 2}, {3, 4}});
  std::string bytesL = tarselValueBytes(arrL, esm_IO_BINARY);
  std::string hugeL = bytesL;
  // The changed bytes turn the count of 2 into one far beyond the data that follows.
  hugeL[6] = '\x7f';
  hugeL[9] = '\x7f';
  ets_Float2DVecArr targetL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(targetL, hugeL, esm_IO_BINARY);
            }).find("is out of range"),
            std::string::npos);
  // Two bytes are missing from the last float. The count still passes, and the failure comes from
  // the float read itself.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselReadValue(targetL, bytesL.substr(0, bytesL.size() - 2), esm_IO_BINARY);
            }),
            "ert_Error void esm_InStream::read( float& floatA ): could not read binary value");
}

}  // namespace
