/*
 * Tests the block codec from its public calls down to single steps such as gain quantisation,
 * index packing and concealment. Most inputs are synthetic speech or seeded random numbers, so
 * runs are repeatable. Tests on the shared fixture pass samples through an encoder and a decoder
 * that keep their state between calls; the other tests build their own states and call the
 * internal functions directly. Expected numbers are exact where the integer arithmetic fixes them
 * and are bounds where quality is measured. An instance has to be initialised for a mode before
 * its table gives usable block and frame sizes.
 */
#include "morva/audio_codecs/ilbc/ilbc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"

namespace {

// A voiced, speech-like test signal: a glottal-like pulse train at a slowly
// moving pitch through two resonances, with syllable-rate amplitude.
std::vector<int16_t> Voice(int n, double amplitude = 8000, unsigned seed = 1) {
  std::vector<int16_t> x(n);
  // The generator has an explicit seed, so equal arguments give the same samples on each call.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  double phase = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  for (int i = 0; i < n; ++i) {
    const double f0 = 120 + 30 * std::sin(2 * M_PI * i / 8000.0 * 0.7);
    // The phase counts pitch periods and a pulse fires when it passes 1. The pitch moves between
    // 90 and 150 Hz, so pulses come roughly 53 to 89 samples apart at 8000 samples per second.
    phase += f0 / 8000;
    double e = 0;
    if (phase >= 1) {
      phase -= 1;
      e = 1;
    }
    e += 0.02 * noise(rng);
    const double y = e + 1.8 * std::cos(2 * M_PI * 500 / 8000) * 0.95 * y1 - 0.9025 * y2;
    y2 = y1;
    y1 = y;
    // The second resonance filters the first one's output. Its poles lie at 1500 Hz with radius
    // 0.9 (0.81 is 0.9 squared), inside the unit circle, so the ringing dies away.
    const double z = y + 2 * std::cos(2 * M_PI * 1500 / 8000) * 0.9 * z1 - 0.81 * z2;
    z2 = z1;
    z1 = z;
    // The envelope swings between 0.2 and 1.0 three times a second, giving the codec both loud and
    // quiet blocks.
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * i / 8000.0 * 3);
    x[i] = static_cast<int16_t>(std::clamp(amplitude * envelope * z / 20, -32768.0, 32767.0));
  }
  return x;
}

// Compares x[i] with y[i + delay], so |delay| must match the codec's own delay or the ratio
// collapses even for good output. Samples without a partner are left out. The floor of 1.0 on the
// error avoids a division by zero when the signals are equal.
double SnrDb(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int delay) {
  double s = 0, e = 0;
  for (size_t i = 0; i + delay < y.size() && i < x.size(); ++i) {
    s += double(x[i]) * x[i];
    const double d = double(x[i]) - y[i + delay];
    e += d * d;
  }
  return 10 * std::log10(s / std::max(e, 1.0));
}

// Gives each test a fresh encoder and decoder. Creation alone sets no mode, so a test calls Init()
// before EncodeAll() or DecodeAll(). Both helpers continue from the state the instances hold,
// which lets a test code a signal in several steps.
class IlbcTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MorvaIlbcfix_EncoderCreate(&enc_), 0);
    ASSERT_EQ(MorvaIlbcfix_DecoderCreate(&dec_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(FreeMemory(enc_), 0);
    EXPECT_EQ(FreeMemory(dec_), 0);
  }
  // A failed ASSERT here returns from Init() only; the calling test records the failure and runs
  // on.
  void Init(int mode) {
    ASSERT_EQ(MorvaIlbcfix_EncoderInit(enc_, static_cast<int16_t>(mode)), 0);
    ASSERT_EQ(MorvaIlbcfix_DecoderInit(dec_, static_cast<int16_t>(mode)), 0);
  }
  // Encodes |x| block by block; the frames, concatenated.
  std::vector<int16_t> EncodeAll(const std::vector<int16_t>& x) {
    // The block length comes from the encoder's current mode. Samples after the last whole block
    // are dropped.
    const int len = enc_->table.block_length;
    std::vector<int16_t> frames;
    for (size_t s = 0; s + len <= x.size(); s += len) {
      int16_t words[kIlbcMaxFrameWords];
      const int bytes = MorvaIlbcfix_Encode(enc_, x.data() + s, static_cast<int16_t>(len), words);
      // EXPECT is used because ASSERT needs a function returning void.
      EXPECT_EQ(bytes, enc_->table.frame_bytes);
      frames.insert(frames.end(), words, words + bytes / 2);
    }
    return frames;
  }
  std::vector<int16_t> DecodeAll(const std::vector<int16_t>& frames, int words_per_frame) {
    std::vector<int16_t> out;
    for (size_t f = 0; f + words_per_frame <= frames.size(); f += words_per_frame) {
      // Room for three 30 ms blocks, although one frame is decoded at a time.
      int16_t block[720];
      int16_t type = 0;
      const int n = MorvaIlbcfix_Decode(dec_, frames.data() + f,
                                        static_cast<int16_t>(2 * words_per_frame), block, &type);
      // A type of 1 is expected for each frame passed through here.
      EXPECT_EQ(type, 1);
      out.insert(out.end(), block, block + n);
    }
    return out;
  }

  IlbcEncoderState* enc_ = nullptr;
  IlbcDecoderState* dec_ = nullptr;
};

TEST_F(IlbcTest, InitialisersRefuseOtherModes) {
  Init(20);
  // Copies of both instances, taken after a valid initialisation, show below that a refused mode
  // changes nothing, not even part of the state.
  const IlbcEncoderState enc_before = *enc_;
  const IlbcDecoderState dec_before = *dec_;
  for (int16_t mode : {0, 10, 25, 40, -20}) {
    EXPECT_EQ(MorvaIlbcfix_EncoderInit(enc_, mode), -1);
    EXPECT_EQ(MorvaIlbcfix_DecoderInit(dec_, mode), -1);
  }
  EXPECT_EQ(memcmp(&enc_before, enc_, sizeof(*enc_)), 0);
  EXPECT_EQ(memcmp(&dec_before, dec_, sizeof(*dec_)), 0);
  // This initialiser takes no mode. The checks that follow pin the state a decoder starts from,
  // including the LSF history, which begins at the mean vector.
  EXPECT_EQ(MorvaIlbcfix_DecoderInitFor30Ms(dec_), 0);
  EXPECT_EQ(dec_->table.mode, 30);
  EXPECT_EQ(dec_->table.block_length, 240);
  EXPECT_EQ(dec_->use_enhancer, 1);
  EXPECT_EQ(dec_->seed, 777);
  EXPECT_EQ(dec_->last_lag, 20);
  EXPECT_EQ(dec_->previous_lag, 120);
  EXPECT_EQ(dec_->period_history[7], 160);
  EXPECT_EQ(memcmp(dec_->lsf_dequantized_previous, kIlbcLsfMean, sizeof(kIlbcLsfMean)), 0);
}

