/*
 * Checks the table that ties decoder types to payload types, sample rates, decode functions and
 * state, and the rules for splitting a payload into units. Each fixture test starts from a reset
 * database, fills it through Add and reads it back by type and by payload type, so both directions
 * must agree after adds, replacements and removals. Some tests also look at the row arrays
 * directly to see how rows move. The split rules are tested apart, from a table of cases and
 * without a database.
 */
#include "morva/audio_coding/jitbuf/codec_db.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

// Needed for its address only: the row-moving test compares it with record.decode, and no test
// here calls it.
int16_t CodecDbTestDecode(void*, const uint8_t*, int16_t length, int16_t*, int16_t* type) {
  *type = 1;
  return length;
}

// The rate field is 16 bits unsigned, so the refused rates 44100 and 48000 used below reach the
// database unchanged.
MorvaJitBuf_CodecDef CodecDbTestDef(int type, int payload_type, int rate, void* state = nullptr) {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = type;
  def.payload_type = static_cast<int16_t>(payload_type);
  def.sample_rate = static_cast<uint16_t>(rate);
  def.decode = CodecDbTestDecode;
  def.state = state;
  return def;
}

class JitBufCodecDbTest : public ::testing::Test {
 protected:
  void SetUp() override { MorvaJitBuf_DbReset(&db_); }
  int Add(int type, int payload_type, int rate, void* state = nullptr) {
    const MorvaJitBuf_CodecDef def = CodecDbTestDef(type, payload_type, rate, state);
    return MorvaJitBuf_DbAdd(&db_, &def);
  }
  MorvaJitBuf_CodecDb db_;
};

TEST_F(JitBufCodecDbTest, PayloadTypeTakenUntilRemoved) {
  ASSERT_EQ(0, Add(kJitBufDecoderPcmu, 0, 8000));
  // Even the decoder that already holds payload type 0 is refused, so adding it again under the
  // same number takes a removal first.
  EXPECT_EQ(-kJitBufCodecDbPayloadTaken, Add(kJitBufDecoderPcmu, 0, 8000));
  EXPECT_EQ(-kJitBufCodecDbPayloadTaken, Add(kJitBufDecoderPcma, 0, 8000));
  EXPECT_EQ(1, db_.rows);
  ASSERT_EQ(0, MorvaJitBuf_DbRemove(&db_, kJitBufDecoderPcmu));
  EXPECT_EQ(0, Add(kJitBufDecoderPcmu, 0, 8000));
  EXPECT_EQ(kJitBufDecoderPcmu, MorvaJitBuf_DbGetCodec(&db_, 0));
  // A type added again under another payload type replaces its row.
  EXPECT_EQ(0, Add(kJitBufDecoderPcmu, 5, 8000));
  EXPECT_EQ(1, db_.rows);
  EXPECT_EQ(5, MorvaJitBuf_DbGetPayload(&db_, kJitBufDecoderPcmu));
  // Replacing the row must also release the old payload type, or packets of type 0 would still
  // find this decoder.
  EXPECT_EQ(-kJitBufCodecDbNotExist3, MorvaJitBuf_DbGetCodec(&db_, 0));
}

