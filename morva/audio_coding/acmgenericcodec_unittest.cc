/*
 * Runs the codec objects, and the resampler beside them, against known sample blocks and checks
 * the payloads, time stamps and buffer state that come out. Most encoding tests follow one order:
 * build the parameters, call InitEncoder, queue 10 ms blocks with Add10MsData, then call Encode,
 * which yields a payload once a whole packet is buffered. A probe template derives from a concrete
 * codec to expose its protected buffer indexes, VAD labels and unlocked steps. The remaining tests
 * call stereo splitting, rate limits, jitter buffer definitions and the iSAC bandwidth indexes
 * directly, without encoding audio.
 */
#include "morva/audio_coding/acmgenericcodec.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/acmcelt.h"
#include "morva/audio_coding/acmg722.h"
#include "morva/audio_coding/acmilbc.h"
#include "morva/audio_coding/acmisac.h"
#include "morva/audio_coding/acmpcm16b.h"
#include "morva/audio_coding/acmpcmu.h"
#include "morva/audio_coding/acmred.h"
#include "morva/audio_coding/acmresampler.h"
#include "morva/audio_coding/acmspeex.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

MorvaACMCodecParams AcmGenParams(int pltype, const char* name, int freq, int pacsize, int channels, int rate,
                                 bool dtx = false, bool vad = false) {
  MorvaACMCodecParams params;
  params.codecInstant.pltype = pltype;
  std::strncpy(params.codecInstant.plname, name, sizeof(params.codecInstant.plname) - 1);
  params.codecInstant.plfreq = freq;
  params.codecInstant.pacsize = pacsize;
  params.codecInstant.channels = channels;
  params.codecInstant.rate = rate;
  params.enableDTX = dtx;
  params.enableVAD = vad;
  return params;
}

// A block of a loud tone, or silence.
std::vector<int16_t> AcmGenBlock(int samples, bool loud, int channels = 1) {
  // The size counts the samples of both channels when |channels| is 2, so a stereo block of 80
  // samples per channel holds 160 entries.
  std::vector<int16_t> block(static_cast<size_t>(samples * channels), 0);
  if (loud) {
    // The tone is deterministic and spans -8000 to 7992: index 0 gives -8000, index 1 gives 1919 *
    // 8 - 8000 = 7352. The arithmetic is in size_t, so results below zero wrap and the cast to
    // int16_t turns them back into negative samples.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>((i * 7919 % 2000) * 8 - 8000);
  }
  return block;
}

// The buffer's state, for the tests.
template <typename Codec>
class AcmGenProbe : public Codec {
 public:
  using Codec::Codec;
  // The members belong to a base that depends on the template parameter, so without this-> the
  // compiler would not look them up there.
  int write_index() const { return this->in_audio_ix_write_; }
  int timestamps() const { return this->in_timestamp_ix_write_; }
  uint32_t timestamp(int i) const { return this->in_timestamp_[i]; }
  int16_t sample(int i) const { return this->in_audio_[i]; }
  uint32_t missed() const { return this->num_missed_samples_; }
  int16_t label(int i) const { return this->vad_label_[i]; }
  int16_t frame_length() const { return this->frame_len_smpl_; }
  // CodecDef and SetBitRateSafe are written to run with the codec lock held. The probe calls them
  // without taking it, so it suits a codec used from one thread.
  int32_t Def(MorvaJitBuf_CodecDef& def, const CodecInst& codec) { return this->CodecDef(def, codec); }
  int16_t BitRate(int32_t rate) { return this->SetBitRateSafe(rate); }
};

