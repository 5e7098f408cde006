/*
 * Checks the arithmetic coder with random round trips and by driving its edges: carries, both
 * terminations, failed searches and the 399-byte stop. A round trip encodes, terminates, loads the
 * bytes into a second stream and compares both the symbols and the length the decoder reports. The
 * random generators have fixed seeds, so a failure repeats. Logistic results are compared with the
 * value array as it stands after encoding, because the encoder may move values.
 */
#include "morva/audio_codecs/isac/bitstream.h"

#include <algorithm>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A strictly rising CDF of `symbols` symbols, padded with 65535 to `padded`
// entries.
std::vector<uint16_t> RandomCdf(std::mt19937& rng, int symbols, int padded) {
  // Cuts lie between 1 and 65534, and a draw with duplicates is thrown away, so each symbol has a
  // table step of at least 1. A repeated cut would give some symbol an empty interval, which
  // cannot be coded.
  std::vector<uint16_t> cdf;
  for (;;) {
    std::vector<int> cuts;
    std::uniform_int_distribution<int> d(1, 65534);
    for (int i = 0; i < symbols - 1; ++i) cuts.push_back(d(rng));
    std::sort(cuts.begin(), cuts.end());
    if (std::adjacent_find(cuts.begin(), cuts.end()) != cuts.end()) continue;
    cdf.assign(1, 0);
    for (int c : cuts) cdf.push_back(uint16_t(c));
    cdf.push_back(65535);
    break;
  }
  while (int(cdf.size()) < padded) cdf.push_back(65535);
  return cdf;
}

int Terminate(IsacBitstream* s, int* termination_bytes) {
  // The number of closing bytes is predicted from the range before termination: one from 2^25 on,
  // two below. The decoder applies the same limit when it works out the length.
  const int before = s->index;
  *termination_bytes = s->range >= (1u << 25) ? 1 : 2;
  const int length = MorvaIsac_EncTerminate(s);
  EXPECT_EQ(length, before + *termination_bytes);
  return length;
}

TEST(IsacBitstream, RandomSymbolsRoundTripThroughAllSearches) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + int(rng() % 120);
    std::vector<std::vector<uint16_t>> tables;
    std::vector<const uint16_t*> cdfs;
    std::vector<uint16_t> sizes;
    std::vector<uint16_t> initial;
    std::vector<int> symbols;
    for (int i = 0; i < n; ++i) {
      // At most 61 symbols make 62 entries, padded to the 127 that a bisection of size 128 can
      // reach. Symbols are drawn below count, so the padding is never coded.
      const int count = 2 + int(rng() % 60);
      tables.push_back(RandomCdf(rng, count, 127));  // bisection size 128
      sizes.push_back(128);
      // A random starting entry makes the linear search run both upward and downward.
      initial.push_back(uint16_t(rng() % count));
      symbols.push_back(int(rng() % count));
    }
    for (auto& t : tables) cdfs.push_back(t.data());
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    MorvaIsac_EncHistMulti(&enc, symbols.data(), cdfs.data(), n);
    int termination = 0;
    const int length = Terminate(&enc, &termination);

    IsacBitstream dec;
    std::vector<int> out(n, -1);
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    // The returned length must match too, which shows that the decoder stopped in step with the
    // encoder.
    EXPECT_EQ(MorvaIsac_DecHistBisectMulti(out.data(), &dec, cdfs.data(), sizes.data(), n),
              length);
    EXPECT_EQ(out, symbols);
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    std::fill(out.begin(), out.end(), -1);
    EXPECT_EQ(MorvaIsac_DecHistOneStepMulti(out.data(), &dec, cdfs.data(), initial.data(), n),
              length);
    EXPECT_EQ(out, symbols);

    // The same symbols as dithered logistic values.
    std::vector<int16_t> values(n), dither(n);
    // One envelope value from 1 to 65535 serves the whole trial.
    std::vector<uint16_t> envelope(n, uint16_t(1 + rng() % 65535));
    for (int i = 0; i < n; ++i) {
      dither[i] = int16_t(int(rng() % 128) - 64);
      // Value plus dither is a multiple of 128 from -512 to 512, which is the grid the decoder
      // searches.
      values[i] = int16_t(128 * (int(rng() % 9) - 4) - dither[i]);
    }
    MorvaIsac_ResetBitstream(&enc);
    // A coded cell has at least 2 parts in 65536, about 15 bits, so 120 values need some 225 bytes
    // and stay below the 399-byte stop.
    ASSERT_EQ(MorvaIsac_EncLogisticMulti2(&enc, values.data(), envelope.data(), n, false), 0);
    const int log_length = Terminate(&enc, &termination);
    MorvaIsac_LoadBitstream(&dec, enc.buffer, log_length);
    std::vector<int16_t> decoded(n);
    EXPECT_EQ(MorvaIsac_DecLogisticMulti2(decoded.data(), &dec, envelope.data(), dither.data(),
                                          n, false),
              log_length);
    EXPECT_EQ(decoded, values);
  }
}

