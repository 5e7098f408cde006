// Upper-band frame coding and its stored-data re-encoding.
#include "morva/audio_codecs/isac/upperband.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/isac/isac_test_signals.h"
#include "morva/audio_codecs/isac/isac.h"
#include "morva/audio_codecs/isac/lpccoding.h"

namespace {


TEST(IsacUpperBand, UpperBandFramesAndRedundancy) {
  const std::vector<float> x = IsacTestTone(16000, 500, 2000);
  for (int bandwidth : {12, 16}) {
    IsacUpperBandEncoder e;
    MorvaIsac_InitUpperBandEncoder(&e, bandwidth);
    e.bytes_used = 100;
    // The first frame comes on the third 10 ms call.
    EXPECT_EQ(bandwidth == 16 ? MorvaIsac_EncodeUb16(&x[0], &e, 1) : MorvaIsac_EncodeUb12(&x[0], &e, 1), 0);
    EXPECT_EQ(bandwidth == 16 ? MorvaIsac_EncodeUb16(&x[160], &e, 1) : MorvaIsac_EncodeUb12(&x[160], &e, 1), 0);
    const int bytes = bandwidth == 16 ? MorvaIsac_EncodeUb16(&x[320], &e, 1)
                                      : MorvaIsac_EncodeUb12(&x[320], &e, 1);
    ASSERT_GT(bytes, 0);
    EXPECT_LE(bytes, 400 - 100 - 3);
    const std::vector<uint8_t> primary(e.stream.buffer, e.stream.buffer + bytes);
    IsacBitstream red;
    const int red_bytes = MorvaIsac_RedundantEncodeUb(&e.stored, &red, bandwidth);
    ASSERT_GT(red_bytes, 0);
    // Same jitter flag, bandwidth and LPC; the spectrum decodes at twice
    // its coded (halved) values.
    double rows_a[65], rows_b[65];
    IsacUpperBandDecoder da, db;
    MorvaIsac_InitUpperBandDecoder(&da);
    MorvaIsac_InitUpperBandDecoder(&db);
    MorvaIsac_LoadBitstream(&da.stream, primary.data(), primary.size());
    MorvaIsac_LoadBitstream(&db.stream, red.buffer, size_t(red_bytes));
    int32_t ja = -1, jb = -1;
    int ba = 0, bb = 0;
    ASSERT_EQ(MorvaIsac_DecodeJitterInfo(&da.stream, &ja), 0);
    ASSERT_EQ(MorvaIsac_DecodeJitterInfo(&db.stream, &jb), 0);
    ASSERT_EQ(MorvaIsac_DecodeBandwidth(&da.stream, &ba), 0);
    ASSERT_EQ(MorvaIsac_DecodeBandwidth(&db.stream, &bb), 0);
    EXPECT_EQ(ja, 1);
    EXPECT_EQ(jb, 1);
    EXPECT_EQ(ba, bandwidth);
    EXPECT_EQ(bb, bandwidth);
    ASSERT_EQ(MorvaIsac_DecodeInterpolLpcUb(&da.stream, rows_a, bandwidth), 0);
    ASSERT_EQ(MorvaIsac_DecodeInterpolLpcUb(&db.stream, rows_b, bandwidth), 0);
    for (int i = 0; i < (bandwidth == 16 ? 65 : 30); ++i) EXPECT_EQ(rows_a[i], rows_b[i]);
    // Both decode through the band decoder.
    float out[480];
    MorvaIsac_LoadBitstream(&da.stream, primary.data(), primary.size());
    MorvaIsac_DecodeJitterInfo(&da.stream, &ja);
    MorvaIsac_DecodeBandwidth(&da.stream, &ba);
    EXPECT_EQ(bandwidth == 16 ? MorvaIsac_DecodeUb16(out, &da, 0) : MorvaIsac_DecodeUb12(out, &da, 0),
              bytes);
    // Reduced-rate copies at scale 1 reproduce the stored indices.
    IsacBitstream same;
    const int again = bandwidth == 16 ? MorvaIsac_EncodeStoredDataUb16(&e.stored, &same, 1, 1.0f)
                                      : MorvaIsac_EncodeStoredDataUb12(&e.stored, &same, 1, 1.0f);
    EXPECT_EQ(again, bytes);
  }
  EXPECT_EQ(MorvaIsac_ScaleUpperSpectrumValue(1.0, -1) + 0, 0);  // -0.5 -> 0
  const struct {
    double product;
    int expected;
  } rounding[] = {{-0.7, 0}, {-1.2, 0}, {-1.6, -1}, {0.7, 1}, {2.4, 2}};
  for (const auto& r : rounding) {
    // r * v with v = 10 and r = product / 10.
    EXPECT_EQ(MorvaIsac_ScaleUpperSpectrumValue(r.product / 10, 10), r.expected) << r.product;
  }
}

// A frame re-coded to fit its budget: the stored data keeps the first pass's
// quantised gains (those of the LPC rows), the rounds scale the gains kept
// before quantisation, and the frame comes within the budget.
TEST(IsacUpperBand, RateControlKeepsFirstPassGains) {
  std::vector<float> x(480);
  uint32_t seed = 12345;
  for (float& v : x) {
    seed = seed * 1103515245u + 12345u;
    v = float(int((seed >> 16) % 8001) - 4000);
  }
  for (int bandwidth : {12, 16}) {
    const int sets = bandwidth == 16 ? 2 : 1;
    auto encode = [&](IsacUpperBandEncoder* e) {
      int bytes = 0;
      for (int b = 0; b < 3; ++b) {
        bytes = bandwidth == 16 ? MorvaIsac_EncodeUb16(&x[160 * b], e, 0)
                                : MorvaIsac_EncodeUb12(&x[160 * b], e, 0);
      }
      return bytes;
    };
    IsacUpperBandEncoder roomy, tight;
    MorvaIsac_InitUpperBandEncoder(&roomy, bandwidth);
    MorvaIsac_InitUpperBandEncoder(&tight, bandwidth);
    const int free_bytes = encode(&roomy);
    ASSERT_GT(free_bytes, 0);
    // A budget of two thirds of what the frame takes unconstrained.
    tight.max_payload_size = 400;
    tight.bytes_used = int16_t(400 - 3 - free_bytes * 2 / 3);
    const int bytes = encode(&tight);
    ASSERT_GT(bytes, 0) << bandwidth;
    EXPECT_LE(bytes, 400 - 3 - tight.bytes_used + 2) << bandwidth;
    // Unconstrained, the stored gains are the analysis gains; quantising
    // them gives the first pass's gains, which the re-coded frame stores.
    double first_pass[12];
    std::copy(roomy.stored.lpc_gains, roomy.stored.lpc_gains + 12, first_pass);
    IsacBitstream scratch;
    MorvaIsac_ResetBitstream(&scratch);
    int indices[6];
    for (int set = 0; set < sets; ++set) {
      MorvaIsac_EncodeLpcGainUb(first_pass + 6 * set, &scratch, indices);
    }
    for (int i = 0; i < 6 * sets; ++i) {
      EXPECT_NE(first_pass[i], roomy.stored.lpc_gains[i]) << bandwidth << " gain " << i;
      EXPECT_EQ(tight.stored.lpc_gains[i], first_pass[i]) << bandwidth << " gain " << i;
    }
  }
}

TEST(IsacUpperBand, NewBitStreamRefusesTwelveFromSixteen) {
  IsacInstance* inst = nullptr;
  ASSERT_EQ(MorvaIsac_Create(&inst), 0);
  MorvaIsac_SetEncSampRate(inst, 32);
  ASSERT_EQ(MorvaIsac_EncoderInit(inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(inst, 56000, 30), 0);
  uint8_t out[600];
  EXPECT_EQ(MorvaIsac_GetNewBitStream(inst, 0, 0, 44000, out, 1), -1);
  std::free(inst);
}

}  // namespace