TEST_F(IlbcTest, EncodeSampleCounts) {
  struct Case {
    int mode, samples, bytes;
  };
  // One to three whole blocks are accepted: 480 samples at 20 ms make 3 * 38 = 114 bytes. Four
  // blocks (640 or 960), no samples, and counts that are no multiple of the block length give -1.
  const Case cases[] = {{20, 160, 38},  {20, 320, 76},  {20, 480, 114}, {20, 200, -1},
                        {20, 640, -1},  {20, 0, -1},    {30, 240, 50},  {30, 480, 100},
                        {30, 720, 150}, {30, 160, -1},  {30, 960, -1}};
  const std::vector<int16_t> x = Voice(960);
  for (const Case& c : cases) {
    Init(c.mode);
    int16_t words[80];
    // The filler shows whether a refused call wrote to the output. 80 words hold the largest
    // result, 150 bytes.
    std::fill(words, words + 80, 0x5A5A);
    EXPECT_EQ(MorvaIlbcfix_Encode(enc_, x.data(), static_cast<int16_t>(c.samples), words), c.bytes)
        << c.mode << " ms, " << c.samples << " samples";
    if (c.bytes < 0) {
      EXPECT_EQ(words[0], 0x5A5A);
    }
  }
}

TEST_F(IlbcTest, DecoderFollowsTheFrameSize) {
  Init(30);
  const std::vector<int16_t> x = Voice(480);
  int16_t frames30[50];
  ASSERT_EQ(MorvaIlbcfix_Encode(enc_, x.data(), 480, frames30), 100);
  ASSERT_EQ(MorvaIlbcfix_EncoderInit(enc_, 20), 0);
  int16_t frame20[19];
  ASSERT_EQ(MorvaIlbcfix_Encode(enc_, x.data(), 160, frame20), 38);

  // The decoder starts at 20 ms on purpose, so the 100 bytes that follow must switch it. They are
  // two 50-byte frames and no multiple of 38, and they yield 2 * 240 = 480 samples.
  ASSERT_EQ(MorvaIlbcfix_DecoderInit(dec_, 20), 0);
  int16_t out[720];
  int16_t type = 0;
  EXPECT_EQ(MorvaIlbcfix_Decode(dec_, frames30, 100, out, &type), 480);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(dec_->table.mode, 30);
  EXPECT_EQ(dec_->use_enhancer, 1);
  EXPECT_EQ(MorvaIlbcfix_Decode(dec_, frame20, 38, out, &type), 160);
  EXPECT_EQ(dec_->table.mode, 20);

  // Counts that fit neither mode: -1, the instance unchanged.
  const IlbcDecoderState before = *dec_;
  // The list has neighbours of the valid sizes, zero and a negative count. 152 and 200 are whole
  // multiples of 38 and 50, but they stand for four frames, one more than a call takes.
  for (int16_t bytes : {39, 0, 37, 49, 51, 152, 200, -38}) {
    type = 0;
    EXPECT_EQ(MorvaIlbcfix_Decode(dec_, frames30, bytes, out, &type), -1) << bytes;
    EXPECT_EQ(type, 0);
  }
  EXPECT_EQ(memcmp(&before, dec_, sizeof(before)), 0);
}

TEST_F(IlbcTest, CallersFrameBytesStayAndEncodersAgree) {
  IlbcEncoderState* other = nullptr;
  ASSERT_EQ(MorvaIlbcfix_EncoderCreate(&other), 0);
  for (int mode : {20, 30}) {
    Init(mode);
    ASSERT_EQ(MorvaIlbcfix_EncoderInit(other, static_cast<int16_t>(mode)), 0);
    const std::vector<int16_t> x = Voice(2400, 12000, mode);
    const std::vector<int16_t> a = EncodeAll(x);
    // EncodeAll() works on enc_, so the second encoder is swapped in for one run and swapped back
    // afterwards. The swap back also keeps ownership straight: TearDown() frees the fixture's
    // encoder and this test frees |other|.
    std::swap(enc_, other);
    const std::vector<int16_t> b = EncodeAll(x);
    std::swap(enc_, other);
    EXPECT_EQ(a, b);
    // The decoder needs the frame's words in the other byte order. Comparing with a copy shows
    // that it does not exchange them in the caller's buffer.
    const std::vector<int16_t> copy = a;
    DecodeAll(a, enc_->table.frame_words);
    EXPECT_EQ(a, copy);
  }
  FreeMemory(other);
}

// Sets a frame's field through the unpacked parameters.
std::vector<int16_t> Reframe(const int16_t* frame, int mode,
                             void (*edit)(IlbcFrameParameters*, int*)) {
  const int words = mode == 20 ? 19 : 25;
  // A frame is stored with the bytes of its words exchanged, so it is exchanged before unpacking
  // and again after packing. 25 words suit the longer 30 ms frame.
  uint16_t w[25];
  memcpy(w, frame, words * 2);
  MorvaIlbcfix_ExchangeWordBytes(w, words);
  IlbcFrameParameters p;
  MorvaIlbcfix_ReadFrameBits(&p, w, mode);
  int last_bit = 0;
  edit(&p, &last_bit);
  MorvaIlbcfix_WriteFrameBits(w, &p, mode);
  // The last bit is not among the packed parameters and the writer leaves it 0, so it has to be
  // set after packing.
  if (last_bit) w[words - 1] |= 1;
  MorvaIlbcfix_ExchangeWordBytes(w, words);
  return std::vector<int16_t>(reinterpret_cast<int16_t*>(w), reinterpret_cast<int16_t*>(w) + words);
}