TEST(IsacBitstream, TerminationLengthsBothKinds) {
  // Count how often each termination occurs over many short payloads, and
  // check that decoding returns the length either way.
  std::mt19937 rng(3);
  int seen[3] = {0, 0, 0};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<int> symbols(1 + rng() % 6);
    // Thirty symbols already give 31 entries, so this table gets no padding.
    const std::vector<uint16_t> table = RandomCdf(rng, 30, 30);
    std::vector<const uint16_t*> cdfs(symbols.size(), table.data());
    std::vector<uint16_t> initial(symbols.size(), 7);
    for (int& s : symbols) s = int(rng() % 29);
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    MorvaIsac_EncHistMulti(&enc, symbols.data(), cdfs.data(), int(symbols.size()));
    int termination = 0;
    const int length = Terminate(&enc, &termination);
    // Slots 1 and 2 count payloads by their closing bytes. Both must occur, or the length check
    // would have covered only one branch.
    ++seen[termination];
    IsacBitstream dec;
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    std::vector<int> out(symbols.size());
    EXPECT_EQ(MorvaIsac_DecHistOneStepMulti(out.data(), &dec, cdfs.data(), initial.data(),
                                            int(out.size())),
              length);
    EXPECT_EQ(out, symbols);
  }
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

TEST(IsacBitstream, CarryRunsThroughFFBytes) {
  IsacBitstream s;
  MorvaIsac_ResetBitstream(&s);
  s.buffer[0] = 0x12;
  s.buffer[1] = s.buffer[2] = s.buffer[3] = 0xFF;
  s.index = 4;
  // Symbol 1 adds 0x7FFFFFFF + 1 to the low value, and 0xFFFFFFF0 + 0x80000000 overflows to
  // 0x7FFFFFF0. The carry turns the three FF bytes to 00 and stops at 0x12. The range stays above
  // 2^24, so no new byte is written.
  s.low_value = 0xFFFFFFF0u;
  const int symbol = 1;
  const uint16_t* cdf = kIsacBinaryCdf;
  MorvaIsac_EncHistMulti(&s, &symbol, &cdf, 1);
  EXPECT_EQ(s.buffer[0], 0x13);
  EXPECT_EQ(s.buffer[1], 0x00);
  EXPECT_EQ(s.buffer[2], 0x00);
  EXPECT_EQ(s.buffer[3], 0x00);
}

