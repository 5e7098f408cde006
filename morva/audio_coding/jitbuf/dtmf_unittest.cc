#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/dtmf_buffer.h"
#include "morva/audio_coding/jitbuf/dtmf_tone_generator.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/testing/jbnumpy.h"
#include "morva/audio_processing/spl/signal_processing_library.h"
#include "platform/testing/missing.h"

namespace {

// An RFC 4733 payload.
std::vector<uint8_t> DtmfTestEvent(int event, int volume, int duration, bool end) {
  return {static_cast<uint8_t>(event), static_cast<uint8_t>((end ? 0x80 : 0) | volume),
          static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
}

int DtmfTestInsert(MorvaJitBuf_DtmfBuffer* buffer, int event, int volume, int duration, bool end,
                   uint32_t timestamp) {
  const std::vector<uint8_t> payload = DtmfTestEvent(event, volume, duration, end);
  return MorvaJitBuf_DtmfInsertEvent(buffer, payload.data(), 4, timestamp);
}

// Samples played from |timestamp| on, frame by frame, until nothing is due
// (at most |frames| frames).
int DtmfTestPlay(MorvaJitBuf_DtmfBuffer* buffer, uint32_t timestamp, int frames,
                 std::vector<int>* events = nullptr) {
  int played = 0;
  for (int f = 0; f < frames; ++f) {
    int16_t event = -1, volume = -1;
    const int samples = MorvaJitBuf_DtmfDecode(buffer, &event, &volume, timestamp);
    if (samples == 0) break;
    if (events) events->push_back(event);
    played += samples;
    timestamp += static_cast<uint32_t>(samples);
  }
  return played;
}

TEST(JitBufDtmf, KeyFiveAtVolumeTenIsItsTwoTones) {
  MorvaJitBuf_DtmfBuffer buffer;
  ASSERT_EQ(0, MorvaJitBuf_DtmfDecoderInit(&buffer, 8000, 560));
  const uint32_t start = 0xFFFFFFB0u;  // the event runs across the wrap
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 5, 10, 800, true, start));
  std::vector<int16_t> tone;
  MorvaJitBuf_DtmfGenerator generator = {1, {0, 0}, {0, 0}};
  uint32_t timestamp = start;
  int calls = 0;
  for (int16_t event, volume; MorvaJitBuf_DtmfDecode(&buffer, &event, &volume, timestamp) > 0;) {
    ASSERT_EQ(5, event);
    ASSERT_EQ(10, volume);
    int16_t out[80];
    ASSERT_EQ(80, MorvaJitBuf_DTMFGenerate(&generator, event, volume, out, 8000, -1));
    tone.insert(tone.end(), out, out + 80);
    timestamp += 80;
    ++calls;
  }
  EXPECT_EQ(10, calls);  // 100 ms
  EXPECT_EQ(0, buffer.events);

  // The same key at volume 0, for the level.
  MorvaJitBuf_DtmfGenerator full = {1, {0, 0}, {0, 0}};
  std::vector<int16_t> loud(800);
  ASSERT_EQ(800, MorvaJitBuf_DTMFGenerate(&full, 5, 0, loud.data(), 8000, 800));

  if (!jitbuf_testing::JbNumpyAvailable())
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  // Least-squares amplitudes of the two tones of the key and, for contrast,
  // of the neighbouring rows and columns; then the levels of the two runs.
  const auto result = jitbuf_testing::JbRunNumpy(
      "n = np.arange(len(rows[0]))\n"
      "def amplitudes(x, freqs):\n"
      "    cols = []\n"
      "    for f in freqs:\n"
      "        cols += [np.sin(2 * np.pi * f * n / 8000), np.cos(2 * np.pi * f * n / 8000)]\n"
      "    a = np.linalg.lstsq(np.array(cols).T, x, rcond=None)[0]\n"
      "    return np.hypot(a[0::2], a[1::2])\n"
      "freqs = [697, 770, 852, 941, 1209, 1336, 1477, 1633]\n"
      "out = [amplitudes(rows[0], freqs), amplitudes(rows[1], freqs)]",
      {std::vector<double>(tone.begin(), tone.end()), std::vector<double>(loud.begin(), loud.end())});
  ASSERT_EQ(2u, result.size());
  const std::vector<double>& quiet = result[0];
  const std::vector<double>& level = result[1];
  // 770 and 1336 Hz carry the tone; the other six rows and columns nothing.
  for (int i : {0, 2, 3, 4, 6, 7}) EXPECT_LT(quiet[i], 0.01 * quiet[5]) << i;
  EXPECT_NEAR(-3.0, 20 * std::log10(quiet[1] / quiet[5]), 0.2);
  EXPECT_NEAR(-10.0, 20 * std::log10(quiet[5] / level[5]), 0.2);
  // Volume 0: the high tone near full scale.
  EXPECT_NEAR(16141, level[5], 300);
}

