#include "vesk/session/phone/codec.h"

#include <gtest/gtest.h>

namespace phone {
namespace {

TEST(CodecTest, NewRecords) {
  AudioCodec audio;
  EXPECT_EQ(0, audio.id);
  EXPECT_EQ(0, audio.clockrate);
  EXPECT_EQ(0, audio.bitrate);
  EXPECT_EQ(0, audio.channels);
  VideoCodec video;
  EXPECT_EQ(90000, video.clockrate);
  EXPECT_EQ(0, video.width);
  EXPECT_EQ(90000, VideoCodec(100, "VP8", 640, 480, 30, 0).clockrate);
  VideoEncoderConfig config;
  EXPECT_EQ(-1, config.num_threads);
  EXPECT_EQ(-1, config.cpu_profile);
}

TEST(CodecTest, AudioMatches) {
  const AudioCodec celt(110, "CELT", 32000, 64000, 2, 0);
  const AudioCodec pcmu(0, "PCMU", 8000, 64000, 1, 0);
  const struct {
    const AudioCodec& self;
    AudioCodec other;
    bool matches;
  } kCases[] = {
      {celt, AudioCodec(110, "CELT", 32000, 64000, 2, 9), true},
      // Dynamic ids: the name decides, in any case; the id does not.
      {celt, AudioCodec(111, "celt", 32000, 64000, 2, 0), true},
      {celt, AudioCodec(110, "OPUS", 32000, 64000, 2, 0), false},
      // Zero in the other codec means unspecified.
      {celt, AudioCodec(110, "CELT", 0, 0, 0, 0), true},
      {celt, AudioCodec(110, "CELT", 48000, 64000, 2, 0), false},
      {celt, AudioCodec(110, "CELT", 32000, 32000, 2, 0), false},
      {celt, AudioCodec(110, "CELT", 32000, 64000, 1, 0), false},
      // Static ids: the id decides, not the name.
      {pcmu, AudioCodec(0, "other", 8000, 64000, 1, 0), true},
      {pcmu, AudioCodec(8, "PCMU", 8000, 64000, 1, 0), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.matches, c.self.Matches(c.other))
        << c.other.id << " " << c.other.name << " " << c.other.clockrate
        << " " << c.other.bitrate << " " << c.other.channels;
  }
  // A bit rate of 0 or less here accepts any other bit rate.
  EXPECT_TRUE(AudioCodec(110, "CELT", 32000, 0, 2, 0)
                  .Matches(AudioCodec(110, "CELT", 32000, 12345, 2, 0)));
  EXPECT_TRUE(AudioCodec(110, "CELT", 32000, -1, 2, 0)
                  .Matches(AudioCodec(110, "CELT", 32000, 12345, 2, 0)));
}

TEST(CodecTest, MatchesByIdUpTo95ThenByName) {
  const struct {
    Codec self;
    int other_id;
    const char* other_name;
    bool matches;
  } kCases[] = {
      // Up to 95 the ids decide, whatever the names.
      {Codec(0, "PCMU", 8000, 0), 0, "anything", true},
      {Codec(95, "x", 0, 0), 95, "y", true},
      {Codec(96, "x", 0, 0), 95, "x", false},
      // From 96 the names decide, in any case, whatever the ids.
      {Codec(96, "VP8", 90000, 0), 96, "vp8", true},
      {Codec(0, "VP8", 90000, 0), 120, "Vp8", true},
      {Codec(96, "VP8", 90000, 0), 96, "H264", false},
      {Codec(96, "VP8", 90000, 0), 96, "VP8x", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.matches, c.self.Matches(c.other_id, c.other_name))
        << c.self.id << " " << c.other_id << " " << c.other_name;
    EXPECT_EQ(c.matches, c.self.Matches(Codec(c.other_id, c.other_name, 0, 0)));
  }
}

TEST(CodecTest, DataCodecText) {
  EXPECT_EQ("DataCodec[101:orvane-data]",
            DataCodec(101, "orvane-data", 0).ToString());
}

}  // namespace
}  // namespace phone
