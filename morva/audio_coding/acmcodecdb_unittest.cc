/*
 * Checks the codec table through its own lookups and through the AudioCodingModule calls that read
 * it. Several tests walk a list of cases, pairing a CodecInst built by AcmDbTestCodec with the row
 * or negative code it must give, so a changed row or limit shows up as one failing case. The rest
 * pin the error text, the trace line and what a failed lookup leaves in the caller's struct.
 */
#include "morva/audio_coding/acmcodecdb.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "morva/audio_coding/acmgenericcodec.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

CodecInst AcmDbTestCodec(int pltype, const char* name, int freq, int pacsize, int channels, int rate) {
  CodecInst codec;
  codec.pltype = pltype;
  // At most one byte less than the array is copied, so a longer name is cut and the last byte
  // stays as the new CodecInst had it.
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.plfreq = freq;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

// With a frequency of -1 the first row of the name wins: "isac" gives row 0, while 32000 Hz gives
// row 1. Three PCMU channels and an unlisted name both give -1.
TEST(ACMCodecDBTest, CodecIdMatchesNameAnyCaseFrequencyAndExactChannels) {
  struct Case {
    const char* name;
    int freq;
    int channels;
    int row;
  } cases[] = {
      {"isac", -1, 1, 0},  {"ISAC", 32000, 1, 1}, {"L16", 8000, 2, 5},  {"PCMU", 8000, 3, -1},
      {"pcma", 8000, 2, 11}, {"CN", 32000, 1, 21}, {"AMR", 8000, 1, -1}, {"red", -1, 1, 23},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.row, ACMCodecDB::CodecId(c.name, c.freq, c.channels)) << c.name << " " << c.freq;
  }
  // A null name must give -1, just like an unlisted one.
  EXPECT_EQ(-1, ACMCodecDB::CodecId(nullptr, 8000, 1));
}

// Several limits are tried from both sides: iLBC at 15200 bit/s passes with 160 samples and fails
// with 240, and speex fails at 2000 but passes at 2001. The wide iSAC row 1 must report mirror 0.
TEST(ACMCodecDBTest, CodecNumberChecksInOrderAndSetsTheMirror) {
  struct Case {
    CodecInst codec;
    int result;
    int mirror;  // when the result is a row
  } cases[] = {
      {AcmDbTestCodec(0, "pcmu", 8000, 160, 1, 64000), 8, 8},
      {AcmDbTestCodec(0, "pcmu", 8000, 200, 1, 64000), -40, 0},
      {AcmDbTestCodec(0, "pcmu", 8000, 160, 1, 56000), -50, 0},
      {AcmDbTestCodec(128, "pcmu", 8000, 160, 1, 64000), -30, 0},
      {AcmDbTestCodec(-1, "pcmu", 8000, 160, 1, 64000), -30, 0},
      {AcmDbTestCodec(103, "ISAC", 16000, 960, 1, -1), 0, 0},
      {AcmDbTestCodec(104, "ISAC", 32000, 960, 1, 56000), 1, 0},
      {AcmDbTestCodec(104, "ISAC", 32000, 960, 1, 9999), -50, 0},
      {AcmDbTestCodec(102, "iLBC", 8000, 240, 1, 15200), -50, 0},
      {AcmDbTestCodec(102, "iLBC", 8000, 160, 1, 15200), 12, 12},
      {AcmDbTestCodec(102, "iLBC", 8000, 240, 2, 13300), -10, 0},
      {AcmDbTestCodec(13, "CN", 8000, 0, 1, 12345), 19, 19},
      {AcmDbTestCodec(127, "RED", 8000, 0, 1, 5), 23, 23},
      {AcmDbTestCodec(115, "speex", 8000, 160, 1, 2000), -50, 0},
      {AcmDbTestCodec(115, "speex", 8000, 160, 1, 2001), 17, 17},
      {AcmDbTestCodec(113, "CELT", 32000, 640, 1, 128001), -50, 0},
      {AcmDbTestCodec(113, "CELT", 32000, 640, 1, 48000), 13, 13},
  };
  for (const Case& c : cases) {
    // Starts at a value that is no row, so a mirror that was never written fails the comparison.
    int mirror = -7;
    EXPECT_EQ(c.result, ACMCodecDB::CodecNumber(c.codec, &mirror))
        << c.codec.plname << " " << c.codec.pacsize << " " << c.codec.rate << " " << c.codec.pltype;
    // For refused codecs the mirror is not compared; the 0 in those cases is only a filler.
    if (c.result >= 0) {
      EXPECT_EQ(c.mirror, mirror) << c.codec.plname;
    }
  }
}

