/*
 * These tests check the codec interface through a test engine: which error each bad call leaves,
 * in what order the checks run, and what is read back after a good call. The fixture holds one
 * interface reference for the length of a test. Tables of cases carry most of the work, with the
 * trace cleared where a message must come from the current call. The last test needs no engine,
 * since it calls the static packet size translation directly.
 */
#include "morva/voice_engine/voe_codec_impl.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace {

// Payload type and rate are set after TestCodec, so the values given here win over its own.
CodecInst CodecRecord(const char* name, int plfreq, int pacsize, int channels = 1,
                      int pltype = 0, int rate = 64000) {
  CodecInst codec = mediafile_test::TestCodec(name, plfreq, pacsize, channels);
  codec.pltype = pltype;
  codec.rate = rate;
  return codec;
}

class VoECodecTest : public ::testing::Test {
 protected:
  VoECodecTest() : codec_(VoECodec::GetInterface(api_.engine())) {}
  // The body runs before the members are destroyed, so the reference is given back while api_
  // still holds the engine.
  ~VoECodecTest() override { codec_->Release(); }

  voe_test::ApiTestEngine api_;
  VoECodec* codec_;
};

TEST_F(VoECodecTest, EveryRowNeedsInitAndItsChannel) {
  CodecInst codec = CodecRecord("PCMU", 8000, 160);
  bool b = false;
  VadModes mode = kVadConventional;
  VoECodec& c = *codec_;
  // Each row wraps one method so that only the channel varies. The lambdas capture codec, b and
  // mode by reference, so these must outlive the rows; the other arguments are acceptable ones,
  // leaving state and channel as the reasons to fail.
  const std::vector<voe_test::ApiRow> rows = {
      {"SetSendCodec", [&](int ch) { return c.SetSendCodec(ch, codec); }},
      {"GetSendCodec", [&](int ch) { return c.GetSendCodec(ch, codec); }},
      {"GetRecCodec", [&](int ch) { return c.GetRecCodec(ch, codec); }},
      {"SetISACInitTargetRate", [&](int ch) { return c.SetISACInitTargetRate(ch, 32000); }},
      {"SetISACMaxRate", [&](int ch) { return c.SetISACMaxRate(ch, 32000); }},
      {"SetISACMaxPayloadSize", [&](int ch) { return c.SetISACMaxPayloadSize(ch, 200); }},
      {"SetRecPayloadType", [&](int ch) { return c.SetRecPayloadType(ch, codec); }},
      {"GetRecPayloadType", [&](int ch) { return c.GetRecPayloadType(ch, codec); }},
      {"SetSendCNPayloadType", [&](int ch) { return c.SetSendCNPayloadType(ch, 100); }},
      {"SetVADStatus", [&](int ch) { return c.SetVADStatus(ch, true); }},
      {"GetVADStatus", [&](int ch) { return c.GetVADStatus(ch, b, mode, b); }},
  };
  // The codec list needs no Init.
  EXPECT_EQ(24, c.NumOfCodecs());
  EXPECT_EQ(0, c.GetCodec(0, codec));
  // Runs after the two list calls above, so those are made before anything in this test could
  // initialize the engine.
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
}

TEST_F(VoECodecTest, TheCodecListAndItsIndexes) {
  CodecInst codec;
  for (int i = 0; i < codec_->NumOfCodecs(); ++i) {
    ASSERT_EQ(0, codec_->GetCodec(i, codec)) << i;
    EXPECT_GT(std::strlen(codec.plname), 0u);
  }
  // The values just outside the list on both sides, and 256, which would turn into the valid index
  // 0 if it were cut to eight bits.
  for (int index : {-1, 24, 256}) {
    api_.trace().Clear();
    EXPECT_EQ(-1, codec_->GetCodec(index, codec)) << index;
    EXPECT_EQ(VE_INVALID_INDEX, api_.LastError());
    EXPECT_TRUE(api_.Recorded("GetCodec() invalid index"));
  }
}