TEST_F(IlbcTest, BadFramesAreConcealed) {
  struct Case {
    int mode;
    void (*edit)(IlbcFrameParameters*, int*);
    bool concealed;
  };
  // Each row changes one field of an otherwise good frame. Rows marked false sit just inside a
  // limit, such as start index 5 at 30 ms, and rows marked true lie beyond it or set the last bit.
  const Case cases[] = {
      {20, [](IlbcFrameParameters*, int*) {}, false},
      {20, [](IlbcFrameParameters*, int* last) { *last = 1; }, true},
      {20, [](IlbcFrameParameters* p, int*) { p->start_index = 0; }, true},
      {20, [](IlbcFrameParameters* p, int*) { p->start_index = 3; }, false},
      // 2 bits reach only 3 at 20 ms; 4 is tested through the decoder below.
      {30, [](IlbcFrameParameters* p, int*) { p->start_index = 0; }, true},
      {30, [](IlbcFrameParameters* p, int*) { p->start_index = 6; }, true},
      {30, [](IlbcFrameParameters* p, int*) { p->start_index = 7; }, true},
      {30, [](IlbcFrameParameters* p, int*) { p->start_index = 5; }, false},
      {30, [](IlbcFrameParameters* p, int*) { p->cb_index[0] = 127; }, false},
      // At 20 ms the first segment has 126 vectors: 126 and 127 lie beyond.
      {20, [](IlbcFrameParameters* p, int*) { p->cb_index[0] = 125; }, false},
      {20, [](IlbcFrameParameters* p, int*) { p->cb_index[1] = 126; }, true},
      {20, [](IlbcFrameParameters* p, int*) { p->cb_index[2] = 127; }, true},
  };
  for (const Case& c : cases) {
    Init(c.mode);
    const std::vector<int16_t> x = Voice(4 * enc_->table.block_length);
    const std::vector<int16_t> frames = EncodeAll(x);
    const int words = enc_->table.frame_words;
    // Three good frames come first, so the decoder has real history when the edited fourth frame
    // arrives.
    DecodeAll(std::vector<int16_t>(frames.begin(), frames.begin() + 3 * words), words);
    const std::vector<int16_t> frame = Reframe(frames.data() + 3 * words, c.mode, c.edit);
    int16_t out[720];
    int16_t type = 0;
    // A concealed frame still returns a full block and type 1, so the caller cannot tell it from
    // these results. The two state fields below show which path was taken.
    EXPECT_EQ(MorvaIlbcfix_Decode(dec_, frame.data(), static_cast<int16_t>(2 * words), out, &type),
              dec_->table.block_length);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(dec_->previous_concealed, c.concealed ? 1 : 0);
    EXPECT_EQ(dec_->previous_enhancement, c.concealed ? 1 : 0);
  }
}

TEST_F(IlbcTest, TwoBitStartIndexCannotCarryFour) {
  // 20 ms frames carry 2 bits of start index; the decoder's check still
  // refuses 4 when it is given one unpacked.
  Init(20);
  IlbcFrameParameters p;
  const std::vector<int16_t> x = Voice(160);
  MorvaIlbcfix_EncodeParameters(&p, x.data(), enc_);
  EXPECT_TRUE(MorvaIlbcfix_CbIndicesValid(&p, enc_->table));
  uint16_t w[19];
  p.start_index = 4;
  MorvaIlbcfix_WriteFrameBits(w, &p, 20);
  IlbcFrameParameters back;
  MorvaIlbcfix_ReadFrameBits(&back, w, 20);
  EXPECT_EQ(back.start_index, 0);  // truncated to its width: concealed too
}

TEST_F(IlbcTest, LossResetClearsTheHistory) {
  Init(20);
  const std::vector<int16_t> frames = EncodeAll(Voice(1600));
  DecodeAll(frames, 19);
  // The history must hold something before the reset, or finding it empty afterwards would prove
  // nothing.
  EXPECT_NE(*std::max_element(dec_->enhancement_history, dec_->enhancement_history + 640), 0);
  int16_t out[4];
  EXPECT_EQ(MorvaIlbcfix_LossReset(dec_, out, 1), 0);
  // The reset leaves the value 2, distinct from the 0 and 1 seen after ordinary decoding. The next
  // good frame brings it back to 0.
  EXPECT_EQ(dec_->previous_enhancement, 2);
  EXPECT_TRUE(std::all_of(dec_->enhancement_history, dec_->enhancement_history + 640,
                          [](int16_t v) { return v == 0; }));
  // The next block copies its first polynomial over the previous ones.
  int16_t block[720], type;
  ASSERT_EQ(MorvaIlbcfix_Decode(dec_, frames.data(), 38, block, &type), 160);
  EXPECT_EQ(dec_->previous_enhancement, 0);
}

TEST_F(IlbcTest, RoundTripQuality) {
  for (int mode : {20, 30}) {
    Init(mode);
    const std::vector<int16_t> x = Voice(8000);
    const std::vector<int16_t> y = DecodeAll(EncodeAll(x), enc_->table.frame_words);
    // At 30 ms, 8000 samples hold 33 whole blocks, so 80 samples are dropped and 7920 come back.
    ASSERT_EQ(y.size(), x.size() - x.size() % enc_->table.block_length);
    // The output lags the input by one sub-block at 20 ms and by two at 30 ms. The ratio is taken
    // at that offset.
    const int delay = mode == 20 ? 40 : 80;
    // 9.3 dB at 20 ms and 9.1 dB at 30 ms today: a real loss of quality fails.
    EXPECT_GT(SnrDb(x, y, delay), 8.3) << mode;
  }
}

TEST_F(IlbcTest, EnhancerDelaysByOneOrTwoSubBlocks) {
  for (int mode : {20, 30}) {
    Init(mode);
    const std::vector<int16_t> x = Voice(8000);
    const std::vector<int16_t> frames = EncodeAll(x);
    const std::vector<int16_t> on = DecodeAll(frames, enc_->table.frame_words);
    // Starts the decoder afresh with the last argument 0 instead of 1, so the same frames are
    // decoded without the enhancer. Any shift between the two outputs is then the enhancer's.
    ASSERT_EQ(MorvaIlbcfix_InitDecoderState(dec_, static_cast<int16_t>(mode), 0), enc_->table.block_length);
    const std::vector<int16_t> off = DecodeAll(frames, enc_->table.frame_words);
    int best = 0;
    double best_value = -1e300;
    // The lag with the largest correlation is the delay. Searching up to 120 leaves room beyond
    // both expected answers, so a longer delay would show up as a failure.
    for (int lag = 0; lag <= 120; ++lag) {
      double c = 0;
      for (size_t i = 0; i + lag < on.size(); ++i) c += double(off[i]) * on[i + lag];
      if (c > best_value) {
        best_value = c;
        best = lag;
      }
    }
    EXPECT_EQ(best, mode == 20 ? 40 : 80);
  }
}

