#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/modules/facecode/vfh_testsupport.h"

namespace {

class VfhBitCueTest : public ::testing::Test {
 protected:
};

// A cue of |bitsA| bits whose words are all |wordA|.
vfh_BitCue bitCueOfWords(int32 bitsA, uint32 wordA) {
  vfh_BitCue cueL;
  cueL.sizeE = bitsA;
  cueL.bitArrE.size(vfh_BitCue::wordCount(bitsA));
  cueL.bitArrE.fill(static_cast<int32>(wordA));
  return cueL;
}

TEST_F(VfhBitCueTest, BinarisesFloatArrays) {
  const float nanL = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> thirtyThreeL(33, -1.0f);
  thirtyThreeL[32] = 3.0f;
  struct Case {
    std::vector<float> values;
    int32 size;
    std::vector<uint32> words;
  };
  const Case casesL[] = {
      {{0.5f, -1.0f, 0.0f, 2.0f}, 4, {0x9u}},
      {thirtyThreeL, 33, {0x0u, 0x1u}},
      {{nanL, 1.0f, nanL, -0.0f}, 4, {0x2u}},
      {{}, 0, {}},
  };
  for (const Case& c : casesL) {
    const vfh_BitCue cueL(vfhTestFloats(c.values));
    EXPECT_EQ(cueL.sizeE, c.size);
    ASSERT_EQ(cueL.bitArrE.sizeE, static_cast<int32>(c.words.size()));
    for (size_t w = 0; w < c.words.size(); ++w) EXPECT_EQ(static_cast<uint32>(cueL.bitArrE.dataE[w]), c.words[w]);
  }
  // A float vector is a float array.
  ets_FloatVec vecL;
  static_cast<ebs_FloatArr&>(vecL) = vfhTestFloats({1.0f, 1.0f});
  EXPECT_EQ(static_cast<uint32>(vfh_BitCue(vecL).bitArrE.dataE[0]), 0x3u);
}

TEST_F(VfhBitCueTest, SimilarityOverWholeWords) {
  struct Case {
    vfh_BitCue a;
    vfh_BitCue b;
    float sim;
  };
  const Case casesL[] = {
      // Equal codes.
      {bitCueOfWords(40, 0x12345678u), bitCueOfWords(40, 0x12345678u), 1.0f},
      // 40 against 64 bits: compared over 40 bits but two whole words, so
      // bits 40 to 63 count as well: 16 + 16 differing bits.
      {bitCueOfWords(40, 0x0000FFFFu), bitCueOfWords(64, 0u), (40.0f - 32.0f) / 40.0f},
      // Size 0: no division by zero.
      {bitCueOfWords(0, 0u), bitCueOfWords(8, 0xFFu), 0.0f},
  };
  for (const Case& c : casesL) {
    EXPECT_FLOAT_EQ(c.a.sim(c.b), c.sim) << c.a.sizeE << " " << c.b.sizeE;
    EXPECT_FLOAT_EQ(c.b.sim(c.a), c.sim);
  }
  // All 64 bits differ: the share drops below 0.
  EXPECT_FLOAT_EQ(bitCueOfWords(40, 0u).sim(bitCueOfWords(64, 0xFFFFFFFFu)), (40.0f - 64.0f) / 40.0f);
}

TEST_F(VfhBitCueTest, OtherClassesAreRefused) {
  vfh_BitCue cueL(vfhTestFloats({1.0f}));
  ebs_IntArr intsL;
  intsL.size(3);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL = static_cast<const ebs_Object&>(intsL); }),
            "ert_Error ebs_Object& vfh_BitCue::operator=( const ebs_Object& objectA ) : cannot convert class "
            "'ebs_IntArr&' into 'vfh_BitCue&'");
  EXPECT_EQ(cueL.sizeE, 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.sim(evc_FloatCue()); }),
            "ert_Error float vfh_BitCue::sim( const evc_Cue& cueA ) const:\ncueA (evc_FloatCue) must be vfh_BitCue");
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              uint32 wordsL[4];
              cueL.exportArr(wordsL, 4);
            }).find("Function is not implemented in 'vfh_BitCue'"),
            std::string::npos);
  cueL.free();
  EXPECT_EQ(cueL.sizeE, 0);
  EXPECT_EQ(cueL.bitArrE.sizeE, 0);
}

TEST_F(VfhBitCueTest, StoredForm) {
  const vfh_BitCue cueL(vfhTestFloats({0.5f, -1.0f, 0.0f, 2.0f}));
  EXPECT_EQ(tarselObjectBytes(cueL, esm_IO_ASCII).substr(0, 27), "vfh_BitCue 1.00\nsize =    4");
  const vfh_BitCue readL = vfhTestRoundTrip(cueL);
  EXPECT_EQ(readL.sizeE, 4);
  EXPECT_FLOAT_EQ(readL.sim(cueL), 1.0f);
  // The stored size is not checked against the words: it reads as stored,
  // and the similarity counts only the bits of the words both cues hold.
  struct Forged {
    int32 size;
    float simToSelf;
    float simToZeros;  // against 64 bits of zeros
  };
  const Forged forgedL[] = {
      {33, 1.0f, (32.0f - 2.0f) / 32.0f},  // one word of 0x9 holds 32 bits
      {-5, 1.0f, 1.0f},                    // no words compared: (m - 0) / m
  };
  for (const Forged& f : forgedL) {
    vfh_BitCue storedL = cueL;
    storedL.sizeE = f.size;
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      vfh_BitCue targetL;
      tarselReadValue(targetL, tarselObjectBytes(storedL, typeL), typeL);
      EXPECT_EQ(targetL.sizeE, f.size);
      ASSERT_EQ(targetL.bitArrE.sizeE, 1);
      EXPECT_FLOAT_EQ(targetL.sim(targetL), f.simToSelf) << f.size;
      EXPECT_FLOAT_EQ(targetL.sim(bitCueOfWords(64, 0u)), f.simToZeros) << f.size;
      EXPECT_FLOAT_EQ(bitCueOfWords(64, 0u).sim(targetL), f.simToZeros) << f.size;
    }
  }
  // A wrong label leaves the cue as it was.
  vfh_BitCue targetL = cueL;
  std::string textL = tarselObjectBytes(cueL, esm_IO_ASCII);
  textL.replace(textL.find("bit arr ="), 9, "bit arr:=");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, textL, esm_IO_ASCII); }).find("does not match"),
            std::string::npos);
  EXPECT_EQ(targetL.sizeE, 4);
}

}  // namespace