TEST_F(JitBufCodecDbTest, ComfortNoiseRatesShareOneRow) {
  ASSERT_EQ(0, Add(kJitBufDecoderCng, 13, 8000));
  ASSERT_EQ(0, Add(kJitBufDecoderCng, 98, 16000));
  EXPECT_EQ(1, db_.rows);
  EXPECT_EQ(kJitBufDecoderCng, MorvaJitBuf_DbGetCodec(&db_, 13));
  EXPECT_EQ(kJitBufDecoderCng, MorvaJitBuf_DbGetCodec(&db_, 98));
  // The rate is looked up by payload type, not by decoder: one row answers 8000 for 13 and 16000
  // for 98.
  EXPECT_EQ(8000, MorvaJitBuf_DbGetSampleRate(&db_, 13));
  EXPECT_EQ(16000, MorvaJitBuf_DbGetSampleRate(&db_, 98));
  EXPECT_EQ(1, MorvaJitBuf_DbIsCNGPayload(&db_, 98));
  // Payload type 98 came with the second rate and added no row, yet it has to count as taken.
  EXPECT_EQ(-kJitBufCodecDbPayloadTaken, Add(kJitBufDecoderL16At16k, 98, 16000));
  // A later 8000 Hz definition rewrites the row in place.
  int state = 0;
  ASSERT_EQ(0, Add(kJitBufDecoderCng, 100, 8000, &state));
  EXPECT_EQ(1, db_.rows);
  MorvaJitBuf_DecoderRecord record;
  ASSERT_EQ(0, MorvaJitBuf_DbGetPtrs(&db_, kJitBufDecoderCng, &record));
  // The shared row now carries the state of the latest definition; the 16000 Hz payload type 98
  // stays as it was.
  EXPECT_EQ(&state, record.state);
  EXPECT_EQ(8000, MorvaJitBuf_DbGetSampleRate(&db_, 100));
  EXPECT_EQ(16000, MorvaJitBuf_DbGetSampleRate(&db_, 98));

  ASSERT_EQ(0, MorvaJitBuf_DbRemove(&db_, kJitBufDecoderCng));
  // One removal by type clears the payload types of both rates, including 13, whose rate 100 had
  // taken over.
  for (int payload_type : {13, 98, 100}) {
    EXPECT_EQ(-kJitBufCodecDbNotExist3, MorvaJitBuf_DbGetCodec(&db_, payload_type)) << payload_type;
    EXPECT_EQ(0, MorvaJitBuf_DbIsCNGPayload(&db_, payload_type));
    EXPECT_EQ(0, MorvaJitBuf_DbGetSampleRate(&db_, payload_type));
  }
  // Free slots (-1) are no payload type.
  EXPECT_EQ(0, MorvaJitBuf_DbIsCNGPayload(&db_, -1));
  EXPECT_EQ(-kJitBufCodecDbNotExist3, MorvaJitBuf_DbGetCodec(&db_, -1));
}

TEST_F(JitBufCodecDbTest, RemovingAMiddleRowMovesTheRest) {
  // Only the addresses matter: they tell which definition a row came from after rows have moved.
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(0, Add(kJitBufDecoderPcmu, 0, 8000, &a));
  ASSERT_EQ(0, Add(kJitBufDecoderIlbc, 102, 8000, &b));
  ASSERT_EQ(0, Add(kJitBufDecoderL16At16k, 96, 16000, &c));
  ASSERT_EQ(0, MorvaJitBuf_DbRemove(&db_, kJitBufDecoderIlbc));
  EXPECT_EQ(2, db_.rows);
  // position maps a decoder type to its row, -1 when absent. Rows stay contiguous, so the type in
  // row 2 must now point to row 1.
  EXPECT_EQ(1, db_.position[kJitBufDecoderL16At16k]);
  EXPECT_EQ(-1, db_.position[kJitBufDecoderIlbc]);
  MorvaJitBuf_DecoderRecord record;
  ASSERT_EQ(0, MorvaJitBuf_DbGetPtrs(&db_, kJitBufDecoderL16At16k, &record));
  EXPECT_EQ(&c, record.state);
  EXPECT_EQ(16000, record.sample_rate);
  EXPECT_EQ(CodecDbTestDecode, record.decode);
  EXPECT_EQ(96, MorvaJitBuf_DbGetPayload(&db_, kJitBufDecoderL16At16k));
  EXPECT_EQ(-1, db_.payload_type[2]);  // the freed last row
  EXPECT_EQ(nullptr, db_.state[2]);
}