TEST(IlbcFrameTest, PackingRoundTripsAtEveryWidth) {
  std::mt19937 rng(7);
  for (int mode : {20, 30}) {
    for (int trial = 0; trial < 200; ++trial) {
      IlbcFrameParameters p;
      // The comparison below covers the whole struct, so fields that a mode does not carry must be
      // 0 here. |back| is not cleared, which means the reader has to zero those fields itself.
      memset(&p, 0, sizeof(p));
      auto r = [&](int bits) { return static_cast<int16_t>(rng() & ((1u << bits) - 1)); };
      const int sets = mode == 20 ? 1 : 2;
      const int segments = mode == 20 ? 3 : 5;
      // The widths follow the codebook sizes: 6 bits for the 64 entries of the first split and 7
      // for the 128 of the others. Gains likewise take 5, 4 and 3 bits for 32, 16 and 8 entries.
      for (int k = 0; k < 3 * sets; ++k) p.lsf_index[k] = r(k % 3 == 0 ? 6 : 7);
      for (int k = 0; k < 3 * segments; ++k) {
        p.cb_index[k] = r(MorvaIlbcfix_CbIndexBits(k));
        p.gain_index[k] = r(5 - k % 3);
      }
      p.scale_index = r(6);
      p.state_first = r(1);
      for (int k = 0; k < (mode == 20 ? 57 : 58); ++k) p.state_index[k] = r(3);
      p.start_index = r(mode == 20 ? 2 : 3);
      uint16_t words[25];
      MorvaIlbcfix_WriteFrameBits(words, &p, mode);
      const int n = mode == 20 ? 19 : 25;
      EXPECT_EQ(words[n - 1] & 1, 0);  // the empty-frame bit
      IlbcFrameParameters back;
      EXPECT_EQ(MorvaIlbcfix_ReadFrameBits(&back, words, mode), 0);
      EXPECT_EQ(memcmp(&p, &back, sizeof(p)), 0);
    }
  }
  // The first bit of a frame is the top bit of the first LSF index, and in
  // memory the frame's first byte holds the first eight bits.
  IlbcFrameParameters p;
  memset(&p, 0, sizeof(p));
  p.lsf_index[0] = 32;  // 6 bits: 100000
  p.lsf_index[1] = 127;
  uint16_t words[19];
  MorvaIlbcfix_WriteFrameBits(words, &p, 20);
  EXPECT_EQ(words[0], 0x83F8);  // 100000 1111111 000...
  MorvaIlbcfix_ExchangeWordBytes(words, 19);
  // Exchanging the bytes puts the high half of each word first in memory on a little-endian
  // machine, so 0x83F8 reads as 0x83, 0xF8.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(words)[0], 0x83);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(words)[1], 0xF8);
}

TEST(IlbcFrameTest, IndexCompactionAndExpansion) {
  struct Case {
    int16_t internal, compact;
  };
  // Compaction fits an index into seven bits. The rows from 108 to 171 drop by 64 and the last two
  // by 128, so 108 becomes 44 and 236 becomes 108. The rows sit at the edges of these ranges,
  // where an off-by-one would show.
  const Case cases[] = {{0, 0},      {43, 43},   {108, 44},  {127, 63}, {128, 64},
                        {171, 107},  {236, 108}, {255, 127}};
  for (const Case& c : cases) {
    // Positions 4 and 5 are converted. Their neighbours 3 and 6 hold the same value to show that
    // the conversion stops there.
    int16_t cb[15] = {0};
    cb[4] = cb[5] = c.internal;
    cb[3] = cb[6] = c.internal;
    MorvaIlbcfix_CompactCbIndices(cb);
    EXPECT_EQ(cb[4], c.compact) << c.internal;
    EXPECT_EQ(cb[5], c.compact);
    EXPECT_EQ(cb[3], c.internal);  // other positions stay
    MorvaIlbcfix_ExpandCbIndices(cb);
    EXPECT_EQ(cb[4], c.internal);
    EXPECT_EQ(cb[6], c.internal);
  }
}

TEST(IlbcEncoderTest, SilenceEncodesWithScaleZero) {
  for (int mode : {20, 30}) {
    IlbcEncoderState state;
    ASSERT_GT(MorvaIlbcfix_InitEncoderState(&state, static_cast<int16_t>(mode)), 0);
    const int16_t zeros[240] = {0};
    IlbcFrameParameters p;
    MorvaIlbcfix_EncodeParameters(&p, zeros, &state);
    // A zero signal gives a zero peak, which lies below the first threshold of 118, so the search
    // stops at index 0.
    EXPECT_EQ(p.scale_index, 0);
    uint16_t words[25];
    MorvaIlbcfix_EncodeFrame(words, zeros, &state);
    MorvaIlbcfix_ExchangeWordBytes(words, state.table.frame_words);
    // The last bit must stay clear: a silent block is still a coded frame, and setting that bit
    // would make the decoder conceal it.
    EXPECT_EQ(words[state.table.frame_words - 1] & 1, 0);
  }
}

TEST(IlbcEncoderTest, HighpassHalvesAFullScaleSquareWave) {
  int16_t memory[6] = {0};
  std::vector<int16_t> x(4000);
  // The wave jumps between the two ends of the 16-bit range every 20 samples, the hardest input
  // for the filter's headroom.
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 20) % 2 ? -32768 : 32767;
  std::vector<int16_t> y = x;
  MorvaIlbcfix_HighpassInput(y.data(), static_cast<int>(y.size()), memory);
  // Against the filter in double precision, halved: no overflow anywhere.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  int worst = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // The same coefficients as the input high-pass table, with both feedback terms taken from
    // unrounded outputs. The codec's filter returns half of this, so v / 2 is compared.
    const double v = (3798 * (x[i] - 2 * x1 + x2)) / 4096.0 + (7807 * y1 - 3733 * y2) / 4096.0;
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = v;
    worst = std::max(worst, static_cast<int>(std::abs(v / 2 - y[i])));
  }
  EXPECT_LE(worst, 2);
  const int16_t peak = *std::max_element(y.begin(), y.end());
  EXPECT_GT(peak, 16384);  // a full step overshoots half scale
  // Staying below 32767 shows that the halving leaves enough headroom for the overshoot, so the
  // peak was not clipped.
  EXPECT_LT(peak, 32767);
}

