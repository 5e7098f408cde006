// Rectangles, polygons and the rectangle-onto-rectangle map.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Gives the corners as text without the class header, which keeps the expected strings short. The
// length is passed explicitly, so the buffer needs no terminator.
std::string rectCorners(const ets_FloatRect& rectA) {
  ets_FloatRect copyL(rectA);
  esm_OutMemStream outL(esm_IO_ASCII);
  copyL.writeCorners(outL);
  return std::string(reinterpret_cast<const char*>(outL.buffer()),
                     static_cast<size_t>(outL.size()));
}

// The corners are kept in the order given, which decides the sign of the area and the result for
// points on horizontal edges.
ets_FloatPolygon rectPolygon(std::initializer_list<ets_Float2DVec> cornersA) {
  return tarselArrayOf<ets_FloatPolygon>(cornersA);
}

TEST(EtsFloatRectTest, IntersectionsAndMargins) {
  // The cases are disjoint in both axes, partly overlapping, contained, and disjoint in y alone.
  // In the last one x still gives the overlap 0 to 5, while y collapses onto the larger minimum,
  // 12.
  const struct {
    ets_FloatRect a, b;
    const char* result;
  } casesL[] = {
      {{0, 0, 10, 10}, {20, 20, 30, 30}, "vecMin = ( 20, 20 ) vecMax = ( 20, 20 ) "},
      {{0, 0, 10, 10}, {5, -5, 15, 5}, "vecMin = ( 5, 0 ) vecMax = ( 10, 5 ) "},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, "vecMin = ( 2, 3 ) vecMax = ( 4, 5 ) "},
      {{0, 0, 10, 10}, {-5, 12, 5, 20}, "vecMin = ( 0, 12 ) vecMax = ( 5, 12 ) "},
  };
  for (const auto& c : casesL) {
    ets_FloatRect resultL;
    EXPECT_EQ(rectCorners(resultL.intersect(c.a, c.b)), c.result);
    // The integer intersection has to agree with the float one. The coordinates in the table are
    // whole numbers, so the conversions in both directions lose nothing.
    ets_IntRect intL = ets_IntRect(c.a) & ets_IntRect(c.b);
    EXPECT_EQ(rectCorners(ets_FloatRect(intL)), c.result);
  }
  // A point, the form in which the first disjoint pair comes back, counts as empty.
  EXPECT_TRUE(ets_FloatRect(20, 20, 20, 20).isEmpty());
  // An inverted rectangle is not empty by this test.
  EXPECT_FALSE(ets_FloatRect(10, 0, 0, 10).isEmpty());
  // The margin is more than half of both sides, so both axes collapse.
  EXPECT_EQ(rectCorners(ets_FloatRect(0, 0, 10, 4).expand(-6)),
            "vecMin = ( 4, -2 ) vecMax = ( 4, -2 ) ");
  EXPECT_EQ(rectCorners(ets_FloatRect(0, 0, 10, 4).expand(1)),
            "vecMin = ( -1, -1 ) vecMax = ( 11, 5 ) ");
  // About the centre (5, 2) the half extents 5 and 2 shrink to 2.5 and 1.
  EXPECT_EQ(rectCorners(ets_FloatRect(0, 0, 10, 4).scaled(0.5f)),
            "vecMin = ( 2.5, 1 ) vecMax = ( 7.5, 3 ) ");
  EXPECT_EQ(rectCorners(ets_FloatRect(ets_Float2DVec(5, 5), 4, 2)),
            "vecMin = ( 3, 4 ) vecMax = ( 7, 6 ) ");
  EXPECT_EQ(ets_FloatRect(0, 0, 3, 4).diagonal(), 5);
  ets_FloatRect rescaledL;
  // The rectangle fills the second half of the section in x and in y, so it has to land on the
  // second half of the 100 by 50 grid.
  rescaledL.setRescaled(ets_FloatRect(15, 30, 20, 40), ets_IntRect(10, 20, 20, 40), 100, 50);
  EXPECT_EQ(rectCorners(rescaledL), "vecMin = ( 50, 25 ) vecMax = ( 100, 50 ) ");
  // The map doubles x and then adds (1, 2), which takes the corner (1, 1) to (2 + 1, 1 + 2).
  ets_Float2DAlt shiftL(ets_Float2DVec(1, 2), ets_Float2DMat(2, 0, 0, 1));
  EXPECT_EQ(rectCorners(ets_FloatRect(0, 0, 1, 1).map(shiftL)),
            "vecMin = ( 1, 2 ) vecMax = ( 3, 3 ) ");
}