TEST(IsacBitstream, OneStepSearchStepsUpToTheLastEntry) {
  // The initial index 1 points at the last interval of a two-symbol table.
  IsacBitstream enc;
  MorvaIsac_ResetBitstream(&enc);
  const int symbols[2] = {1, 1};
  const uint16_t* cdfs[2] = {kIsacBinaryCdf, kIsacBinaryCdf};
  MorvaIsac_EncHistMulti(&enc, symbols, cdfs, 2);
  const int length = MorvaIsac_EncTerminate(&enc);
  IsacBitstream dec;
  MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
  int out[2];
  const uint16_t initial[2] = {1, 1};
  // Symbol 1 lies above entry 1, so each search moves up once to entry 2. Reaching the closing
  // 65535 is fine; only a step beyond it fails.
  EXPECT_EQ(MorvaIsac_DecHistOneStepMulti(out, &dec, cdfs, initial, 2), length);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  // A code value above the whole range asks for a step past 65535.
  IsacBitstream bad;
  // The full range scales 65535 to 0xFFFEFFFF, and the code value 0xFFFFFFFF lies above that.
  const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  MorvaIsac_LoadBitstream(&bad, ff, 4);
  EXPECT_EQ(MorvaIsac_DecHistOneStepMulti(out, &bad, cdfs, initial, 1), -3);
  // A code value of zero steps below entry 0.
  const uint8_t zeros[4] = {0, 0, 0, 0};
  // An interval excludes its lower bound, so a code value of 0 is not above entry 0, which scales
  // to 0, and no symbol matches.
  MorvaIsac_LoadBitstream(&bad, zeros, 4);
  EXPECT_EQ(MorvaIsac_DecHistOneStepMulti(out, &bad, cdfs, initial, 1), -3);
}

TEST(IsacBitstream, SmallFields) {
  IsacBitstream s;
  MorvaIsac_ResetBitstream(&s);
  EXPECT_EQ(MorvaIsac_EncodeFrameLen(320, &s), -6430);
  EXPECT_EQ(MorvaIsac_EncodeBandwidth(8, &s), -6460);
  EXPECT_EQ(MorvaIsac_EncodeJitterInfo(2, &s), -1);
  EXPECT_EQ(MorvaIsac_EncodeSendBW(24, &s), -6240);
  // The four refused fields have written no byte.
  EXPECT_EQ(s.index, 0);
  for (int16_t frame : {int16_t(480), int16_t(960)}) {
    for (int16_t bw = 0; bw < 24; ++bw) {
      for (int band : {12, 16}) {
        for (int jitter : {0, 1}) {
          // Runs 2 * 24 * 2 * 2 = 192 combinations. Nothing in the payload marks which field comes
          // next, so decoding must follow the encoding order.
          MorvaIsac_ResetBitstream(&s);
          ASSERT_EQ(MorvaIsac_EncodeFrameLen(frame, &s), 0);
          ASSERT_EQ(MorvaIsac_EncodeSendBW(bw, &s), 0);
          ASSERT_EQ(MorvaIsac_EncodeJitterInfo(jitter, &s), 0);
          ASSERT_EQ(MorvaIsac_EncodeBandwidth(band, &s), 0);
          const int length = MorvaIsac_EncTerminate(&s);
          IsacBitstream d;
          MorvaIsac_LoadBitstream(&d, s.buffer, length);
          int16_t f = 0, b = -1;
          int32_t j = -1;
          int bandwidth = 0;
          ASSERT_EQ(MorvaIsac_DecodeFrameLen(&d, &f), 0);
          ASSERT_EQ(MorvaIsac_DecodeSendBW(&d, &b), 0);
          ASSERT_EQ(MorvaIsac_DecodeJitterInfo(&d, &j), 0);
          ASSERT_EQ(MorvaIsac_DecodeBandwidth(&d, &bandwidth), 0);
          EXPECT_EQ(f, frame);
          EXPECT_EQ(b, bw);
          EXPECT_EQ(j, jitter);
          EXPECT_EQ(bandwidth, band);
        }
      }
    }
  }
  // Frame length symbol 0 decodes, but is no length.
  MorvaIsac_ResetBitstream(&s);
  const int zero = 0;
  const uint16_t* cdf = kIsacFrameLengthCdf;
  // The field encoder does not produce symbol 0, so it is coded here straight from the table.
  MorvaIsac_EncHistMulti(&s, &zero, &cdf, 1);
  IsacBitstream d;
  MorvaIsac_LoadBitstream(&d, s.buffer, MorvaIsac_EncTerminate(&s));
  int16_t f;
  EXPECT_EQ(MorvaIsac_DecodeFrameLen(&d, &f), -6630);
  // Failures of the searches.
  const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // One byte is enough, since the three after it read as 0 and the code value is again 0.
  const uint8_t zeros[1] = {0};
  MorvaIsac_LoadBitstream(&d, ff, 4);
  EXPECT_EQ(MorvaIsac_DecodeFrameLen(&d, &f), -6640);
  MorvaIsac_LoadBitstream(&d, zeros, 1);
  int16_t b;
  EXPECT_EQ(MorvaIsac_DecodeSendBW(&d, &b), -6650);
  int bandwidth;
  MorvaIsac_LoadBitstream(&d, ff, 4);
  EXPECT_EQ(MorvaIsac_DecodeBandwidth(&d, &bandwidth), -6740);
  int32_t j;
  MorvaIsac_LoadBitstream(&d, ff, 4);
  EXPECT_EQ(MorvaIsac_DecodeJitterInfo(&d, &j), -6740);
}