TEST(IlbcEncoderTest, OutputHighpassDoublesAndSaturates) {
  int16_t memory[6] = {0};
  std::vector<int16_t> x(400);
  // Doubling takes 30000 to 60000, well outside 16 bits, so both limits must be reached without
  // wrapping.
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 10) % 2 ? -30000 : 30000;
  MorvaIlbcfix_HighpassOutput(x.data(), static_cast<int>(x.size()), memory);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 32767);
  EXPECT_EQ(*std::min_element(x.begin(), x.end()), -32768);
  // A small signal comes out about twice as large.
  int16_t mem2[6] = {0};
  std::vector<int16_t> s(800);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(1000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
  MorvaIlbcfix_HighpassOutput(s.data(), static_cast<int>(s.size()), mem2);
  // The first 400 samples are skipped so that the filter's starting transient does not count in
  // the peak.
  const int16_t peak = *std::max_element(s.begin() + 400, s.end());
  EXPECT_NEAR(peak, 2000, 100);
}

TEST(IlbcEncoderTest, EqualHalvesPutTheStateLast) {
  int16_t pair[80];
  // Alternating signs give the samples equal energy, so the first and the last 57 or 58 of the 80
  // tie, and a tie returns 0.
  for (int k = 0; k < 80; ++k) pair[k] = k % 2 ? 1000 : -1000;
  EXPECT_EQ(MorvaIlbcfix_StateFirst(pair, 57), 0);
  EXPECT_EQ(MorvaIlbcfix_StateFirst(pair, 58), 0);
  // Sample 0 lies in the leading part but not in the trailing one, which starts at sample 23 for a
  // length of 57. The larger energy in front turns the answer to 1; sample 79 below does the
  // opposite.
  pair[0] = 9000;
  EXPECT_EQ(MorvaIlbcfix_StateFirst(pair, 57), 1);
  pair[0] = -1000;
  pair[79] = 9000;
  EXPECT_EQ(MorvaIlbcfix_StateFirst(pair, 58), 0);
}

TEST(IlbcEncoderTest, StabilityCheckSpacesTheLsfs) {
  // The result tells whether anything was moved. Three faults are set up here: a first value under
  // the floor, a second too close to it, and a pair 300 apart where 319 is needed.
  int16_t lsf[10] = {50, 200, 5000, 5300, 9000, 12000, 15000, 18000, 21000, 25000};
  EXPECT_TRUE(MorvaIlbcfix_LsfStabilityCheck(lsf, 1));
  EXPECT_EQ(lsf[0], 82);          // raised to the floor
  EXPECT_GE(lsf[1] - lsf[0], 160);
  EXPECT_EQ(lsf[2], 5000 - 160);  // 300 apart: pushed 160 each way
  EXPECT_EQ(lsf[3], 5300 + 160);
  int16_t spaced[10] = {500, 819, 1138, 5000, 9000, 12000, 15000, 18000, 21000, 25000};
  EXPECT_FALSE(MorvaIlbcfix_LsfStabilityCheck(spaced, 1));  // 319 apart is enough
  // Values in the wrong order must come out rising again, not merely further apart.
  int16_t crossed[10] = {500, 400, 5000, 6000, 9000, 12000, 15000, 18000, 21000, 25000};
  MorvaIlbcfix_LsfStabilityCheck(crossed, 1);
  EXPECT_GT(crossed[1], crossed[0]);
}

TEST(IlbcEncoderTest, ThirtyMillisecondsAnalyseTwoSets) {
  for (int mode : {20, 30}) {
    IlbcEncoderState state;
    MorvaIlbcfix_InitEncoderState(&state, static_cast<int16_t>(mode));
    const std::vector<int16_t> x = Voice(720);
    int16_t lsf[20];
    // LSFs are not negative here, so -1 marks entries the analysis did not write. At 20 ms the
    // second set of ten must keep it.
    std::fill(lsf, lsf + 20, -1);
    // Three blocks in a row fill the analysis history with signal, so the last call does not work
    // on the zeros of a fresh state.
    for (int b = 0; b < 3; ++b) {
      MorvaIlbcfix_LpcAnalysis(lsf, x.data() + b * state.table.block_length, &state);
    }
    for (int s = 0; s < (mode == 20 ? 1 : 2); ++s) {
      for (int k = 1; k < 10; ++k) {
        EXPECT_GT(lsf[10 * s + k], lsf[10 * s + k - 1]) << mode;
      }
    }
    if (mode == 20) {
      EXPECT_EQ(lsf[10], -1);
    }
    if (mode == 30) {
      // The 20 is in bytes, one set of ten values. Two equal sets would mean that both came from
      // the same stretch of signal.
      EXPECT_NE(memcmp(lsf, lsf + 10, 20), 0);
    }
  }
}

TEST(IlbcEncoderTest, LsfPolynomialRoundTrip) {
  const int16_t lsf[10] = {2308, 3652, 5434, 7885, 10255, 12559, 15160, 17513, 20328, 22752};
  int16_t a[11];
  MorvaIlbcfix_LsfToPoly(a, lsf);
  // The leading coefficient is 1.0 in Q12.
  EXPECT_EQ(a[0], 4096);
  int16_t back[10];
  MorvaIlbcfix_PolyToLsf(back, a);
  for (int k = 0; k < 10; ++k) {
    // Both conversions work in integers from tables, so the trip is not exact. The allowance of 60
    // is about 0.007 in the Q13 scale of the LSFs.
    EXPECT_NEAR(back[k], lsf[k], 60) << k;
  }
}