TEST_F(VoECodecTest, SetSendCodecChecksInTheRowsOrder) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  // An id that did exist and is now gone, used to show which checks come before the channel
  // lookup.
  const int deleted = api_.base().CreateChannel();
  ASSERT_EQ(0, api_.base().DeleteChannel(deleted));
  struct SendCodecCase {
    CodecInst codec;
    bool on_deleted;
    int error;
    const char* message;  // null: none recorded
  };
  // A bad record on the deleted channel that still gives VE_BAD_ARGUMENT proves its check runs
  // before the lookup. The good PCMU record then gives the channel error, and the last two rows
  // use the live channel because the codec's validity is judged only after the lookup. The
  // lower-case names show that case does not matter, and 960 is the smallest L16 size refused.
  const SendCodecCase cases[] = {
      {CodecRecord("l16", 32000, 960, 1, 108), true, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid L16 packet size"},
      {CodecRecord("cn", 8000, 240, 1, 13), true, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid codec name"},
      {CodecRecord("red", 8000, 0, 1, 127), true, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid codec name"},
      {CodecRecord("telephone-event", 8000, 0, 1, 106), true, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid codec name"},
      {CodecRecord("PCMU", 8000, 160, 0), true, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid number of channels"},
      {CodecRecord("PCMU", 8000, 160, 3), true, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid number of channels"},
      {CodecRecord("PCMU", 8000, 160), true, VE_CHANNEL_NOT_FOUND, nullptr},
      {CodecRecord("NOSUCH", 8000, 160), false, VE_BAD_ARGUMENT, "SetSendCodec() invalid codec"},
      {CodecRecord("PCMU", 8000, 160, 1, 200), false, VE_BAD_ARGUMENT,
       "SetSendCodec() invalid codec"},
  };
  for (const SendCodecCase& c : cases) {
    SCOPED_TRACE(c.codec.plname);
    // Without this a message left by an earlier row, such as the repeated codec name error, could
    // satisfy the check.
    api_.trace().Clear();
    EXPECT_EQ(-1, codec_->SetSendCodec(c.on_deleted ? deleted : channel, c.codec));
    EXPECT_EQ(c.error, api_.LastError());
    if (c.message != nullptr) {
      EXPECT_TRUE(api_.Recorded(c.message));
    }
  }
  // 10 ms of L16 at 32 kHz passes.
  EXPECT_EQ(0, codec_->SetSendCodec(channel, CodecRecord("L16", 32000, 320, 1, 108, 512000)));
  CodecInst read;
  ASSERT_EQ(0, codec_->GetSendCodec(channel, read));
  EXPECT_STREQ("L16", read.plname);
  EXPECT_EQ(320, read.pacsize);
}

TEST_F(VoECodecTest, ComfortNoiseAndVoiceDetection) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  ASSERT_GE(channel, 0);
  struct CnCase {
    int type, frequency, error;
  };
  // 95 and 128 lie just outside the accepted 96 to 127. The third row has a good type, so only its
  // frequency can be at fault.
  const CnCase cases[] = {{95, 16000, VE_INVALID_PAYLOAD_TYPE},
                          {128, 16000, VE_INVALID_PAYLOAD_TYPE},
                          {100, 8000, VE_INVALID_PAYLOAD_FREQUENCY}};
  for (const CnCase& c : cases) {
    EXPECT_EQ(-1, codec_->SetSendCNPayloadType(channel, c.type,
                                               static_cast<PayloadFrequencies>(c.frequency)));
    EXPECT_EQ(c.error, api_.LastError()) << c.type << " " << c.frequency;
  }
  EXPECT_EQ(0, codec_->SetSendCNPayloadType(channel, 100, kFreq32000Hz));
  ASSERT_EQ(0, api_.base().StartSend(channel));
  api_.trace().Clear();
  // Type and frequency are both acceptable here, so the refusal can come only from the channel
  // sending.
  EXPECT_EQ(-1, codec_->SetSendCNPayloadType(channel, 100, kFreq16000Hz));
  EXPECT_EQ(VE_NOT_ALLOWED_WHILE_SENDING, api_.LastError());
  EXPECT_TRUE(api_.Recorded("SetSendCNPayloadType unable so set payload type while sending"));
  ASSERT_EQ(0, api_.base().StopSend(channel));

  // Modes outside 1..3 become 0.
  const int vad_modes[][2] = {{7, 0}, {-1, 0}, {0, 0}, {1, 1}, {3, 3}};
  // Each pair is the mode set and the mode expected back.
  for (const auto& m : vad_modes) {
    ASSERT_EQ(0, codec_->SetVADStatus(channel, true, static_cast<VadModes>(m[0])));
    // The outputs start opposite to what is expected, so a call that left them unwritten would be
    // caught. DTX reads as not disabled because SetVADStatus was called with its default.
    bool enabled = false, dtx_off = true;
    VadModes mode = kVadAggressiveHigh;
    ASSERT_EQ(0, codec_->GetVADStatus(channel, enabled, mode, dtx_off));
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(dtx_off);
    EXPECT_EQ(m[1], mode) << m[0];
  }
}

TEST_F(VoECodecTest, TheAmrRowsAreRefusedWithoutAnyCheck) {
  // The calls run while the list is built, with no Init and no channel created. They must still
  // fail with 8003, not with a state or channel error.
  const std::vector<std::pair<int, const char*>> rows = {
      {codec_->SetAMREncFormat(0, 1), "SetAMREncFormat() AMR codec is not supported"},
      {codec_->SetAMRDecFormat(0, 1), "SetAMRDecFormat() AMR codec is not supported"},
      {codec_->SetAMRWbEncFormat(0, 1), "SetAMRWbEncFormat() AMR-wb codec is not supported"},
      {codec_->SetAMRWbDecFormat(0, 1), "SetAMRWbDecFormat() AMR-wb codec is not supported"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(-1, row.first);
    EXPECT_TRUE(api_.trace().Has(std::string(row.second) + " (error=8003)")) << row.second;
  }
}

TEST(VoECodecPacketSizeTest, OneCodecsPacketSizesTranslateBothWays) {
  struct SizeCase {
    const char* name;
    int plfreq, client, module;
  };
  // The first six rows cover the whole translation table. The last three have an unlisted size, an
  // unlisted frequency and another codec, and must pass unchanged.
  const SizeCase cases[] = {
      {"SILK", 12000, 240, 320}, {"silk", 12000, 480, 640},  {"SILK", 12000, 720, 960},
      {"SILK", 24000, 480, 640}, {"Silk", 24000, 960, 1280}, {"SILK", 24000, 1440, 1920},
      {"SILK", 12000, 100, 100}, {"SILK", 16000, 480, 480},  {"PCMU", 12000, 480, 480},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.client));
    // 99 and 12345 are arbitrary marks that show the other fields are copied.
    const CodecInst client = CodecRecord(c.name, c.plfreq, c.client, 1, 99, 12345);
    const CodecInst module = VoECodecImpl::ToModuleCodec(client);
    EXPECT_EQ(c.module, module.pacsize);
    EXPECT_STREQ(c.name, module.plname);
    EXPECT_EQ(12345, module.rate);
    EXPECT_EQ(99, module.pltype);
    // Translating back must return the client's size, as in 240 to 320 to 240.
    EXPECT_EQ(c.client, VoECodecImpl::ToClientCodec(module).pacsize);
  }
}

}  // namespace
}  // namespace morva