TEST(ACMResamplerTest, CopiesConvertsAndRefuses) {
  ACMResampler resampler;
  std::vector<int16_t> in(960);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i);
  std::vector<int16_t> out(960, -1);
  // The result counts samples per channel: 160 for 10 ms at 16 kHz, while 320 interleaved samples
  // are copied for the two channels.
  EXPECT_EQ(160, resampler.Resample10Msec(in.data(), 16000, out.data(), 16000, 2));
  EXPECT_EQ(0, std::memcmp(in.data(), out.data(), 320 * sizeof(int16_t)));
  // The output was filled with -1, so an untouched entry 320 shows that the copy stopped after 2 *
  // 160 samples.
  EXPECT_EQ(-1, out[320]);
  EXPECT_EQ(80, resampler.Resample10Msec(in.data(), 32000, out.data(), 8000, 1));
  TraceLines lines(kTraceError);
  // The failing call must come after |lines| is set up and before Drain, since the test expects
  // both the -1 and a traced error.
  EXPECT_EQ(-1, resampler.Resample10Msec(in.data(), 8000, out.data(), 7000, 1));
  bool traced = false;
  for (const std::string& line : lines.Drain()) {
    traced |= line.find("Error in reset of resampler") != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

TEST(ACMGenericCodecTest, APacketEncodesOnceWholeWithItsFirstTimeStamp) {
  AcmGenProbe<ACMPCMU> codec(8);
  MorvaACMCodecParams params = AcmGenParams(0, "PCMU", 8000, 160, 1, 64000);
  ASSERT_EQ(0, codec.InitEncoder(&params, true));
  uint8_t payload[kAcmMaxPayloadBytes];
  int16_t length = -1;
  uint32_t timestamp = 1;
  // The outputs start with values the first Encode must not leave behind: with half a packet
  // buffered it has to write length 0 and kNoEncoding itself.
  ACMEncodingType type = kActiveNormalEncoded;
  const std::vector<int16_t> block = AcmGenBlock(80, true);
  EXPECT_EQ(0, codec.Add10MsData(1000, block.data(), 80, 1));
  EXPECT_EQ(0, codec.Encode(payload, &length, &timestamp, &type));
  EXPECT_EQ(0, length);
  EXPECT_EQ(kNoEncoding, type);
  EXPECT_EQ(0, codec.Add10MsData(1080, block.data(), 80, 1));
  // Two blocks of 80 samples complete the 160-sample packet, and PCMU codes one byte per sample,
  // hence 160 bytes. The stamp is that of the first block, 1000, not 1080.
  EXPECT_EQ(160, codec.Encode(payload, &length, &timestamp, &type));
  EXPECT_EQ(1000u, timestamp);
  EXPECT_EQ(kActiveNormalEncoded, type);
  // Encoding consumed the whole buffer, so both write indexes return to zero.
  EXPECT_EQ(0, codec.write_index());
  EXPECT_EQ(0, codec.timestamps());
  EXPECT_EQ(-1, codec.Add10MsData(1160, block.data(), 79, 1));

  // Without force an initialised encoder stays as it is.
  MorvaACMCodecParams other = AcmGenParams(0, "PCMU", 8000, 320, 1, 64000);
  // The call still reports success, so a caller can't tell from the result that its 320-sample
  // setting was ignored; the frame length of 160 shows it.
  EXPECT_EQ(0, codec.InitEncoder(&other, false));
  EXPECT_EQ(160, codec.frame_length());
}

TEST(ACMGenericCodecTest, OverflowDropsTheOldestAndRepeatedStampsReplace) {
  AcmGenProbe<ACMPCMU> codec(8);
  MorvaACMCodecParams params = AcmGenParams(0, "PCMU", 8000, 480, 1, 64000);
  ASSERT_EQ(0, codec.InitEncoder(&params, true));
  const std::vector<int16_t> block = AcmGenBlock(80, true);
  // 32 blocks of 80 samples fill the 2560-sample buffer exactly. The packet of 480 samples is not
  // encoded in between, so nothing drains it.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(0, codec.Add10MsData(80u * i, block.data(), 80, 1));
  // The 33rd block fits only after the oldest 80 samples are dropped, which the negative result
  // reports. The block stamped 0 is gone, so the first stamp becomes 80 and the indexes stay at
  // their maximum.
  EXPECT_EQ(-80, codec.Add10MsData(80u * 32, block.data(), 80, 1));
  EXPECT_EQ(2560, codec.write_index());
  EXPECT_EQ(32, codec.timestamps());
  EXPECT_EQ(80u, codec.timestamp(0));
  EXPECT_EQ(80u, codec.missed());

  // Stereo: both channels of the last block are replaced.
  AcmGenProbe<ACMPCMU> stereo(10);
  MorvaACMCodecParams stereo_params = AcmGenParams(110, "PCMU", 8000, 160, 2, 64000);
  ASSERT_EQ(0, stereo.InitEncoder(&stereo_params, true));
  const std::vector<int16_t> first = AcmGenBlock(80, false, 2);
  std::vector<int16_t> second(160, 1234);
  EXPECT_EQ(0, stereo.Add10MsData(500, first.data(), 80, 2));
  // The repeated stamp 500 overwrites the last block instead of appending. The write index counts
  // both channels, so it stays at 2 * 80 = 160 with one time stamp, and entries 0 and 159 check
  // both ends of the replaced block.
  EXPECT_EQ(0, stereo.Add10MsData(500, second.data(), 80, 2));
  EXPECT_EQ(160, stereo.write_index());
  EXPECT_EQ(1, stereo.timestamps());
  EXPECT_EQ(1234, stereo.sample(0));
  EXPECT_EQ(1234, stereo.sample(159));
}

TEST(ACMGenericCodecTest, VadJudgesLongFramesInTwoBlocks) {
  struct Case {
    int pacsize;
    int first_ms;
  } cases[] = {{480, 30}, {320, 20}};
  for (const Case& c : cases) {
    AcmGenProbe<ACMPCMU> codec(8);
    MorvaACMCodecParams params = AcmGenParams(0, "PCMU", 8000, c.pacsize, 1, 64000, false, true);
    ASSERT_EQ(0, codec.InitEncoder(&params, true));
    // Silent frames settle the detector; then a frame whose first block is
    // silent and whose second is loud: each block has its own label.
    uint8_t payload[kAcmMaxPayloadBytes];
    int16_t length = 0;
    uint32_t timestamp = 0;
    ACMEncodingType type = kNoEncoding;
    uint32_t stamp = 0;
    for (int frame = 0; frame < 12; ++frame) {
      for (int i = 0; i < c.pacsize / 80; ++i, stamp += 80) {
        // Frames 0 to 10 are silent. In frame 11 the loud part starts at block 3 (30 ms) for 480
        // samples and at block 2 (20 ms) for 320, which is where the second VAD block begins.
        const std::vector<int16_t> block = AcmGenBlock(80, frame == 11 && i * 10 >= c.first_ms);
        ASSERT_EQ(0, codec.Add10MsData(stamp, block.data(), 80, 1));
      }
      EXPECT_EQ(c.pacsize, codec.Encode(payload, &length, &timestamp, &type));
    }
    // The labels and the type are read after the loop, so they describe frame 11. It counts as
    // passive although its second label is 1, and with DTX off it is still coded in full.
    EXPECT_EQ(0, codec.label(0)) << c.pacsize;
    EXPECT_EQ(1, codec.label(1)) << c.pacsize;
    EXPECT_EQ(kPassiveNormalEncoded, type);
  }
}

TEST(ACMGenericCodecTest, DtxSendsDescriptorsThenEmptyFramesAt16kHz) {
  AcmGenProbe<ACMPCM16B> codec(3);
  MorvaACMCodecParams params = AcmGenParams(107, "L16", 16000, 480, 1, 256000, true, true);
  ASSERT_EQ(0, codec.InitEncoder(&params, true));
  const std::vector<int16_t> silence = AcmGenBlock(160, false);
  uint8_t payload[kAcmMaxPayloadBytes];
  int sid_frames = 0, empty_frames = 0;
  for (int frame = 0; frame < 10; ++frame) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, codec.Add10MsData(160u * (3 * frame + i), silence.data(), 160, 1));
    // With DTX one call may take less than the 30 ms just added, so Encode is repeated up to three
    // times, until it reports length 0.
    for (int k = 0; k < 3; ++k) {
      int16_t length = 0;
      uint32_t timestamp = 0;
      ACMEncodingType type = kActiveNormalEncoded;
      EXPECT_LE(0, codec.Encode(payload, &length, &timestamp, &type));
      if (length == 0) break;  // the rest stays buffered
      if (type == kPassiveDTXWB) {
        EXPECT_GT(length, 1);
        ++sid_frames;
      } else {
        // A pause also has type kNoEncoding but carries a length of 1, which tells it apart from
        // the length 0 of a call with nothing due.
        EXPECT_EQ(kNoEncoding, type);
        EXPECT_EQ(1, length);
        ++empty_frames;
      }
    }
  }
  EXPECT_GE(sid_frames, 1);
  EXPECT_GE(empty_frames, 1);
}