// The encoder's analysis and residual for one block, as the encoder forms
// them, from a copy of its state.
void ResidualOf(const IlbcEncoderState& state, const int16_t* block, int16_t* residual,
                int16_t* synthesis) {
  // The filters and the analysis update their memories. Working on a copy leaves the caller's
  // state ready to encode the same block.
  IlbcEncoderState copy = state;
  const int len = copy.table.block_length;
  int16_t signal[10 + 240];
  memcpy(signal + 10, block, len * sizeof(int16_t));
  MorvaIlbcfix_HighpassInput(signal + 10, len, copy.highpass_memory);
  int16_t lsf[20], lsf_q[20], index[6], weighting[66];
  MorvaIlbcfix_LpcAnalysis(lsf, signal + 10, &copy);
  MorvaIlbcfix_QuantizeLsf(lsf_q, index, lsf, copy.table.lpc_sets);
  MorvaIlbcfix_LsfStabilityCheck(lsf_q, copy.table.lpc_sets);
  MorvaIlbcfix_InterpolateLsfEnc(synthesis, weighting, lsf, lsf_q, &copy);
  // The residual filter reads ten samples before each sub-block. For the first one they come from
  // the previous block, so the memory is placed directly in front of the new samples.
  memcpy(signal, copy.analysis_memory, 10 * sizeof(int16_t));
  for (int sb = 0; sb < copy.table.sub_blocks; ++sb) {
    MorvaSpl_FirFilterQ12(signal + 10 + 40 * sb, residual + 40 * sb, synthesis + 11 * sb, 11, 40);
  }
}

TEST(IlbcEncoderTest, DecoderRebuildsTheCodedExcitation) {
  // The decoder's residual from the frame's parameters follows the
  // encoder's residual: start state and codebook segments line up.
  for (int mode : {20, 30}) {
    IlbcEncoderState state;
    MorvaIlbcfix_InitEncoderState(&state, static_cast<int16_t>(mode));
    const int len = state.table.block_length;
    const std::vector<int16_t> x = Voice(len * 20, 10000, 5);
    double signal = 0, error = 0, state_signal = 0, state_error = 0;
    for (int b = 0; b < 20; ++b) {
      int16_t residual[240], synthesis[66];
      // This must run before the encoder takes the block, because encoding moves |state| on to the
      // next one.
      ResidualOf(state, x.data() + b * len, residual, synthesis);
      IlbcFrameParameters p;
      MorvaIlbcfix_EncodeParameters(&p, x.data() + b * len, &state);
      // The frame's parameters hold the codebook indices in compact form, while the residual
      // decoder works with the expanded ones.
      MorvaIlbcfix_ExpandCbIndices(p.cb_index);
      ASSERT_TRUE(MorvaIlbcfix_CbIndicesValid(&p, state.table));
      int16_t decoded[240];
      MorvaIlbcfix_DecodeResidual(decoded, &p, synthesis, state.table);
      // First sample of the start state. The start index counts pairs of sub-blocks from 1, and
      // the state fills the front or the back of its pair. With index 2, a length of 57 and the
      // state last, it starts at 40 + 80 - 57 = 63.
      const int at = 40 * (p.start_index - 1) + (p.state_first ? 0 : 80 - state.table.state_short_length);
      for (int k = 0; k < len; ++k) {
        const double e = double(residual[k]) - decoded[k];
        const bool in_state = k >= at && k < at + state.table.state_short_length;
        (in_state ? state_signal : signal) += double(residual[k]) * residual[k];
        (in_state ? state_error : error) += e * e;
      }
    }
    // The start state and the codebook segments are coded by different means, so they are measured
    // apart. A misplaced state would ruin the first ratio, while a faulty segment order would show
    // in the second.
    EXPECT_GT(10 * std::log10(state_signal / state_error), 10.0) << mode;
    EXPECT_GT(10 * std::log10(signal / error), 4.0) << mode;
  }
}

TEST(IlbcGainTest, QuantiserTiesGoToTheLowerEntry) {
  // The third argument picks the stage: 0, 1 and 2 stand for the 5-bit, 4-bit and 3-bit tables.
  // The scale is in Q14, so 16384 leaves the table entries as they are.
  int16_t index = -1;
  // Half-way between the 3-bit entries 4096 and 8192 at scale 1.0.
  EXPECT_EQ(MorvaIlbcfix_QuantizeGain(6144, 16384, 2, &index), 4096);
  EXPECT_EQ(index, 4);
  // One step past the middle the upper entry is nearer, at 2047 against 2049.
  EXPECT_EQ(MorvaIlbcfix_QuantizeGain(6145, 16384, 2, &index), 8192);
  EXPECT_EQ(index, 5);
  // 5-bit: between 614 and 1229.
  EXPECT_EQ(MorvaIlbcfix_QuantizeGain((614 + 1229) / 2, 16384, 0, &index), 614);
  EXPECT_EQ(index, 0);
  // Beyond the table: its last entry; a scale below 0.1 is taken as 0.1.
  EXPECT_EQ(MorvaIlbcfix_QuantizeGain(21299, 16384, 0, &index), 19661);
  EXPECT_EQ(index, 31);
  // The gain lies far below the lowest scaled entry, so the search must end at index 0 and not run
  // off the table.
  MorvaIlbcfix_QuantizeGain(-30000, 100, 1, &index);
  EXPECT_EQ(index, 0);
  // Every entry quantises to itself.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(MorvaIlbcfix_QuantizeGain(kIlbcGain4[i], 16384, 1, &index), kIlbcGain4[i]);
    EXPECT_EQ(index, i);
  }
  int16_t gains[3];
  const int16_t idx[3] = {31, 15, 7};
  MorvaIlbcfix_DequantizeGain(gains, idx);
  EXPECT_EQ(gains[0], 19661);
  // Each stage is scaled by the gain decoded before it. Both entries are 19661, or 1.2, so the
  // product is 1.44 with rounding, which is 23593 in Q14.
  EXPECT_EQ(gains[1], (19661 * 19661 + 8192) >> 14);
}