TEST(EtsFloatRectTest, IntegerRectangles) {
  ets_IntRect rectL(0, 0, 4, 3);
  // The maximum is exclusive: with x from 0 to 4, column 3 is the last one inside.
  EXPECT_TRUE(rectL.inside(3, 2));
  EXPECT_FALSE(rectL.inside(4, 2));
  EXPECT_FALSE(rectL.inside(0, -1));
  // Centres round down and not towards zero: 3 / 2 gives 1, and -3 / 2 gives -2. In the last case
  // the sum of the two x values does not fit in 32 bits, yet the centre must still be INT32_MAX.
  const struct {
    ets_IntRect rect;
    int32 x, y;
  } centersL[] = {
      {{0, 0, 4, 3}, 2, 1}, {{-3, -3, 0, 0}, -2, -2}, {{INT32_MAX, 0, INT32_MAX, 1}, INT32_MAX, 0}};
  for (const auto& c : centersL) {
    EXPECT_EQ(c.rect.center().xE, c.x);
    EXPECT_EQ(c.rect.center().yE, c.y);
  }
  // The converting constructor truncates towards zero, so -0.5 becomes 0 and 3.9 becomes 3.
  ets_IntRect truncatedL(ets_FloatRect(-0.5f, 0.5f, 2.7f, 3.9f));
  EXPECT_EQ(truncatedL.x1(), 0);
  EXPECT_EQ(truncatedL.y2(), 3);
  ets_IntRect importedL;
  // Rounding down takes the same -0.5 to -1, while 2.7 gives 2 either way.
  importedL.import(ets_FloatRect(-0.5f, 0.5f, 2.7f, 3.9f), ebs_FLOOR);
  EXPECT_EQ(importedL.x1(), -1);
  EXPECT_EQ(importedL.x2(), 2);
  // The shift moves both corners: y1 is 0 + 10 and x2 is 4 - 1.
  ets_IntRect movedL = rectL + ets_Int2DVec(-1, 10);
  EXPECT_EQ(movedL.y1(), 10);
  EXPECT_EQ(movedL.x2(), 3);
  // The number 4 is refused as a conversion type, and the check of x1 that follows needs the throw
  // to come before that corner is written.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              importedL.import(ets_FloatRect(), static_cast<ebs_FloatConvType>(4));
            }).find("unhandled conversion type"),
            std::string::npos);
  // This is still the value from the import that rounded down.
  EXPECT_EQ(importedL.x1(), -1);
}

TEST(EtsFloatRectTest, Polygons) {
  // The same square is listed in both directions. In this order the four shoelace terms are 0, 16,
  // 16 and 0, and half their sum is 16; the reverse order flips the sign.
  ets_FloatPolygon squareL = rectPolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  ets_FloatPolygon clockwiseL = rectPolygon({{0, 0}, {0, 4}, {4, 4}, {4, 0}});
  EXPECT_EQ(squareL.area(), 16);
  EXPECT_EQ(clockwiseL.area(), -16);
  // Two corners enclose nothing and stay below the minimum of three.
  EXPECT_EQ(rectPolygon({{0, 0}, {4, 0}}).area(), 0);
  // Points on the right-hand edge are inside, on the left-hand edge not;
  // on a horizontal edge the corner rule (t = 0 counts, t = 1 does not)
  // depends on the order of the corners.
  const struct {
    float x, y;
    bool inside, insideClockwise;
  } pointsL[] = {
      {2, 2, true, true},  {5, 2, false, false}, {4, 2, true, true},    {0, 2, false, false},
      {2, 0, true, false}, {2, 4, false, true},  {-1, 2, false, false}, {2, -0.5f, false, false},
  };
  // For the point (2, 0) the right-hand edge of the first square starts at (4, 0), so t is 0 and
  // the edge counts: one crossing, inside. In the reversed square that edge ends there with t = 1,
  // and the left-hand edge, though t is 0, lies to the left of the point: no crossing, outside.
  for (const auto& c : pointsL) {
    EXPECT_EQ(squareL.isInside(c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(clockwiseL.isInside(c.x, c.y), c.insideClockwise) << c.x << "," << c.y;
  }
  // The point lies on the segment between the corners, but fewer than three corners contain
  // nothing.
  EXPECT_FALSE(rectPolygon({{0, 0}, {4, 4}}).isInside(1, 1));
  // The limits come from different corners: the smallest x and largest y from the second, the
  // smallest y and largest x from the first.
  EXPECT_EQ(rectCorners(rectPolygon({{3, -1}, {0, 4}, {2, 2}}).boundingRect()),
            "vecMin = ( 0, -1 ) vecMax = ( 3, 4 ) ");
  EXPECT_EQ(rectCorners(ets_FloatPolygon().boundingRect()),
            "vecMin = ( 3.40282e+38, 3.40282e+38 ) vecMax = ( -3.40282e+38, -3.40282e+38 ) ");
  // Equality forgives 0.0001 on a coordinate of 4 but compares corner by corner, so the same
  // square listed in the other direction is unequal.
  EXPECT_TRUE(squareL == rectPolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4.0001f}}));
  EXPECT_FALSE(squareL == clockwiseL);
  // The corners are truncated to integers and listed from the minimum corner, along x first.
  ets_IntPolygon intL(ets_FloatRect(0.5f, 0.5f, 2.7f, 3.9f));
  EXPECT_EQ(tarselValueBytes(intL, esm_IO_ASCII),
            "ets_IntPolygon size = 4 ( ( 0, 0 ), ( 2, 0 ), ( 2, 3 ), ( 0, 3 ) )");
  // Truncation also goes towards zero below zero; rounding down would give -3 for y.
  ets_IntPolygon fromFloatsL(rectPolygon({{2.9f, -2.9f}}));
  EXPECT_EQ(fromFloatsL[0].xE, 2);
  EXPECT_EQ(fromFloatsL[0].yE, -2);
}

