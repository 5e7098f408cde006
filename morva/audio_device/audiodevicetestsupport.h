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

namespace morva {
namespace adm_test {

// Keeps the message part of every trace line, at every level.
class TraceLines : public TraceCallback {
 public:
  TraceLines() {
    Trace::CreateTrace();
    Trace::LevelFilter(old_filter_);
    Trace::SetLevelFilter(kTraceAll);
    Trace::SetTraceCallback(this);
  }
  ~TraceLines() override {
    Trace::SetTraceCallback(nullptr);
    Trace::SetLevelFilter(old_filter_);
    Trace::ReturnTrace();
  }

  void OnTraceLine(TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
      text.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text.size() > 71 ? text.substr(71) : text);
    cond_.notify_all();
  }

  // Writes a marker line and waits until it has come through, so every line
  // written before it has arrived; returns the lines before it and forgets
  // them.
  std::vector<std::string> Drain() {
    const std::string marker = "--marker " + std::to_string(++markers_);
    Trace::Add(kTraceStateInfo, kTraceUndefined, -1, "%s", marker.c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(lines_.begin(), lines_.end(), marker) != lines_.end();
    });
    std::vector<std::string> out;
    for (const std::string& l : lines_) {
      if (l == marker)
        break;
      out.push_back(l);
    }
    lines_.clear();
    return out;
  }

  static bool Has(const std::vector<std::string>& lines,
                  const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  static int IndexOf(const std::vector<std::string>& lines,
                     const std::string& text) {
    auto it = std::find(lines.begin(), lines.end(), text);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
  }

 private:
  uint32_t old_filter_ = kTraceDefault;
  int markers_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
};

// Records each recorded block and fills playout requests with a value.
class RecordingTransport : public AudioTransport {
 public:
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
    recorded.push_back({std::vector<int16_t>(in, in + nSamples * nBytesPerSample / 2),
                        nSamples, nBytesPerSample, nChannels, samplesPerSec,
                        totalDelayMS, clockDrift, currentMicLevel});
    newMicLevel = answerMicLevel;
    return recordResult;
  }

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

  size_t RecordedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded.size();
  }

  std::mutex mutex;
  std::vector<Recorded> recorded;
  int playRequests = 0;
  uint32_t answerMicLevel = 0;
  int32_t recordResult = 0;
  uint32_t playFrames = 1000000;
  int16_t playValue = 7;
};

}  // namespace adm_test
}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICETESTSUPPORT_H_