TEST_F(JitBufCodecDbTest, BadArgumentsAndAbsentDecoders) {
  // A type indexes position, so a value such as -1 has to be refused before any lookup.
  for (int type : {0, 11, 23, 24, 25, 26, 40, -1}) {
    EXPECT_EQ(-kJitBufCodecDbUnsupportedCodec, Add(type, 50, 8000)) << type;
  }
  EXPECT_EQ(-kJitBufCodecDbUnsupportedFs, Add(kJitBufDecoderPcmu, 0, 44100));
  EXPECT_EQ(-kJitBufCodecDbUnsupportedFs, Add(kJitBufDecoderPcmu, 0, 48000));
  EXPECT_EQ(0, db_.rows);
  MorvaJitBuf_DecoderRecord record;
  // A non-null start value, so that the null check below proves the failed call cleared it.
  record.state = &record;
  EXPECT_EQ(-kJitBufCodecDbNotExist1, MorvaJitBuf_DbGetPtrs(&db_, kJitBufDecoderPcmu, &record));
  EXPECT_EQ(nullptr, record.state);
  EXPECT_EQ(-kJitBufCodecDbNotExist1, MorvaJitBuf_DbGetPtrs(&db_, 40, &record));
  EXPECT_EQ(-kJitBufCodecDbNotExist2, MorvaJitBuf_DbGetPayload(&db_, kJitBufDecoderPcmu));
  EXPECT_EQ(-kJitBufCodecDbNotExist2, MorvaJitBuf_DbGetPayload(&db_, 99));
  EXPECT_EQ(-kJitBufCodecDbNotExist3, MorvaJitBuf_DbGetCodec(&db_, 0));
  EXPECT_EQ(-kJitBufCodecDbNotExist4, MorvaJitBuf_DbRemove(&db_, kJitBufDecoderPcmu));
  // A type that can never be added gives another error than a supported one that is merely absent.
  EXPECT_EQ(-kJitBufCodecDbUnsupportedCodec, MorvaJitBuf_DbRemove(&db_, 0));
  EXPECT_EQ(-kJitBufCodecDbUnsupportedCodec, MorvaJitBuf_DbRemove(&db_, 40));
  EXPECT_EQ(0, MorvaJitBuf_DbGetSampleRate(nullptr, 0));
}

TEST(JitBufSplitInfo, RulesPerDecoderType) {
  const struct {
    int type;
    // For iLBC the length alone picks the frame size: 190 is 5 x 38 and 100 is 2 x 50, while 40
    // fits neither and 0 fits both.
    int length;
    int result;
    int16_t unit_bytes;
    int16_t unit_time;
  } cases[] = {
      {kJitBufDecoderPcmu, 160, 0, -12, 1},
      {kJitBufDecoderPcmaStereo, 320, 0, -12, 1},
      {kJitBufDecoderL16At8k, 320, 0, -12, 2},
      {kJitBufDecoderL16At16kStereo, 640, 0, -14, 2},
      {kJitBufDecoderL16At32k, 640, 0, -18, 2},
      {kJitBufDecoderG722, 160, 0, -14, 0},
      {kJitBufDecoderIlbc, 190, 0, 38, 160},
      {kJitBufDecoderIlbc, 456, 0, 38, 160},   // 12 frames
      {kJitBufDecoderIlbc, 100, 0, 50, 240},
      {kJitBufDecoderIlbc, 600, 0, 50, 240},   // 12 frames
      {kJitBufDecoderIlbc, 40, -kJitBufAmbiguousIlbcFrameSize, 7, 7},
      {kJitBufDecoderIlbc, 494, -kJitBufAmbiguousIlbcFrameSize, 7, 7},  // 13 frames of 38
      {kJitBufDecoderIlbc, 0, -kJitBufAmbiguousIlbcFrameSize, 7, 7},
      {kJitBufDecoderIsac, 300, 0, -1, 7},     // whole, unit time kept
      {kJitBufDecoderCelt, 300, 0, -1, 7},
      {21, 30, 0, 10, 80},
      {37, 33, 0, 33, 160},
      {kJitBufDecoderRed, 30, -kJitBufCodecDbUnknownCodec, -1, 7},
      {kJitBufDecoderL16At48k, 30, -kJitBufCodecDbUnknownCodec, -1, 7},
  };
  for (const auto& c : cases) {
    // The 7s show which fields a call leaves alone: an ambiguous iLBC length changes neither, an
    // unknown codec sets only unit_bytes.
    MorvaJitBuf_SplitInfo info = {7, 7};
    EXPECT_EQ(c.result, MorvaJitBuf_DbGetSplitInfo(&info, c.type, c.length)) << c.type << " " << c.length;
    EXPECT_EQ(c.unit_bytes, info.unit_bytes) << c.type << " " << c.length;
    EXPECT_EQ(c.unit_time, info.unit_time) << c.type << " " << c.length;
  }
}

}  // namespace