TEST(EtsFloatRectTest, RectangleOntoRectangle) {
  // The centres are (5, 5) and (20, 20), hence the shift of 15 for a pure translation, and the
  // diagonals are in the ratio 1 to 2.
  const ets_FloatRect fromL(0, 0, 10, 10);
  const ets_FloatRect ontoL(10, 10, 30, 30);
  const char* scaledL =
      "ets_Float2DAlt mat = ets_Float2DMat ( ( 2, 0 ), ( 0, 2 ) )\nvec = ( 10, 10 )\n";
  // Four types share one expected map, because the rectangles carry no rotation or mirroring that
  // could tell them apart.
  const struct {
    ets_AltType type;
    const char* alt;  // null: the type is not handled
  } casesL[] = {
      {ets_IDENTITY,
       "ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 0 ), ( 0, 1 ) )\nvec = ( 0, 0 )\n"},
      {ets_TRANS, "ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 0 ), ( 0, 1 ) )\nvec = ( 15, 15 )\n"},
      {ets_TRANS_SCALE, scaledL},
      {ets_RIGID, scaledL},
      {ets_LINEAR, scaledL},
      {ets_RIGID_MIRROR, scaledL},
      {ets_TRANS_SCALE_XYZ, nullptr},
      {ets_RIGID_L2, nullptr},
      {ets_RIGID_MIRROR_L2, nullptr},
  };
  for (const auto& c : casesL) {
    if (c.alt != nullptr) {
      EXPECT_EQ(tarselValueBytes(fromL.alt(ontoL, c.type), esm_IO_ASCII), c.alt) << c.type;
      continue;
    }
    // The whole message is compared, with the type's name taken from ets_string, so the error has
    // to tell which type was refused.
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { fromL.alt(ontoL, c.type); }),
              "ert_Error ets_Float2DAlt ets_FloatRect::alt( const ets_FloatRect& rectA, "
              "ets_AltType altTypeA ) const: altType '" +
                  std::string(ets_string(c.type).cStr()) + "' is not handled");
  }
  // Zero is no valid type, so the text reports the number where a name would stand.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              fromL.alt(ontoL, static_cast<ets_AltType>(0));
            }).find("invalid type number '0'"),
            std::string::npos);
  // A point rectangle scales by the other's diagonal over 1e-20.
  ets_Float2DAlt pointL =
      ets_FloatRect(1, 1, 1, 1).alt(ets_FloatRect(0, 0, 3e-20f, 4e-20f), ets_TRANS_SCALE);
  EXPECT_FLOAT_EQ(pointL.matE.a11E, 5);
}

