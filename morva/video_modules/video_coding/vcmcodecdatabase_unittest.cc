/*
 * Checks the codec database from both sides: send settings are registered, turned into an encoder
 * and read back, and receive codecs are registered by payload type, turned into the decoder in use
 * and taken away again. A test encoder and a test decoder stand for the external ones and count
 * what the database does to them. The order of calls matters: settings go in first, then
 * SetEncoder or SetDecoder makes the object, and the state is read after that.
 */
#include "morva/video_modules/video_coding/vcmcodecdatabase.h"

#include <gtest/gtest.h>

#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"

namespace morva {
namespace {

class VcmCodecDatabaseTest : public ::testing::Test {
 protected:
  // Takes the default settings of the list index and changes only the payload type, so a test
  // chooses the key under which the codec is registered.
  static VideoCodec DbCodec(uint8_t listId, uint8_t payloadType) {
    VideoCodec codec;
    VCMCodecDatabase::Codec(listId, &codec);
    codec.plType = payloadType;
    return codec;
  }

  VCMTestClock clock_;
  VCMTiming timing_{&clock_};
  VCMDecodedFrameCallback callback_{timing_, &clock_};
  vcmtest::TestDecoder external_;
  vcmtest::TestEncoder encoder_;
  VCMEncodedFrameCallback encodedCallback_;
  // Declared last and so destroyed first, while the coders and callbacks it was given still exist.
  VCMCodecDatabase db_{1};
};

TEST_F(VcmCodecDatabaseTest, SendCodecChecksAndDefaults) {
  EXPECT_EQ(kVcmUninitialized, db_.RegisterSendCodec(nullptr, 1, 0));
  struct Case {
    uint32_t start;
    uint32_t max;
    uint32_t expectedMax;
  } cases[] = {
      {100, 0, 3041},   // 352 x 288 x 30 / 1000
      {5000, 0, 5000},  // not below the start
      {100, 800, 800},  // given
  };
  // The rounds share one database, so each registration must replace the one before. The computed
  // maximum is 3041.28 cut to 3041; a start of 5000 lies above that and lifts it to 5000, while a
  // given 800 is kept.
  for (const Case& c : cases) {
    VideoCodec codec = DbCodec(1, 124);
    codec.startBitrate = c.start;
    codec.maxBitrate = c.max;
    // The payload size of 0 asks for the default, which is read back as 1440.
    ASSERT_EQ(0, db_.RegisterSendCodec(&codec, 2, 0));
    EXPECT_EQ(VCMCodecDatabase::kDefaultPayloadSize, db_.MaxPayloadSize());
    ASSERT_NE(nullptr, db_.SetEncoder(&codec, &encodedCallback_));
    VideoCodec stored;
    ASSERT_EQ(0, db_.SendCodec(&stored));
    EXPECT_EQ(c.expectedMax, stored.maxBitrate) << c.start << " " << c.max;
    EXPECT_EQ(kVideoCodecI420, db_.SendCodec());
  }
  db_.ResetSender();
  VideoCodec stored;
  EXPECT_EQ(kVcmUninitialized, db_.SendCodec(&stored));
  EXPECT_EQ(kVideoCodecUnknown, db_.SendCodec());
}

TEST_F(VcmCodecDatabaseTest, ExternalEncoderInAndOut) {
  VideoCodec codec = DbCodec(1, 100);
  // Registered under the payload type that the send codec uses too; this is how SetEncoder finds
  // the external encoder, as the periodic key frame flag shows below.
  ASSERT_EQ(0, db_.RegisterExternalEncoder(&encoder_, 100, false));
  ASSERT_EQ(0, db_.RegisterSendCodec(&codec, 1, 1200));
  ASSERT_NE(nullptr, db_.SetEncoder(&codec, &encodedCallback_));
  EXPECT_EQ(0, db_.SetPeriodicKeyFrames(true));
  EXPECT_TRUE(encoder_.periodicKeyFrames);
  // Starts as true, so that the check after the refused call proves that false was written.
  bool wasSendCodec = true;
  EXPECT_EQ(kVcmParameterError,
            db_.DeRegisterExternalEncoder(101, wasSendCodec));
  EXPECT_FALSE(wasSendCodec);
  EXPECT_EQ(0, db_.DeRegisterExternalEncoder(100, wasSendCodec));
  EXPECT_TRUE(wasSendCodec);
  // Taking away the encoder in use releases it once and leaves no send codec.
  EXPECT_EQ(1, encoder_.releases);
  EXPECT_EQ(kVideoCodecUnknown, db_.SendCodec());
}

TEST_F(VcmCodecDatabaseTest, ReceiveCodecsAndTheDecoderInUse) {
  TraceLines traces;
  const VideoCodec i420 = DbCodec(1, 124);
  ASSERT_EQ(0, db_.RegisterReceiveCodec(&i420, 1, false));
  EXPECT_TRUE(db_.HasReceiveCodecs());
  VCMGenericDecoder* decoder = db_.SetDecoder(124, callback_);
  ASSERT_NE(nullptr, decoder);
  EXPECT_EQ(decoder, db_.SetDecoder(124, callback_));
  EXPECT_EQ(decoder, db_.SetDecoder(0, callback_));  // no payload: kept
  EXPECT_TRUE(db_.RenderTiming());
  VideoCodec inUse;
  ASSERT_EQ(0, db_.ReceiveCodec(&inUse));
  EXPECT_EQ(124, inUse.plType);
  // The raw decoder cannot be copied.
  EXPECT_EQ(nullptr, db_.CreateDecoderCopy());

  // Registering again replaces; a record of unknown type removes the old
  // one and is refused.
  VideoCodec replaced = i420;
  replaced.width = 176;
  ASSERT_EQ(0, db_.RegisterReceiveCodec(&replaced, 1, false));
  VideoCodec unknown = i420;
  unknown.codecType = kVideoCodecUnknown;
  EXPECT_EQ(kVcmParameterError, db_.RegisterReceiveCodec(&unknown, 1, false));
  EXPECT_FALSE(db_.HasReceiveCodecs());
  EXPECT_EQ(nullptr, db_.SetDecoder(125, callback_));
  EXPECT_TRUE(TraceLines::Has(traces.Drain(), "Unknown payload type: 125"));
  EXPECT_EQ(kVcmNoFrameDecoded, db_.ReceiveCodec(&inUse));
  // The refused registration above already removed 124, so there is nothing left to take away.
  EXPECT_EQ(kVcmParameterError, db_.DeRegisterReceiveCodec(124));
}

TEST_F(VcmCodecDatabaseTest, ExternalDecoders) {
  // Our own VP8 decoder where no external one is registered.
  const VideoCodec ownVp8 = DbCodec(0, 121);
  ASSERT_EQ(0, db_.RegisterReceiveCodec(&ownVp8, 1, false));
  VCMGenericDecoder* own = db_.SetDecoder(121, callback_);
  ASSERT_NE(nullptr, own);
  EXPECT_FALSE(own->External());
  ASSERT_EQ(0, db_.DeRegisterReceiveCodec(121));
  const VideoCodec vp8 = DbCodec(0, 120);
  ASSERT_EQ(0, db_.RegisterReceiveCodec(&vp8, 1, false));
  // The external decoder and the receive codec meet under payload type 120; SetDecoder then
  // prefers the external one to our own.
  ASSERT_EQ(0, db_.RegisterExternalDecoder(&external_, 120, false));
  VCMGenericDecoder* decoder = db_.SetDecoder(120, callback_);
  ASSERT_NE(nullptr, decoder);
  EXPECT_TRUE(decoder->External());
  EXPECT_FALSE(db_.RenderTiming());
  // Copies belong to the database's user; the original stays registered.
  VCMGenericDecoder* copy = db_.CreateDecoderCopy();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(1, external_.shared()->copies);
  VCMGenericDecoder* replaced = db_.CopyDecoder(*copy);
  ASSERT_NE(nullptr, replaced);
  EXPECT_EQ(&callback_, replaced->DecodeCompleteCallback());
  // CopyDecoder made its own copy from this one and did not take it over, so the test still has to
  // release it.
  db_.ReleaseDecoder(copy);
  // Taking the external decoder away takes its receive codec too.
  EXPECT_EQ(kVcmParameterError, db_.DeRegisterExternalDecoder(121));
  EXPECT_EQ(0, db_.DeRegisterExternalDecoder(120));
  EXPECT_FALSE(db_.HasReceiveCodecs());
  EXPECT_EQ(kVideoCodecUnknown, db_.ReceiveCodec());
  // With no decoder in use the answer is true again; the false above came from the flag given with
  // the external decoder.
  EXPECT_TRUE(db_.RenderTiming());
}

}  // namespace
}  // namespace morva