TEST(IsacBitstream, LogisticAtKnotsAndClamps) {
  EXPECT_EQ(MorvaIsac_Piecewise(-327680), 0);
  EXPECT_EQ(MorvaIsac_Piecewise(-100000000), 0);
  EXPECT_EQ(MorvaIsac_Piecewise(327680), 65535);
  EXPECT_EQ(MorvaIsac_Piecewise(100000000), 65535);
  // The table holds 33336 at 0, not an exact half of 65536. Encoder and decoder share the table,
  // so this does not disturb decoding.
  EXPECT_EQ(MorvaIsac_Piecewise(0), 33336);
  EXPECT_EQ(MorvaIsac_Piecewise(13107), 48105);
  EXPECT_EQ(MorvaIsac_Piecewise(-13108), 18682);
  EXPECT_EQ(MorvaIsac_Piecewise(65536), 64560);
  // Rising everywhere.
  int32_t last = -1;
  // Runs past the clamps at 327680 on both sides. Steps of 97 sample each piece of about 13107
  // some 135 times, and equal neighbours are allowed because the tails are nearly flat.
  for (int64_t x = -340000; x <= 340000; x += 97) {
    const int32_t f = MorvaIsac_Piecewise(x);
    EXPECT_GE(f, last);
    last = f;
  }
}

TEST(IsacBitstream, LogisticValuesExactOverEnvelopes) {
  std::mt19937 rng(11);
  for (int env : {1, 2, 7, 100, 1000, 20000, 65535}) {
    for (bool is_12khz : {false, true}) {
      const int n = 240;
      std::vector<int16_t> values(n), dither(n);
      std::vector<uint16_t> envelope(n);
      for (int i = 0; i < n; ++i) {
        // Entries differ by up to 2 and stay at 1 or more, so encoder and decoder must move
        // through the envelope in step, with either setting of the flag.
        envelope[i] = uint16_t(std::max(1, env - int(rng() % 3)));
        dither[i] = int16_t(int(rng() % 128) - 64);
        values[i] = int16_t(128 * (int(rng() % 201) - 100) - dither[i]);
      }
      IsacBitstream enc;
      MorvaIsac_ResetBitstream(&enc);
      int rc = MorvaIsac_EncLogisticMulti2(&enc, values.data(), envelope.data(), n, is_12khz);
      // 240 values at up to about 15 bits each could need 450 bytes, so stopping at the 399-byte
      // limit is an accepted outcome, but no other error is.
      if (rc != 0) {
        EXPECT_EQ(rc, -6440);
        continue;
      }
      // The encoder moves values in steps of 128, so a moved value still fits its dither.
      for (int i = 0; i < n; ++i) EXPECT_EQ((values[i] + dither[i]) % 128, 0);
      const int length = MorvaIsac_EncTerminate(&enc);
      IsacBitstream dec;
      MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
      std::vector<int16_t> out(n);
      EXPECT_EQ(MorvaIsac_DecLogisticMulti2(out.data(), &dec, envelope.data(), dither.data(), n,
                                            is_12khz),
                length);
      EXPECT_EQ(out, values) << env;
    }
  }
}

