/*
 * Checks the WAV code from both sides: hand-built byte images go to the parser with the exact
 * error text expected, and a file streamed by the writer is read back and compared. Where sox is
 * installed it reads the header as well, so that a mistake shared by reader and writer would still
 * show. The file test works in a temporary directory that it removes at its end.
 */
#include "platform/wavfile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"

namespace platform {
namespace {

// Builds an image in memory. |data_size| is what the data chunk claims and |data_present| what
// really follows, so a truncated file is made by letting them differ. The data bytes count up from
// 0.
std::vector<uint8_t> WavBytes(uint16_t format, uint16_t channels, uint32_t rate,
                              uint16_t bits, uint32_t data_size,
                              size_t data_present) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF");
  // This size leaves out the LIST chunk; ParseWav doesn't read the field.
  put(36 + data_size, 4);
  tag("WAVE");
  // An odd-sized chunk before the format: skipped with its pad byte.
  tag("LIST");
  put(3, 4);
  // Three content bytes and one pad byte. A parser that forgot the pad would look for the next
  // chunk one byte too early.
  put(0, 4);
  tag("fmt ");
  put(16, 4);
  put(format, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bits / 8, 4);
  put(channels * bits / 8, 2);
  put(bits, 2);
  tag("data");
  put(data_size, 4);
  for (size_t i = 0; i < data_present; ++i)
    b.push_back(static_cast<uint8_t>(i));
  return b;
}

TEST(WavFileTest, ParsesPcmAndRefusesWhatIsNot) {
  WavAudio audio;
  std::string error;
  std::vector<uint8_t> good = WavBytes(1, 2, 16000, 16, 8, 8);
  ASSERT_TRUE(ParseWav(good.data(), good.size(), &audio, &error)) << error;
  EXPECT_EQ(16000u, audio.rate);
  EXPECT_EQ(2u, audio.channels);
  EXPECT_EQ(2u, audio.frames());
  // The first two data bytes are 0 and 1, low byte first.
  EXPECT_EQ(0x0100, audio.samples[0]);

  // The refused rates lie one outside each limit. The claimed size 0xFFFFFFF0 would wrap a 32-bit
  // sum of position and size, so it tests that the bounds check holds there too.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF/WAVE file"},
      {WavBytes(3, 1, 16000, 16, 4, 4), "not 16-bit PCM"},
      {WavBytes(1, 1, 16000, 8, 4, 4), "not 16-bit PCM"},
      {WavBytes(1, 0, 16000, 16, 4, 4), "unsupported channel count 0"},
      {WavBytes(1, 3, 16000, 16, 12, 12), "unsupported channel count 3"},
      {WavBytes(1, 1, 7999, 16, 4, 4), "unsupported rate 7999"},
      {WavBytes(1, 1, 96001, 16, 4, 4), "unsupported rate 96001"},
      {WavBytes(1, 1, 16000, 16, 400, 4), "chunk size past the end of the file"},
      {WavBytes(1, 1, 16000, 16, 0xFFFFFFF0u, 4),
       "chunk size past the end of the file"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseWav(c.bytes.data(), c.bytes.size(), &audio, &error));
    EXPECT_EQ(c.why, error);
  }
}

TEST(WavFileTest, WrittenFilesReadBackAndSatisfySox) {
  // mkdtemp writes the chosen name into its argument, so this must be an array and not a string
  // literal.
  char dir_template[] = "/tmp/wavfile_XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string path = dir + "/out.wav";
  WavAudio audio;
  audio.rate = 22050;
  audio.channels = 2;
  // The values climb from -30000 to 27317, which covers both signs without leaving the 16-bit
  // range.
  for (int i = 0; i < 2205 * 2; ++i)
    audio.samples.push_back(static_cast<int16_t>(i * 13 - 30000));
  std::string error;
  {
    // The writer lives only in this block: its destructor writes the sizes before the file is read
    // back.
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path, audio.rate, audio.channels, &error));
    // Streamed in two pieces; the sizes go in on close.
    ASSERT_TRUE(writer.Write(audio.samples.data(), 1000));
    // 1000 stereo frames are 2000 samples, so the second piece starts at 2000; together they make
    // 2205 frames.
    ASSERT_TRUE(writer.Write(audio.samples.data() + 2000, 1205));
  }
  WavAudio back;
  ASSERT_TRUE(ReadWavFile(path, &back, &error)) << error;
  EXPECT_EQ(audio.rate, back.rate);
  EXPECT_EQ(audio.channels, back.channels);
  EXPECT_EQ(audio.samples, back.samples);

  if (system("command -v sox >/dev/null 2>&1") != 0) {
    VESK_TEST_LEFT_OUT() << "sox is not installed: its reading of the header is left out";
  } else {
    // The second command prints samples per channel, so 2205 is expected and not 4410.
    const std::string cmd = "sox --i -r " + path + " && sox --i -s " + path;
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = {};
    std::string out;
    while (fgets(line, sizeof(line), p))
      out += line;
    pclose(p);
    EXPECT_EQ("22050\n2205\n", out);
  }

  EXPECT_FALSE(ReadWavFile(dir + "/missing.wav", &back, &error));
  EXPECT_NE(std::string::npos, error.find(dir + "/missing.wav"));
  EXPECT_FALSE(WriteWavFile(dir + "/no/such/dir.wav", audio, &error));
  EXPECT_NE(std::string::npos, error.find("no/such/dir.wav"));
  // rmdir removes only an empty directory, so the file goes first.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace platform