TEST(JitBufDtmf, EndsLostRepeatedAndOverwritten) {
  MorvaJitBuf_DtmfBuffer buffer;
  ASSERT_EQ(0, MorvaJitBuf_DtmfDecoderInit(&buffer, 8000, 560));
  // Its end packets lost: the event plays on for at most 560 samples past
  // its last known end (400 samples in), then stops.
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 1, 0, 400, false, 1000));
  EXPECT_EQ(400 + 560, DtmfTestPlay(&buffer, 1000, 100));
  EXPECT_EQ(0, buffer.events);

  // Packets of a growing duration move its end on; the end packet, sent
  // three times, does not play it again.
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 2, 0, 160, false, 5000));
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 2, 0, 320, false, 5000));
  EXPECT_EQ(1, buffer.events);
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 2, 0, 480, true, 5000));
  EXPECT_EQ(480, DtmfTestPlay(&buffer, 5000, 100));
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 2, 0, 480, true, 5000));
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 2, 0, 480, true, 5000));
  EXPECT_EQ(0, DtmfTestPlay(&buffer, 5480, 100));
  EXPECT_EQ(0, buffer.events);

  // An end inside a frame: that frame is the event's last.
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 3, 0, 200, true, 9000));
  EXPECT_EQ(240, DtmfTestPlay(&buffer, 9000, 100));

  // Two events in a row: the first gives way to the second when it ends.
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 4, 0, 160, false, 20000));
  ASSERT_EQ(0, DtmfTestInsert(&buffer, 6, 0, 160, true, 20200));
  std::vector<int> events;
  EXPECT_EQ(160, DtmfTestPlay(&buffer, 20000, 100, &events));
  EXPECT_EQ(0, DtmfTestPlay(&buffer, 20160, 1));  // the gap before the next
  EXPECT_EQ(160, DtmfTestPlay(&buffer, 20200, 100, &events));
  EXPECT_EQ((std::vector<int>{4, 4, 6, 6}), events);

  // A fifth event at once takes the fourth entry.
  for (int event : {7, 8, 9, 10, 11}) ASSERT_EQ(0, DtmfTestInsert(&buffer, event, 0, 160, false, 30000));
  EXPECT_EQ(4, buffer.events);
  EXPECT_EQ(7, buffer.event[0]);
  EXPECT_EQ(9, buffer.event[2]);
  EXPECT_EQ(11, buffer.event[3]);
}

TEST(JitBufDtmf, BadInput) {
  MorvaJitBuf_DtmfBuffer buffer;
  for (auto [rate, extension] : {std::pair{44100, 560}, {0, 560}, {8000, -1}}) {
    EXPECT_EQ(-kJitBufDtmfDecParameterError, MorvaJitBuf_DtmfDecoderInit(&buffer, rate, extension));
  }
  ASSERT_EQ(0, MorvaJitBuf_DtmfDecoderInit(&buffer, 48000, 2240));
  EXPECT_EQ(480, buffer.frame_length);
  const uint8_t three[3] = {5, 10, 0};
  EXPECT_EQ(-kJitBufDtmfInsertError, MorvaJitBuf_DtmfInsertEvent(&buffer, three, 3, 0));
  const std::vector<uint8_t> five = {5, 10, 0, 80, 0};
  EXPECT_EQ(-kJitBufDtmfInsertError, MorvaJitBuf_DtmfInsertEvent(&buffer, five.data(), 5, 0));
  EXPECT_EQ(0, DtmfTestInsert(&buffer, 16, 10, 800, false, 0));  // ignored
  EXPECT_EQ(0, DtmfTestInsert(&buffer, 5, 37, 800, false, 0));   // ignored
  EXPECT_EQ(0, buffer.events);

  MorvaJitBuf_DtmfGenerator generator = {1, {0, 0}, {0, 0}};
  int16_t out[320];
  EXPECT_EQ(-kJitBufDtmfDecParameterError, MorvaJitBuf_DTMFGenerate(&generator, 16, 0, out, 8000, -1));
  EXPECT_EQ(-kJitBufDtmfDecParameterError, MorvaJitBuf_DTMFGenerate(&generator, 5, 37, out, 8000, -1));
  EXPECT_EQ(-kJitBufDtmfDecParameterError, MorvaJitBuf_DTMFGenerate(&generator, 5, 0, out, 8000, -2));
  EXPECT_EQ(-kJitBufDtmfGenUnknownSampFreq, MorvaJitBuf_DTMFGenerate(&generator, 5, 0, out, 48000, -1));
  EXPECT_EQ(160, MorvaJitBuf_DTMFGenerate(&generator, 5, 0, out, 16000, -1));
  // A cleared generator starts a tone rather than staying silent.
  MorvaJitBuf_DtmfGenerator cleared = {};
  ASSERT_EQ(80, MorvaJitBuf_DTMFGenerate(&cleared, 5, 0, out, 8000, -1));
  EXPECT_NE(0, MorvaSpl_MaxAbsValueW16(out, 80));
  EXPECT_EQ(320, MorvaJitBuf_DTMFGenerate(&generator, 5, 0, out, 32000, -1));
}

}  // namespace