TEST(ACMCodecDBTest, TheErrorTextIsCutToItsBuffer) {
  const CodecInst codec = AcmDbTestCodec(0, "PCMU", 8000, 200, 1, 64000);
  char text[10];
  // The fill leaves no stray zero byte that could pass for a missing terminator.
  std::memset(text, 'x', sizeof(text));
  int mirror = 0;
  EXPECT_EQ(-40, ACMCodecDB::CodecNumber(codec, &mirror, text, sizeof(text)));
  // Ten bytes hold nine characters and the terminator.
  EXPECT_EQ(std::string("Call to A"), text);
  char full[500];
  ACMCodecDB::CodecNumber(codec, &mirror, full, sizeof(full));
  EXPECT_EQ(std::string("Call to ACMCodecDB::CodecNumber failed, Packet size is out of range for PCMU"), full);
}

TEST(ACMCodecDBTest, RowLookupsAndTheModulesTable) {
  CodecInst codec;
  EXPECT_EQ(24, AudioCodingModule::NumberOfCodecs());
  // Row 23 is the last one, so 24 below is the first id past the end.
  EXPECT_EQ(0, AudioCodingModule::Codec(23, codec));
  EXPECT_STREQ("red", codec.plname);
  // A list id outside the table is refused, not cut to 8 bits.
  EXPECT_EQ(-1, AudioCodingModule::Codec(256, codec));
  EXPECT_EQ(-1, AudioCodingModule::Codec(24, codec));
  EXPECT_EQ(-1, AudioCodingModule::Codec(-1, codec));
  EXPECT_EQ(-1, ACMCodecDB::CodecFreq(24));
  EXPECT_EQ(480, ACMCodecDB::BasicCodingBlock(20));
  EXPECT_EQ(0, ACMCodecDB::MirrorID(1));
  EXPECT_EQ(15, ACMCodecDB::MirrorID(15));
  const int16_t* decoders = ACMCodecDB::JitBufDecoders();
  EXPECT_EQ(35, decoders[13]);
  EXPECT_EQ(decoders[19], decoders[21]);

  EXPECT_EQ(0, AudioCodingModule::CodecByName("g722", codec, 16000, 2));
  EXPECT_EQ(119, codec.pltype);
  // Set beforehand to show that a failed lookup clears the other fields but leaves the channels
  // alone.
  codec.channels = 2;
  EXPECT_EQ(-1, AudioCodingModule::CodecByName("G729", codec, 8000, 1));
  EXPECT_EQ(-1, codec.pltype);
  EXPECT_EQ('\0', codec.plname[0]);
  EXPECT_EQ(0, codec.plfreq);
  EXPECT_EQ(0, codec.pacsize);
  EXPECT_EQ(0, codec.rate);
  EXPECT_EQ(2, codec.channels);
}

TEST(ACMCodecDBTest, IsCodecValidTracesTheReason) {
  TraceLines lines(kTraceError);
  EXPECT_TRUE(AudioCodingModule::IsCodecValid(AcmDbTestCodec(9, "G722", 16000, 320, 1, 64000)));
  EXPECT_FALSE(AudioCodingModule::IsCodecValid(AcmDbTestCodec(9, "G722", 16000, 321, 1, 64000)));
  const std::vector<std::string> traced = lines.Drain();
  // Exactly one line: the valid codec before must trace nothing. The assertion also guards the
  // read of traced[0].
  ASSERT_EQ(1u, traced.size()) << ::testing::PrintToString(traced);
  EXPECT_NE(std::string::npos, traced[0].find("Packet size is out of range for G722"));
}

// An iSAC codec at 32000 Hz yields an object numbered 0, since both iSAC rows share one; the other
// objects report their own row.
TEST(ACMCodecDBTest, CreateCodecInstanceGivesTheRowItReports) {
  struct Case {
    CodecInst codec;
    int number;  // -1: none
  } cases[] = {
      {AcmDbTestCodec(104, "ISAC", 32000, 960, 1, 56000), 0},
      {AcmDbTestCodec(110, "PCMU", 8000, 160, 2, 64000), 10},
      {AcmDbTestCodec(112, "L16", 32000, 320, 2, 512000), 7},
      {AcmDbTestCodec(98, "CN", 16000, 480, 1, 0), 20},
      {AcmDbTestCodec(98, "CN", 44100, 480, 1, 0), -1},
      {AcmDbTestCodec(116, "speex", 32000, 640, 1, 22000), -1},
      {AcmDbTestCodec(18, "G729", 8000, 80, 1, 8000), -1},
  };
  for (const Case& c : cases) {
    ACMGenericCodec* created = ACMCodecDB::CreateCodecInstance(c.codec);
    if (c.number < 0) {
      EXPECT_EQ(nullptr, created) << c.codec.plname;
    } else {
      ASSERT_NE(nullptr, created) << c.codec.plname;
      EXPECT_EQ(c.number, created->CodecNumber());
    }
    // Deleting null does nothing, so both outcomes end here, and an object made against
    // expectation is still freed.
    delete created;
  }
}

}  // namespace
}  // namespace morva