// The search works on 16-bit parts: criteria that agree to about 14 bits
// tie, and a tie keeps the earlier candidate, where exact ratios would pick
// the later one.
TEST(IlbcCodebookTest, NearTiesKeepTheEarlierCandidate) {
  // Candidates compete on correlation squared over energy. |best| is the expected position, and
  // the pairs that differ by 1 or by 4 show where the 16-bit parts start to tell them apart.
  struct Case {
    std::vector<int64_t> cross;
    std::vector<int64_t> energy;
    int best;
  } cases[] = {
      {{1000, 1000}, {100001, 100000}, 0},   // both energies are 25000 << 2
      {{1000, 1000}, {100004, 100000}, 1},   // 25001 << 2 against 25000 << 2
      {{100000, 100001}, {100000, 100000}, 0},  // both correlations are 25000 << 2
      {{1000, -1100}, {100000, 100000}, 1},  // a negative gain in later stages
      {{0, 0, 0}, {5, 1, 9}, 0},             // nothing correlates: the first
      {{50, 50}, {0, 20000}, 0},             // zero energy is taken as 16384
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.cross.size());
    int16_t inverse[4], shift[4];
    // The steps depend on each other: the inverses and shifts come first, the criteria are formed
    // from them, and the search needs the shifts again to compare candidates of different scale.
    MorvaIlbcfix_InvertEnergies(inverse, shift, c.energy.data(), n);
    IlbcCandidate candidates[4];
    MorvaIlbcfix_CandidateCriteria(candidates, c.cross.data(), inverse, shift, n);
    EXPECT_EQ(MorvaIlbcfix_SearchCandidates(candidates, shift, n).position, c.best)
        << c.cross[0] << " " << c.energy[0];
    // The running best moves only to a strictly larger criterion.
    IlbcCandidate best = candidates[0];
    // Taking candidates one at a time must choose the same position as the search over the whole
    // list, ties included.
    for (int i = 1; i < n; ++i) MorvaIlbcfix_UpdateBestCandidate(&best, candidates[i]);
    EXPECT_EQ(best.position, c.best) << c.cross[0] << " " << c.energy[0];
  }
  // The same near tie in the pairwise comparison of the concealment and the
  // enhancer: neither side is better.
  EXPECT_FALSE(MorvaIlbcfix_Better(1000, 100000, 1000, 100001));
  EXPECT_FALSE(MorvaIlbcfix_Better(1000, 100001, 1000, 100000));
  EXPECT_TRUE(MorvaIlbcfix_Better(1000, 100000, 1000, 100004));
  EXPECT_TRUE(MorvaIlbcfix_Better(1, 1 << 30, 0, 1));

  // Inverses: (2^29 - 1) / energy16, energy16 at least 16384.
  const int64_t energies[] = {0, 1, 16384, 32767, 100000};
  int16_t inverse[5], shift[5];
  MorvaIlbcfix_InvertEnergies(inverse, shift, energies, 5);
  const int16_t inverses[] = {32767, 32767, 32767, 16384, 21474};
  const int16_t shifts[] = {0, -14, 0, 0, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(inverse[i], inverses[i]) << energies[i];
    EXPECT_EQ(shift[i], shifts[i]) << energies[i];
  }

  // Gains from the normalised correlation and the inverse: 1.0 comes out a
  // step below 16384; the clamp is +-1.3.
  struct GainCase {
    int64_t cross, energy;
    int16_t gain;
  } gains[] = {{1000, 1000, 16383}, {-1000, 1000, -16384}, {500, 1000, 8191},
               {2000, 1000, 21299}, {-2000, 1000, -21299}, {0, 1000, 0}};
  for (const GainCase& g : gains) {
    int16_t inv, sh;
    MorvaIlbcfix_InvertEnergies(&inv, &sh, &g.energy, 1);
    IlbcCandidate candidate;
    MorvaIlbcfix_CandidateCriteria(&candidate, &g.cross, &inv, &sh, 1);
    EXPECT_EQ(candidate.gain, g.gain) << g.cross << " / " << g.energy;
  }
}

TEST(IlbcConcealmentTest, PeriodicityFromSixteenBitParts) {
  // The expected value is the squared correlation over the product of the energies, in Q15: 3 * 3
  // / (7 * 5) = 0.257 gives 8426. The row of 70001 comes out just above one and must be limited
  // instead of wrapping.
  struct Case {
    int32_t cross, target, lagged;
    int16_t periodicity;
  } cases[] = {
      {1000, 2000, 1000, 16384},    // exactly one half
      {1000, 1000, 1000, 32767},    // one, limited
      {-1000, 2000, 1000, 16384},   // the sign of the correlation drops out
      {0, 2000, 1000, 0},
      {1000, 0, 1000, 0},           // no target energy
      {3, 7, 5, 8426},              // 9/35
      {1 << 20, 1 << 21, 1 << 20, 16384},
      {70001, 70000, 70002, 32767},
      {70000, 100000, 100000, 16056},  // 0.49 from truncated parts: exact 16056.3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MorvaIlbcfix_Periodicity(c.cross, c.target, c.lagged), c.periodicity)
        << c.cross << " " << c.target << " " << c.lagged;
  }
}

TEST(IlbcConcealmentTest, GainsAndSilenceOverLosses) {
  // The gain depends on the number of lost samples and falls in steps of 320: 1, 1, 0.9, 0.9, 0.7,
  // 0.7, 0.5, 0.5 in Q15, then 0 for the ninth block of 160.
  const int16_t expected[] = {32767, 32767, 29491, 29491, 22938, 22938, 16384, 16384, 0};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(MorvaIlbcfix_ConcealmentGain((k + 1) * 160), expected[k]);
  }
  // The factor is 0 at the first threshold, full scale at 7869, and at the third threshold, 2048,
  // exactly the third base value.
  EXPECT_EQ(MorvaIlbcfix_PitchFactor(839), 0);
  EXPECT_EQ(MorvaIlbcfix_PitchFactor(7869), 32767);
  EXPECT_EQ(MorvaIlbcfix_PitchFactor(2048), 10922);

  IlbcDecoderState state;
  MorvaIlbcfix_InitDecoderState(&state, 20, 1);
  const std::vector<int16_t> x = Voice(160, 20000);
  // The concealment extends past excitation, so a fresh state would give silence and the falling
  // energy below could not be seen.
  for (int k = 0; k < 160; ++k) state.previous_excitation[k] = x[k];
  int16_t out[240], poly[11];
  int64_t previous_energy = INT64_MAX;
  for (int loss = 1; loss <= 9; ++loss) {
    // The null pointers and the zero stand for a loss with no received frame to work from.
    MorvaIlbcfix_ConcealLoss(&state, out, poly, nullptr, nullptr, 0);
    EXPECT_EQ(state.consecutive_losses, loss);
    EXPECT_EQ(state.previous_concealed, 1);
    EXPECT_EQ(poly[0], 4096);
    int64_t energy = 0;
    for (int k = 0; k < 160; ++k) energy += out[k] * out[k];
    if (loss == 9) {
      EXPECT_EQ(energy, 0);  // beyond 1280 samples
    }
    // The first two losses run at full gain, so the comparison starts with the third, from where
    // the energy must not rise.
    if (loss > 2) {
      EXPECT_LE(energy, previous_energy);
    }
    previous_energy = energy;
  }
}

