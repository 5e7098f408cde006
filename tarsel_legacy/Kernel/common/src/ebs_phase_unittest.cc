/*
 * Checks the phase functions against known angles and the standard library, then the stored forms
 * of phases, complex values and magnitude/phase pairs. Written forms are compared byte for byte,
 * and text is read back with wrapping, rounding and a missing mark. The first test must run
 * ebs_init() before it uses the tables.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EbsPhaseTest, SineCosineAndArctangentOfPhaseCodes) {
  ebs_init();
  // Covers the axes, the diagonals, the origin and points with unequal sides. Half a turn is
  // expected as -32768, since 32768 does not fit an int16.
  const struct {
    float x, y;
    int16 code;
  } anglesL[] = {{1, 0, 0},       {0, 1, 16384},   {-1, 0, -32768}, {0, -1, -16384},
                 {0, 0, 0},       {1, 1, 8192},    {-1, -1, -24576}, {-1, 1, 24576},
                 {1, -1, -8192},  {2, 1, 4836},    {-2, 1, 27932},  {1, -2, -11548}};
  for (const auto& a : anglesL) {
    EXPECT_EQ(ebs_phaseAtan2(a.x, a.y), a.code) << a.x << " " << a.y;
  }
  EXPECT_NEAR(ebs_phaseSin(0), 0, 1e-6);
  EXPECT_NEAR(ebs_phaseCos(16384), 0, 1e-6);
  // Every code agrees with the angle's sine and cosine well within a table
  // step.
  float worstL = 0;
  // The step is odd, so the samples reach every offset within the buckets of 128 codes, not just a
  // few.
  for (int32 code = -32768; code < 32768; code += 37) {
    const double angleL = code * std::numbers::pi / 32768;
    worstL = std::max<float>(worstL, std::fabs(ebs_phaseSin(static_cast<int16>(code)) -
                                               static_cast<float>(std::sin(angleL))));
    worstL = std::max<float>(worstL, std::fabs(ebs_phaseCos(static_cast<int16>(code)) -
                                               static_cast<float>(std::cos(angleL))));
  }
  // An offset of 64 codes is about 0.0061 radians, so the first-order correction leaves an error
  // near 0.00002. Without the correction the bound would be missed.
  EXPECT_LT(worstL, 1e-4f);
  // 8192 is a quarter of pi, so both parts are 2 / sqrt(2).
  const ebs_Complex valueL = ebs_complexFromAbsPhase(ebs_AbsPhase{2, 8192});
  EXPECT_NEAR(valueL.reE, std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(valueL.imE, std::sqrt(2.0f), 1e-4f);
}

// The text of writeA(stream) in the form |typeA|.
template <class Write>
std::string phaseTestWritten(esm_IOType typeA, Write writeA) {
  esm_OutMemStream outL(typeA);
  writeA(outL);
  // Built from pointer and size, because the binary form may hold zero bytes.
  return std::string(reinterpret_cast<const char*>(outL.buffer()), static_cast<size_t>(outL.size()));
}

TEST(EbsPhaseTest, ElementForms) {
  using namespace std::string_literals;
  EXPECT_EQ(phaseTestWritten(esm_IO_ASCII, [](esm_OutStream& outA) {
              ebs_writeComplex({1.5f, -2}, outA);
              outA.write(" ");
              ebs_writeAbsPhase({2, 16384}, outA);
            }),
            "( 1.5 + i-2 ) 2 exp( 0.5PI i ) ");
  // The float 1 comes first and the int16 -2 after it, both with the low byte first. The s suffix
  // keeps the leading zeros in the expected string.
  EXPECT_EQ(phaseTestWritten(esm_IO_BINARY, [](esm_OutStream& outA) { ebs_writeAbsPhase({1, -2}, outA); }),
            "\0\0\x80\x3F\xFE\xFF"s);
  // 1PI lands on 32768 and wraps to the negative end. The last two are 0.5 and -2.5 code units
  // before rounding.
  const struct {
    const char* text;
    int32 phase;
  } phasesL[] = {{"0.5PI", 16384}, {"-0.25PI", -8192}, {"1PI", -32768}, {"2.5PI", 16384},
                  // Half units round away from zero.
                  {"0.0000152587890625PI", 1}, {"-0.0000762939453125PI", -3}};
  for (const auto& c : phasesL) {
    esm_InMemStream inL(c.text, static_cast<int64>(std::strlen(c.text)), esm_IO_ASCII);
    int16 phaseL = 0;
    ebs_readPhase(phaseL, inL);
    EXPECT_EQ(phaseL, c.phase) << c.text;
  }
  const std::string textL = "( 3 + i4 ) 2 exp( -0.5PI i )";
  esm_InMemStream inL(textL.data(), static_cast<int64>(textL.size()), esm_IO_ASCII);
  ebs_Complex complexL;
  ebs_AbsPhase absPhaseL;
  ebs_readComplex(complexL, inL);
  ebs_readAbsPhase(absPhaseL, inL);
  EXPECT_EQ(complexL.reE, 3);
  EXPECT_EQ(complexL.imE, 4);
  EXPECT_EQ(absPhaseL.absE, 2);
  EXPECT_EQ(absPhaseL.phaseE, -16384);
  // A phase without its "PI" is refused and the code left alone.
  const std::string radiansL = "0.5 rad";
  esm_InMemStream radL(radiansL.data(), static_cast<int64>(radiansL.size()), esm_IO_ASCII);
  int16 keptL = 77;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ebs_readPhase(keptL, radL); })
                .find("string 'PI' does not match with stream content"),
            std::string::npos);
  EXPECT_EQ(keptL, 77);
}

}  // namespace
