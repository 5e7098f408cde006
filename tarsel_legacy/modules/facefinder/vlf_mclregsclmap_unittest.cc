/*
 * Checks the regression map against results worked out by hand and through its stored forms. The
 * first test sets the public fields directly and takes map through the powers, the exponential,
 * the bounds and the size error. The second writes a map and reads it back in text and binary,
 * then edits the text to give it a negative order.
 */
#include "tarsel_legacy/modules/facefinder/vlf_mclregsclmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

ets_FloatVec vlfMclVec(const std::vector<float>& valuesA) {
  ets_FloatVec vecL;
  vecL.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) vecL.dataE[i] = valuesA[i];
  return vecL;
}

}  // namespace

TEST(VlfMclRegSclMapTest, PolynomialExponentialAndClamps) {
  struct Case {
    int32 order;
    std::vector<float> coefficients, input;
    float mapOffs, fixOffs, minOut, maxOut;
    bool useExp;
    float expected;
  };
  // The first row is 2 * 1 + 3 * 1 + 0.5 = 5.5, the second 1 * 2 + 1 * 4 = 6.
  const Case casesL[] = {
      {1, {2, 3}, {1, 1}, 0.5f, 0.0f, -10.0f, 10.0f, false, 5.5f},
      {2, {1, 1}, {2}, 0.0f, 0.0f, -10.0f, 10.0f, false, 6.0f},
      // e^0 less the fixed offset.
      {1, {1}, {-0.5f}, 0.5f, 0.25f, -10.0f, 10.0f, true, 0.75f},
      {1, {1}, {-20.0f}, 0.0f, 0.0f, -10.0f, 10.0f, false, -10.0f},
      // Crossed bounds: the upper one wins.
      {1, {1}, {5.0f}, 0.0f, 0.0f, 1.0f, 0.0f, false, 0.0f},
      {1, {1}, {-5.0f}, 0.0f, 0.0f, 1.0f, 0.0f, false, 0.0f},
      // Order 0 keeps the offset-only map.
      {0, {}, {3, 4}, 0.5f, 0.0f, -10.0f, 10.0f, false, 0.5f},
  };
  for (const Case& c : casesL) {
    vlf_MclRegSclMap mapL;
    mapL.orderE = c.order;
    mapL.vecE = vlfMclVec(c.coefficients);
    mapL.mapOffsE = c.mapOffs;
    mapL.fixOffsE = c.fixOffs;
    mapL.minOutE = c.minOut;
    mapL.maxOutE = c.maxOut;
    mapL.useExpE = c.useExp;
    EXPECT_FLOAT_EQ(mapL.map(vlfMclVec(c.input)), c.expected) << c.order << " " << c.expected;
  }
  // Order 1 and two inputs need two coefficients, so the third makes fPrd throw before the bounds,
  // still 0 here, come into play.
  vlf_MclRegSclMap mapL;
  mapL.orderE = 1;
  mapL.vecE = vlfMclVec({1, 2, 3});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mapL.map(vlfMclVec({1, 2})); })
                .find("float vlf_MclRegSclMap::fPrd( const ets_FloatVec& inVecA, const ets_FloatVec& "
                      "refVecA ) const:\nrefVecA has incorrect size"),
            std::string::npos);
}

TEST(VlfMclRegSclMapTest, StoredForms) {
  vlf_MclRegSclMap mapL;
  mapL.orderE = 2;
  mapL.vecE = vlfMclVec({1, -2});
  mapL.mapOffsE = 0.5f;
  mapL.useExpE = true;
  // The later result e^0.5 is about 1.65 and passes under this bound; the default 0 would clamp
  // it.
  mapL.maxOutE = 3.0f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(mapL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vlf_MclRegSclMap>(bytesL, typeL), typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(mapL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\nmap offs = 0.5\nuse exp =  true\n"), std::string::npos) << textL;
  // A negative order is read as stored: no coefficient count fits it but
  // that of an empty input.
  std::string negativeL = textL;
  negativeL.replace(negativeL.find("order =    2"), 12, "order =    -1");
  // The coefficients have to go too: an empty input needs -1 * 0 = 0 of them and is accepted,
  // while one element asks for -1 and is refused.
  negativeL.replace(negativeL.find("size = 2 ( 1, -2 )"), 18, "size = 0 ( )");
  const auto readL = tarselValueRead<vlf_MclRegSclMap>(negativeL, esm_IO_ASCII);
  EXPECT_EQ(readL.orderE, -1);
  EXPECT_FLOAT_EQ(readL.map(ets_FloatVec()), std::exp(0.5f));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL.map(vlfMclVec({1})); }).find("refVecA has incorrect size"),
            std::string::npos);
}