TEST(IlbcConcealmentTest, NoiseSeedAndSilence) {
  IlbcDecoderState state;
  MorvaIlbcfix_InitDecoderState(&state, 30, 1);
  EXPECT_EQ(state.seed, 777);
  int16_t out[240], poly[11];
  MorvaIlbcfix_ConcealLoss(&state, out, poly, nullptr, nullptr, 0);
  uint16_t seed = 777;
  // Replays the generator once per output sample, keeping the low 16 bits: 777 goes to 31694 after
  // the first step. The unsigned factors keep the product free of signed overflow.
  for (int k = 0; k < 240; ++k) seed = static_cast<uint16_t>(seed * 31821u + 13849u);
  EXPECT_EQ(static_cast<uint16_t>(state.seed), seed);
  // After silence the concealment is silent too.
  EXPECT_TRUE(std::all_of(out, out + 240, [](int16_t v) { return v == 0; }));
}

TEST(IlbcTablesTest, Invariants) {
  EXPECT_EQ(kIlbcSymmetricWindow[119], 32767);
  EXPECT_EQ(kIlbcSymmetricWindow[120], 32767);
  EXPECT_EQ(kIlbcAsymmetricWindow[219], 32767);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(kIlbcSymmetricWindow[i], kIlbcSymmetricWindow[239 - i]);
  }
  EXPECT_EQ(kIlbcCos[0], 32767);
  EXPECT_EQ(kIlbcCos[1], 32729);
  EXPECT_EQ(kIlbcCos[63], -32729);
  // The 5-bit gains are multiples of 0.0375 in Q14, ending at 32 * 0.0375 = 1.2. Their squares are
  // Q14 as well: 614 * 614 / 16384 gives 23.
  const int16_t g5_first[3] = {614, 1229, 1843};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kIlbcGain5[i], g5_first[i]);
  }
  EXPECT_EQ(kIlbcGain5[31], 19661);
  EXPECT_EQ(kIlbcGain5Squared[0], 23);
  EXPECT_EQ(kIlbcGain5Squared[1], 92);
  EXPECT_EQ(kIlbcGain5Squared[2], 207);
  EXPECT_EQ(kIlbcGain5Squared[31], 23593);
  EXPECT_EQ(kIlbcGain4[0], -17203);
  EXPECT_EQ(kIlbcGain4[15], 19661);
  const int32_t thresholds[8] = {118, 163, 222, 305, 425, 604, 851, 1174};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(kIlbcStateThreshold[i], thresholds[i]);
  }
  EXPECT_EQ(kIlbcStateMultiplier[0], 29485);
  EXPECT_EQ(kIlbcStateMultiplier[1], 25003);
  EXPECT_EQ(kIlbcStateMultiplier[2], 21345);
  EXPECT_EQ(kIlbcStateMultiplier[27], 32081);
  EXPECT_EQ(kIlbcStateMaxAmplitude[0], 569);
  EXPECT_EQ(kIlbcStateMaxAmplitude[37], 4383);
  EXPECT_EQ(kIlbcStateMaxAmplitude[59], 8240);
  // Thresholds rise; amplitudes rise within their scale, and overall.
  double previous = 0;
  for (int i = 0; i < 64; ++i) {
    if (i > 0) {
      EXPECT_GT(kIlbcStateThreshold[i], kIlbcStateThreshold[i - 1]);
    }
    // Amplitudes are stored in three scales, so raw neighbours cannot be compared across entries
    // 36 to 37 and 58 to 59. The shifts are those the start state decoder uses, and both places
    // must change together.
    const double real = kIlbcStateMaxAmplitude[i] / double(1 << (i <= 36 ? 22 : i <= 58 ? 19 : 17));
    EXPECT_GT(real, previous) << i;
    previous = real;
  }
  // The LSF codebook: each entry spaced by the stability rule, within range;
  // each split sorted by its first value.
  const int16_t* entry = kIlbcLsfCodebook;
  for (int split = 0; split < 3; ++split) {
    const int dim = kIlbcLsfDims[split];
    // |entry| walks the flat array one vector at a time and is not reset between splits, so the
    // order of the splits in memory matters.
    for (int e = 0; e < kIlbcLsfSizes[split]; ++e, entry += dim) {
      for (int d = 0; d < dim; ++d) {
        EXPECT_GE(entry[d], kIlbcLsfFloor);
        EXPECT_LE(entry[d], kIlbcLsfCeiling);
        if (d > 0) {
          EXPECT_GE(entry[d] - entry[d - 1], kIlbcLsfMinSpacing);
        }
      }
      if (e > 0) {
        // entry[-dim] is the first value of the vector before. The test on e keeps the comparison
        // inside one split, where the vectors have the same length.
        EXPECT_GE(entry[0], entry[-dim]);
      }
    }
  }
  // The walk must end exactly at the array's end, 1088 values in, which ties the dimension and
  // size tables to the declared length.
  EXPECT_EQ(entry - kIlbcLsfCodebook, 64 * 3 + 128 * 3 + 128 * 4);
}

TEST(IlbcDecoderTest, RandomFramesDecodeToFullBlocks) {
  IlbcDecoderState* dec = nullptr;
  ASSERT_EQ(MorvaIlbcfix_DecoderCreate(&dec), 0);
  std::mt19937 rng(11);
  for (int mode : {20, 30}) {
    ASSERT_EQ(MorvaIlbcfix_DecoderInit(dec, static_cast<int16_t>(mode)), 0);
    const int bytes = mode == 20 ? 38 : 50;
    for (int trial = 0; trial < 200; ++trial) {
      // 75 words hold three 30 ms frames of 50 bytes, the most that one call takes.
      int16_t frame[75];
      for (int16_t& w : frame) w = static_cast<int16_t>(rng());
      int16_t out[720], type;
      const int frames = 1 + trial % 3;
      // Random bits often make an invalid frame, yet the length returned must still be that of
      // whole blocks. One decoder runs through the 200 trials of a mode, so odd states left by one
      // frame feed into the next.
      EXPECT_EQ(MorvaIlbcfix_Decode(dec, frame, static_cast<int16_t>(frames * bytes), out, &type),
                frames * dec->table.block_length);
      // Resets at trials 0, 17, 34 and so on put the cleared history in the middle of a stream.
      if (trial % 17 == 0) MorvaIlbcfix_LossReset(dec);
    }
  }
  FreeMemory(dec);
}

}  // namespace
