/*
 * Checks the dummy backend through its public calls, with a real AudioDeviceBuffer between it and
 * a recording transport. The first test covers the device, stereo and call-order rules without
 * waiting for audio. The second runs both threads and compares the delivered samples. The last two
 * force the failure paths: a timer wait that reports an error, and a thread that is still inside
 * the engine when it is told to stop.
 */
#include "morva/audio_device/audiodevicedummy.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/audio_device/audiodevicetestsupport.h"

namespace morva {
namespace {

using adm_test::RecordingTransport;
using adm_test::TraceLines;

TEST(AudioDeviceDummyTest, DeviceAndStereoRules) {
  AudioDeviceDummy dummy(3);
  AudioDeviceBuffer buffer;
  dummy.AttachAudioBuffer(&buffer);
  EXPECT_EQ(16000, buffer.RecordingSampleRate());
  EXPECT_EQ(1, buffer.PlayoutChannels());

  char name[kAdmMaxDeviceNameSize];
  char guid[kAdmMaxGuidSize];
  // Filled with 'x' so that the empty strings expected below prove that the call wrote to both
  // buffers.
  memset(name, 'x', sizeof(name));
  memset(guid, 'x', sizeof(guid));
  EXPECT_EQ(-1, dummy.PlayoutDeviceName(1, name, guid));
  ASSERT_EQ(0, dummy.PlayoutDeviceName(0, name, guid));
  EXPECT_EQ(std::string(), name);
  EXPECT_EQ(std::string(), guid);
  EXPECT_EQ(0, dummy.RecordingDeviceName(0, name, nullptr));
  EXPECT_EQ(1, dummy.PlayoutDeviceCount());

  EXPECT_EQ(-1, dummy.SetPlayoutDevice(uint16_t{1}));
  EXPECT_EQ(0, dummy.SetPlayoutDevice(uint16_t{0}));
  // A role is refused even though index 0 was just accepted: the two overloads follow different
  // rules.
  EXPECT_EQ(-1, dummy.SetPlayoutDevice(kDefaultCommunicationDevice));

  // Starts as true so that the EXPECT_FALSE below shows that the query really stored its answer.
  bool enabled = true;
  EXPECT_EQ(0, dummy.SetStereoRecording(false));
  EXPECT_EQ(-1, dummy.SetStereoRecording(true));
  EXPECT_EQ(0, dummy.StereoRecording(&enabled));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(-1, dummy.SetStereoPlayout(true));

  // The order rules in sequence: no start before init, no device change after init, no second init
  // while playing.
  EXPECT_EQ(-1, dummy.StartPlayout());
  EXPECT_EQ(0, dummy.InitPlayout());
  EXPECT_TRUE(dummy.SpeakerIsInitialized());
  EXPECT_EQ(-1, dummy.SetPlayoutDevice(uint16_t{0}));
  EXPECT_EQ(0, dummy.StartPlayout());
  EXPECT_EQ(-1, dummy.InitPlayout());
  EXPECT_EQ(0, dummy.StopPlayout());
  // The repeated stop is deliberate: it has to succeed with nothing left to stop.
  EXPECT_EQ(0, dummy.StopPlayout());
  EXPECT_FALSE(dummy.Playing());
}

TEST(AudioDeviceDummyTest, RecordsTheToneEveryTenMillisecondsAndPlaysOut) {
  AudioDeviceDummy dummy(3);
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  dummy.AttachAudioBuffer(&buffer);
  ASSERT_EQ(0, dummy.Init());
  ASSERT_EQ(0, dummy.InitRecording());
  ASSERT_EQ(0, dummy.StartRecording());
  ASSERT_EQ(0, dummy.InitPlayout());
  ASSERT_EQ(0, dummy.StartPlayout());
  const auto start = std::chrono::steady_clock::now();
  // Polls for five blocks, about 50 ms of audio, and gives up after 10 s so that a dead thread
  // fails the test instead of hanging it.
  while (transport.RecordedCount() < 5 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Ends the threads before the transport's results are read, so nothing is appended to recorded
  // during the loop below.
  ASSERT_EQ(0, dummy.Terminate());
  ASSERT_GE(transport.recorded.size(), 5u);
  // One period is 8 samples, so the tone is 16000 / 8 = 2000 Hz. A block holds 160 / 8 = 20 whole
  // periods, which is why each block can be compared from period[0].
  const int16_t period[8] = {0, -5000, -16000, -5000, 0, 5000, 16000, 5000};
  for (const RecordingTransport::Recorded& r : transport.recorded) {
    ASSERT_EQ(160u, r.samples.size());
    for (size_t i = 0; i < 160; ++i)
      ASSERT_EQ(period[i % 8], r.samples[i]) << i;
    EXPECT_EQ(16000u, r.rate);
    EXPECT_EQ(1u, r.channels);
    EXPECT_EQ(0u, r.totalDelay);
    EXPECT_EQ(0, r.drift);
  }
  EXPECT_GT(transport.playRequests, 0);
}

// Answers every wait with an error and records timer calls.
class ErrorEvent : public EventWrapper {
 public:
  bool Set() override { return true; }
  bool Reset() override { return true; }
  // Returns at once, so the direct calls below neither sleep nor need a running thread.
  EventTypeWrapper Wait(unsigned long) override { return kEventError; }
  bool StartTimer(bool periodic, unsigned long time) override {
    // Logged as periodic/time: a periodic 10 ms start becomes "1/10".
    starts.push_back(std::to_string(periodic) + "/" + std::to_string(time));
    return true;
  }
  bool StopTimer() override {
    ++stops;
    return true;
  }
  std::vector<std::string> starts;
  int stops = 0;
};

TEST(AudioDeviceDummyTest, WaitErrorRestartsTheTimer) {
  TraceLines trace;
  ErrorEvent* rec = new ErrorEvent;
  ErrorEvent* play = new ErrorEvent;
  // The dummy takes ownership of both events, so the test does not delete them; the raw pointers
  // stay valid while dummy lives.
  AudioDeviceDummy dummy(3, rec, play);
  EXPECT_TRUE(dummy.RecThreadProcess());
  EXPECT_TRUE(dummy.PlayThreadProcess());
  EXPECT_EQ(std::vector<std::string>{"1/10"}, rec->starts);
  EXPECT_EQ(1, rec->stops);
  EXPECT_EQ(std::vector<std::string>{"1/10"}, play->starts);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "EventWrapper::Wait() failed => restarting timer"));
}


// Holds the first recorded block past the thread wrapper's 2000 ms stop wait.
class SlowTransport : public RecordingTransport {
 public:
  int32_t RecordedDataIsAvailable(const void* a, const uint32_t n,
                                  const uint8_t b, const uint8_t c,
                                  const uint32_t r, const uint32_t d,
                                  const int32_t drift, const uint32_t m,
                                  uint32_t& nm) override {
    // exchange returns the old value, so only the first block sleeps. 2300 ms is chosen to exceed
    // the 2000 ms stop wait.
    if (!entered.exchange(true))
      std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    finished = true;
    return RecordingTransport::RecordedDataIsAvailable(a, n, b, c, r, d,
                                                       drift, m, nm);
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};

TEST(AudioDeviceDummyTest, TerminateWaitsForAThreadThatDidNotStopInTime) {
  TraceLines trace;
  SlowTransport transport;
  AudioDeviceBuffer buffer;
  buffer.RegisterAudioCallback(&transport);
  {
    AudioDeviceDummy dummy(3);
    dummy.AttachAudioBuffer(&buffer);
    ASSERT_EQ(0, dummy.Init());
    ASSERT_EQ(0, dummy.InitRecording());
    ASSERT_EQ(0, dummy.StartRecording());
    // Terminate must not come before the thread is inside the callback, or the stop would simply
    // succeed in time.
    while (!transport.entered)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The thread is inside the engine call for longer than Stop waits; the
    // timers and the lock it returns to must still be there.
    EXPECT_EQ(0, dummy.Terminate());
    // True only if Terminate outlasted the slow callback instead of returning once the stop wait
    // had expired.
    EXPECT_TRUE(transport.finished);
    EXPECT_TRUE(TraceLines::Has(trace.Drain(),
                                "  failed to close down the rec audio thread"));
  }
}

}  // namespace
}  // namespace morva