TEST(ACMGenericCodecTest, SetVadSwitchesVadOnForDtxAndRefusesBadModes) {
  ACMPCMU codec(8);
  MorvaACMCodecParams params = AcmGenParams(0, "PCMU", 8000, 160, 1, 64000);
  ASSERT_EQ(0, codec.InitEncoder(&params, true));
  // DTX depends on VAD, so asking for DTX alone switches VAD on and returns 1 rather than 0. Mode
  // 3 is accepted and 4 refused.
  EXPECT_EQ(1, codec.SetVAD(true, false, 2));
  EXPECT_EQ(0, codec.SetVAD(true, true, 3));
  EXPECT_EQ(-1, codec.SetVAD(false, true, 4));
  EXPECT_EQ(0, codec.SetVAD(false, false, 0));
}

TEST(ACMCodecWrappersTest, G722HalvesItsTimeStamps) {
  ACMG722 codec(15);
  MorvaACMCodecParams params = AcmGenParams(9, "G722", 16000, 320, 1, 64000);
  ASSERT_EQ(0, codec.InitEncoder(&params, true));
  const std::vector<int16_t> block = AcmGenBlock(160, true);
  ASSERT_EQ(0, codec.Add10MsData(32000, block.data(), 160, 1));
  ASSERT_EQ(0, codec.Add10MsData(32320, block.data(), 160, 1));
  uint8_t payload[kAcmMaxPayloadBytes];
  int16_t length = 0;
  uint32_t timestamp = 0;
  ACMEncodingType type = kNoEncoding;
  EXPECT_EQ(160, codec.Encode(payload, &length, &timestamp, &type));
  // The packet takes the first block's stamp, 32000, and halves it: G.722 samples at 16 kHz but
  // its RTP clock runs at 8 kHz.
  EXPECT_EQ(16000u, timestamp);
}

