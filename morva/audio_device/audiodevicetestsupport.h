// Test helpers of the audio device tests: trace capture and a transport
// that records what the buffer hands it.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICETESTSUPPORT_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICETESTSUPPORT_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "morva/audio_device/audiotransport.h"
#include "morva/system/trace.h"
#include "morva/system/tracetestlines.h"

namespace morva {
namespace adm_test {

// Keeps the message part of every trace line, at every level.
using TraceLines = ::morva::TraceTestLines;

// Records each recorded block and fills playout requests with a value.
class RecordingTransport : public AudioTransport {
 public:
  // Sizes and counts are widened to uint32_t, so a failed test prints them as numbers and not as
  // characters.
  struct Recorded {
    std::vector<int16_t> samples;
    uint32_t nSamples, bytesPerSample, channels, rate, totalDelay;
    int32_t drift;
    uint32_t micLevel;
  };

  int32_t RecordedDataIsAvailable(const void* audioSamples,
                                  const uint32_t nSamples,
                                  const uint8_t nBytesPerSample,
                                  const uint8_t nChannels,
                                  const uint32_t samplesPerSec,
                                  const uint32_t totalDelayMS,
                                  const int32_t clockDrift,
                                  const uint32_t currentMicLevel,
                                  uint32_t& newMicLevel) override {
    std::lock_guard<std::mutex> lock(mutex);
    const int16_t* in = static_cast<const int16_t*>(audioSamples);
    // The value count is derived from bytes: 480 frames of 4 bytes are 1920 bytes, hence 960
    // int16_t values. The vector copies them, so a record stays valid after the caller reuses its
    // buffer.
    recorded.push_back({std::vector<int16_t>(in, in + nSamples * nBytesPerSample / 2),
                        nSamples, nBytesPerSample, nChannels, samplesPerSec,
                        totalDelayMS, clockDrift, currentMicLevel});
    newMicLevel = answerMicLevel;
    return recordResult;
  }

  // Fills at most |playFrames| frames and reports that number, so a test can make the transport
  // deliver short: with |playFrames| at 100, a request for 480 fills 100 and leaves the rest of
  // the buffer untouched.
  int32_t NeedMorePlayData(const uint32_t nSamples,
                           const uint8_t nBytesPerSample, const uint8_t,
                           const uint32_t, void* audioSamples,
                           uint32_t& nSamplesOut) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++playRequests;
    const uint32_t frames = std::min(nSamples, playFrames);
    int16_t* out = static_cast<int16_t*>(audioSamples);
    std::fill(out, out + frames * nBytesPerSample / 2, playValue);
    nSamplesOut = frames;
    return 0;
  }

  // Takes the lock, so a test can poll it while audio threads are still adding records; reading
  // |recorded| directly at such a time needs |mutex| as well.
  size_t RecordedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded.size();
  }

  std::mutex mutex;
  std::vector<Recorded> recorded;
  int playRequests = 0;
  uint32_t answerMicLevel = 0;
  // Handed back by RecordedDataIsAvailable() as it stands, after the block has been recorded.
  int32_t recordResult = 0;
  // Large by default, so requests are filled whole unless a test lowers it.
  uint32_t playFrames = 1000000;
  int16_t playValue = 7;
};

}  // namespace adm_test
}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICETESTSUPPORT_H_