TEST(IsacBitstream, LogisticStopsAtByte399) {
  std::mt19937 rng(5);
  const int n = 4000;
  std::vector<int16_t> values(n), dither(n, 0);
  std::vector<uint16_t> envelope(n, 1);
  // With an envelope of 1, a cell near zero has about 144 parts in 65536, close to 9 bits, so 4000
  // values need far more than 399 bytes.
  for (int i = 0; i < n; ++i) values[i] = int16_t(128 * (int(rng() % 41) - 20));
  IsacBitstream enc;
  MorvaIsac_ResetBitstream(&enc);
  EXPECT_EQ(MorvaIsac_EncLogisticMulti2(&enc, values.data(), envelope.data(), n, false), -6440);
  // The limit is tested before each write, so bytes 0 to 398 are filled and the index stands at
  // 399.
  EXPECT_EQ(enc.index, 399);
}

TEST(IsacBitstream, ZeroEnvelopeCodesAsOne) {
  std::vector<int16_t> values = {128, -256, 0, 5 * 128};
  std::vector<int16_t> dither(4, 0);
  // Four values share one envelope entry, so one element is enough.
  std::vector<uint16_t> zero(1, 0), one(1, 1);
  IsacBitstream a, b;
  MorvaIsac_ResetBitstream(&a);
  MorvaIsac_ResetBitstream(&b);
  std::vector<int16_t> va = values, vb = values;
  ASSERT_EQ(MorvaIsac_EncLogisticMulti2(&a, va.data(), zero.data(), 4, false), 0);
  ASSERT_EQ(MorvaIsac_EncLogisticMulti2(&b, vb.data(), one.data(), 4, false), 0);
  const int la = MorvaIsac_EncTerminate(&a);
  ASSERT_EQ(la, MorvaIsac_EncTerminate(&b));
  // Equal bytes show that 0 and 1 give the same cells in the encoder; decoding with the zero
  // envelope then checks the decoder's side.
  EXPECT_TRUE(std::equal(a.buffer, a.buffer + la, b.buffer));
  IsacBitstream d;
  MorvaIsac_LoadBitstream(&d, a.buffer, la);
  std::vector<int16_t> out(4);
  EXPECT_EQ(MorvaIsac_DecLogisticMulti2(out.data(), &d, zero.data(), dither.data(), 4, false),
            la);
  EXPECT_EQ(out, va);
}

TEST(IsacBitstream, BadPayloadsNeverReadPastTheirLength) {
  std::mt19937 rng(9);
  // At four values per entry, 480 values use exactly these 120 entries.
  std::vector<uint16_t> envelope(120, 3);
  std::vector<int16_t> dither(480, 0), out(480);
  std::vector<uint16_t> cdf = RandomCdf(rng, 100, 127);
  std::vector<const uint16_t*> cdfs(300, cdf.data());
  std::vector<uint16_t> sizes(300, 128), initial(300, 50);
  std::vector<int> symbols(300);
  // Lengths run from 1 to 593, each with random bytes, all 0 and all 0xFF. Results are not
  // compared, since damaged data may decode or fail; the test asks that each call returns.
  for (int length = 1; length <= 600; length += 37) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> payload(length);
      for (auto& byte : payload) byte = kind == 0 ? uint8_t(rng()) : kind == 1 ? 0 : 0xFF;
      IsacBitstream s;
      MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
      MorvaIsac_DecLogisticMulti2(out.data(), &s, envelope.data(), dither.data(), 480, false);
      MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
      MorvaIsac_DecHistBisectMulti(symbols.data(), &s, cdfs.data(), sizes.data(), 300);
      MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
      MorvaIsac_DecHistOneStepMulti(symbols.data(), &s, cdfs.data(), initial.data(), 300);
    }
  }
}

}  // namespace