TEST(ACMCodecWrappersTest, StereoSplitsPutTheLeftChannelFirst) {
  struct Case {
    ACMGenericCodec* codec;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  ACMPCMU pcmu(10);
  ACMPCM16B l16(6);
  ACMG722 g722(16);
  Case cases[] = {
      {&pcmu, {1, 11, 2, 12, 3, 13, 4, 14}, {1, 2, 3, 4, 11, 12, 13, 14}},
      {&l16, {1, 2, 11, 12, 3, 4, 13, 14}, {1, 2, 3, 4, 11, 12, 13, 14}},
      {&g722, {0xAB, 0xCD}, {0xAC, 0xBD}},
  };
  // The unit differs by codec: one byte for PCMU, two for L16, four bits for G.722. There the high
  // halves of 0xAB and 0xCD join into 0xAC, the left channel, and the low halves into 0xBD.
  for (Case& c : cases) {
    std::vector<uint8_t> payload = c.in;
    int32_t length = static_cast<int32_t>(payload.size());
    c.codec->SplitStereoPacket(payload.data(), &length);
    EXPECT_EQ(c.out, payload);
    EXPECT_EQ(static_cast<int32_t>(c.out.size()), length);
  }
  ACMCELT celt(14);
  // CELT's split doubles the length by repeating the payload for the second channel, so the buffer
  // must have room for twice the 100 bytes passed in.
  std::vector<uint8_t> payload(200);
  for (int i = 0; i < 100; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  int32_t length = 100;
  celt.SplitStereoPacket(payload.data(), &length);
  EXPECT_EQ(200, length);
  EXPECT_EQ(0, std::memcmp(payload.data(), payload.data() + 100, 100));
}

TEST(ACMCodecWrappersTest, IlbcModeFollowsThePacketSize) {
  struct Case {
    int pacsize;
    int rate;
    int bytes;  // two frames of 30 ms (50 bytes) or 20 ms (38 bytes)
  } cases[] = {{480, 13300, 100}, {320, 15200, 76}};
  for (const Case& c : cases) {
    ACMILBC codec(12);
    MorvaACMCodecParams params = AcmGenParams(102, "ILBC", 8000, c.pacsize, 1, c.rate);
    ASSERT_EQ(0, codec.InitEncoder(&params, true));
    const std::vector<int16_t> block = AcmGenBlock(80, true);
    for (int i = 0; i < c.pacsize / 80; ++i) ASSERT_EQ(0, codec.Add10MsData(80u * i, block.data(), 80, 1));
    uint8_t payload[kAcmMaxPayloadBytes];
    int16_t length = 0;
    uint32_t timestamp = 0;
    ACMEncodingType type = kNoEncoding;
    // 480 samples would also divide into three 20 ms frames, or 3 * 38 = 114 bytes, so 100 bytes
    // shows that the 30 ms mode was chosen.
    EXPECT_EQ(c.bytes, codec.Encode(payload, &length, &timestamp, &type)) << c.pacsize;
  }
}

TEST(ACMCodecWrappersTest, RatesOfCeltAndSpeex) {
  AcmGenProbe<ACMCELT> celt(13);
  MorvaACMCodecParams params = AcmGenParams(113, "CELT", 32000, 640, 1, 64000);
  ASSERT_EQ(0, celt.InitEncoder(&params, true));
  // CELT's lower limit of 48000 is itself accepted, whereas Speex refuses 2000 and starts at 2001.
  EXPECT_EQ(-1, celt.BitRate(47999));
  EXPECT_EQ(-1, celt.BitRate(128001));
  EXPECT_EQ(0, celt.BitRate(48000));
  AcmGenProbe<ACMSPEEX> speex(17);
  MorvaACMCodecParams speex_params = AcmGenParams(115, "speex", 8000, 160, 1, 11000);
  ASSERT_EQ(0, speex.InitEncoder(&speex_params, true));
  EXPECT_EQ(-1, speex.BitRate(2000));
  EXPECT_EQ(0, speex.BitRate(2001));
}

TEST(ACMCodecWrappersTest, DefinitionsBeforeTheDecoderIsInitialised) {
  CodecInst pcmu;
  pcmu.pltype = 0;
  pcmu.channels = 1;
  AcmGenProbe<ACMPCMU> g711(8);
  MorvaJitBuf_CodecDef def;
  // PCMU can give its definition with no decoder set up, while iLBC refuses. The same PCMU
  // settings go to all three codecs, so the differing results come from their classes.
  EXPECT_EQ(0, g711.Def(def, pcmu));
  EXPECT_EQ(kJitBufDecoderPcmu, def.decoder_type);
  EXPECT_NE(nullptr, def.decode);
  AcmGenProbe<ACMRED> red(23);
  EXPECT_EQ(-1, red.Def(def, pcmu));
  AcmGenProbe<ACMILBC> ilbc(12);
  EXPECT_EQ(-1, ilbc.Def(def, pcmu));
}

TEST(ACMIsacTest, RatesModesAndBandwidthIndexes) {
  AcmGenProbe<ACMISAC> isac(0);
  // A rate of -1 selects adaptive mode, in which EncoderParams reports an estimate. Setting 20000
  // later makes it report that fixed rate.
  MorvaACMCodecParams params = AcmGenParams(103, "ISAC", 16000, 480, 1, -1);
  ASSERT_EQ(0, isac.InitEncoder(&params, true));
  MorvaACMCodecParams current;
  ASSERT_EQ(0, isac.EncoderParams(&current));
  EXPECT_GE(current.codecInstant.rate, 10000);  // the uplink estimate in adaptive mode
  EXPECT_EQ(-1, isac.BitRate(9999));
  EXPECT_EQ(-1, isac.BitRate(56001));
  EXPECT_EQ(0, isac.BitRate(20000));
  ASSERT_EQ(0, isac.EncoderParams(&current));
  EXPECT_EQ(20000, current.codecInstant.rate);

  struct Case {
    int32_t rate;
    bool wide;
    int16_t index;
  } cases[] = {{10000, false, 0}, {10100, false, 12}, {10050, false, 1}, {40000, false, 11},
               {56000, true, 23},  {60000, true, 23},  {10000, true, 0}};
  // Narrow indexes do not rise with the rate: 10100 maps to 12 but 40000 to 11. In wide mode rates
  // above 56000 stay at the top index, 23.
  for (const Case& c : cases) EXPECT_EQ(c.index, ACMISAC::UplinkBandwidthIndex(c.rate, c.wide)) << c.rate;
  // Index 24 is one past the last valid index; 23 maps to 32000 or 56000 depending on the wide
  // flag.
  EXPECT_EQ(-1, ACMISAC::DownlinkRate(24, false));
  EXPECT_EQ(32000, ACMISAC::DownlinkRate(23, false));
  EXPECT_EQ(56000, ACMISAC::DownlinkRate(23, true));
}

}  // namespace
}  // namespace morva