TEST(EtsFloatRectTest, StoredFormsAndAssignments) {
  // The start-up comes before the reads and the assignments through ebs_Object further down.
  ets_init();
  ets_FloatRect rectL(0, 0, 10, 20);
  EXPECT_EQ(tarselValueBytes(rectL, esm_IO_ASCII),
            "ets_FloatRect vecMin = ( 0, 0 ) vecMax = ( 10, 20 ) ");
  EXPECT_EQ(tarselValueBytes(ets_IntRect(rectL), esm_IO_ASCII),
            "ets_IntRect vecMin = ( 0, 0 ) vecMax = ( 10, 20 ) ");
  ebs_String textL;
  rectL.writeToString(textL);
  EXPECT_STREQ(textL.cStr(), "ets_FloatRect vecMin = ( 0, 0 ) vecMax = ( 10, 20 ) ");
  ets_FloatRect backL;
  // The text written above is read back, so the reader must accept the writer's own labels and
  // spacing.
  backL.readFromString(textL);
  EXPECT_TRUE(backL == rectL);
  ets_FloatRectObj objL;
  objL.rectE = ets_FloatRect(-1, 2.5f, 3, 4);
  EXPECT_EQ(tarselValueBytes(objL, esm_IO_ASCII),
            "ets_FloatRectObj ets_FloatRect vecMin = ( -1, 2.5 ) vecMax = ( 3, 4 ) ");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<ets_FloatRectObj>(tarselValueBytes(objL, typeL), typeL).rectE ==
                objL.rectE);
    // INT32_MAX has no exact float value, so it comes back unchanged only if the integer corners
    // are stored as integers in both stream types.
    ets_IntRect intL = tarselValueRead<ets_IntRect>(
        tarselValueBytes(ets_IntRect(-5, 6, 7, INT32_MAX), typeL), typeL);
    EXPECT_EQ(intL.x1(), -5);
    EXPECT_EQ(intL.y2(), INT32_MAX);
  }
  // Conversions between the rectangle kinds.
  ets_FloatRect convertedL;
  // Through the base reference the virtual assignment runs and picks the conversion by the class
  // of the source.
  static_cast<ebs_Object&>(convertedL) = ets_IntRect(1, 2, 3, 4);
  EXPECT_TRUE(convertedL == ets_FloatRect(1, 2, 3, 4));
  static_cast<ebs_Object&>(convertedL) = objL;
  EXPECT_TRUE(convertedL == objL.rectE);
  ets_IntRect intL;
  // This direction truncates towards zero, as the converting constructor does.
  static_cast<ebs_Object&>(intL) = ets_FloatRect(1.9f, -1.9f, 3, 4);
  EXPECT_EQ(intL.x1(), 1);
  EXPECT_EQ(intL.y1(), -1);
  ets_Float2DVecArr arrL;
  ets_FloatRectObj otherObjL;
  // Conversion is not symmetric: a float rectangle accepts a rectangle object, but the object
  // refuses a bare rectangle, and an integer rectangle refuses the object.
  const struct {
    ebs_Object& target;
    const ebs_Object& source;
    const char* text;
  } refusalsL[] = {
      {convertedL, arrL,
       "ebs_Object& ets_FloatRect::operator=( const ebs_Object& objectA ) : cannot "
       "convert class 'ets_Float2DVecArr&' into 'ets_FloatRect&'"},
      {intL, objL,
       "ebs_Object& ets_IntRect::operator=( const ebs_Object& objectA ) : cannot convert "
       "class 'ets_FloatRectObj&' into 'ets_IntRect&'"},
      {otherObjL, rectL,
       "ebs_Object& ets_FloatRectObj::operator=( const ebs_Object& objectA ) : cannot "
       "convert class 'ets_FloatRect&' into 'ets_FloatRectObj&'"},
  };
  for (const auto& c : refusalsL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { c.target = c.source; }),
              std::string("ert_Error ") + c.text);
  }
  // The refused assignments have left their targets with the earlier values.
  EXPECT_TRUE(convertedL == objL.rectE);
  EXPECT_EQ(intL.x1(), 1);
  // Wrong labels.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              // Labels are matched with their case, so the small m already fails at the first one.
              tarselReadValue(backL, "ets_FloatRect vecmin = ( 0, 0 ) vecMax = ( 1, 1 )",
                              esm_IO_ASCII);
            }).find("string 'vecMin = ' does not match"),
            std::string::npos);
  // Here the first corner is read and the missing second label stops the reading.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(backL, "ets_FloatRect vecMin = ( 0, 0 ) ( 1, 1 )", esm_IO_ASCII);
            }).find("string 'vecMax = ' does not match"),
            std::string::npos);
}

}  // namespace
