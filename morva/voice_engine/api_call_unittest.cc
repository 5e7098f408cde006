/*
 * Covers two things: the interface parts each trace one memory line when built and one when
 * destroyed, and an ApiCall traces its entry, records failures in the shared statistics and holds
 * a looked-up channel until its scope ends. Both run on the SharedData of an EngineHarness, while
 * a TraceCapture collects the lines that the assertions search by text. The ApiCall objects mostly
 * sit in inner blocks, because what happens at the end of a call matters as much as what happens
 * during it.
 */
#include "morva/voice_engine/api_call.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voice_engine.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace voe {
namespace {

using voe_test::TraceCapture;

// An interface part on its own, as the engine object holds it.
template <typename Part>
class ApiCallTestPart : public Part {
 public:
  explicit ApiCallTestPart(SharedData* shared) : Part(shared) {}
  // Counts no references: the part lives on the stack of ApiCallTestMakePart and ends with that
  // scope.
  int Release() override { return 0; }
};

// Traces the construction and destruction of a |Part| on |shared|.
template <typename Part>
void ApiCallTestMakePart(SharedData* shared) {
  // The constructor traces here and the destructor at the closing brace, so both lines exist once
  // the function has returned.
  ApiCallTestPart<Part> part(shared);
}

TEST(ApiPartsTest, EveryInterfacePartTracesItsConstructionAndDestruction) {
  const struct {
    // A plain function pointer lets instances for unrelated part types share one table.
    void (*make)(SharedData*);
    const char* ctor;
    const char* dtor;
  } parts[] = {
      {&ApiCallTestMakePart<VoEAudioProcessingImpl>,
       "VoEAudioProcessingImpl::VoEAudioProcessingImpl() - ctor",
       "VoEAudioProcessingImpl::~VoEAudioProcessingImpl() - dtor"},
      {&ApiCallTestMakePart<VoECodecImpl>, "VoECodecImpl() - ctor", "~VoECodecImpl() - dtor"},
      {&ApiCallTestMakePart<VoEDtmfImpl>, "VoEDtmfImpl::VoEDtmfImpl() - ctor",
       "VoEDtmfImpl::~VoEDtmfImpl() - dtor"},
      {&ApiCallTestMakePart<VoEFileImpl>, "VoEFileImpl::VoEFileImpl() - ctor",
       "VoEFileImpl::~VoEFileImpl() - dtor"},
      {&ApiCallTestMakePart<VoEHardwareImpl>, "VoEHardwareImpl() - ctor",
       "~VoEHardwareImpl() - dtor"},
      {&ApiCallTestMakePart<VoEExternalMediaImpl>, "VoEExternalMediaImpl() - ctor",
       "~VoEExternalMediaImpl() - dtor"},
      {&ApiCallTestMakePart<VoEJitBufStatsImpl>, "VoEJitBufStatsImpl::VoEJitBufStatsImpl() - ctor",
       "VoEJitBufStatsImpl::~VoEJitBufStatsImpl() - dtor"},
      {&ApiCallTestMakePart<VoENetworkImpl>, "VoENetworkImpl() - ctor", "~VoENetworkImpl() - dtor"},
      {&ApiCallTestMakePart<VoERTP_RTCPImpl>, "VoERTP_RTCPImpl::VoERTP_RTCPImpl() - ctor",
       "VoERTP_RTCPImpl::~VoERTP_RTCPImpl() - dtor"},
      {&ApiCallTestMakePart<VoEVideoSyncImpl>, "VoEVideoSyncImpl::VoEVideoSyncImpl() - ctor",
       "VoEVideoSyncImpl::~VoEVideoSyncImpl() - dtor"},
      {&ApiCallTestMakePart<VoEVolumeControlImpl>,
       "VoEVolumeControlImpl::VoEVolumeControlImpl() - ctor",
       "VoEVolumeControlImpl::~VoEVolumeControlImpl() - dtor"},
      {&ApiCallTestMakePart<VoEEncryptionImpl>, "VoEEncryptionImpl::VoEEncryptionImpl() - ctor",
       "VoEEncryptionImpl::~VoEEncryptionImpl() - dtor"},
      {&ApiCallTestMakePart<VoECallReportImpl>, "VoECallReportImpl() - ctor",
       "~VoECallReportImpl() - dtor"},
      {&ApiCallTestMakePart<VoEBaseImpl>, "VoEBaseImpl() - ctor", "~VoEBaseImpl() - dtor"},
  };
  voe_test::EngineHarness harness(false);
  // The engine's filter (31) leaves memory lines out: opened after it.
  TraceCapture trace;
  for (const auto& part : parts) {
    SCOPED_TRACE(part.ctor);
    // Drops the lines of earlier rows, so that the count of one below is about this part alone.
    trace.Clear();
    part.make(&harness.shared());
    for (const char* text : {part.ctor, part.dtor}) {
      const auto found = trace.Find(text);
      // Has to be an ASSERT: found[0] is read next, and an EXPECT would go on to index an empty
      // result.
      ASSERT_EQ(1u, found.size()) << text;
      EXPECT_EQ(kTraceMemory, found[0].level);
      EXPECT_EQ(harness.shared().instance_id(), found[0].instance);
      EXPECT_EQ(99, found[0].channel);
    }
  }
}

// Each test gets a new fixture and with it a new harness, so the last error and the channels of
// one test do not reach another.
class ApiCallTest : public testing::Test {
 protected:
  SharedData& shared() { return harness_.shared(); }
  voe_test::EngineHarness harness_{false};
};

TEST_F(ApiCallTest, TheStepsOfARow) {
  TraceCapture trace;
  {
    // The statistics are not initialized yet, so Initialized() fails and stores
    // VE_NOT_INITIALIZED. The entry line is expected all the same, with its arguments filled in.
    ApiCall call(&shared(), "Op(channel=%d, value=%d)", 3, 7);
    EXPECT_FALSE(call.Initialized());
  }
  EXPECT_EQ(VE_NOT_INITIALIZED, shared().statistics().LastError());
  const auto entry = trace.Find("Op(channel=3, value=7)");
  ASSERT_EQ(1u, entry.size());
  EXPECT_EQ(kTraceApiCall, entry[0].level);
  EXPECT_EQ(shared().instance_id(), entry[0].instance);
  EXPECT_EQ(99, entry[0].channel);
  const auto state = trace.Find("error code is set to 8026");
  ASSERT_EQ(1u, state.size());
  EXPECT_EQ(kTraceError, state[0].level);

  // Sets the state that Initialized() asks for, so the calls from here on pass that step.
  shared().statistics().SetInitialized();
  trace.Clear();
  const int id = harness_.CreateChannel();
  {
    // A level given before the text replaces kTraceApiCall, the level found for the entry line
    // above.
    ApiCall call(&shared(), kTraceStream, "PerFrame()");
    EXPECT_TRUE(call.Initialized());
    // The checks in order: the first that fails is the one recorded.
    EXPECT_TRUE(call.Check(true, VE_BAD_ARGUMENT, "never"));
    // Each failure overwrites the stored code, which is why LastError is read straight after each
    // step.
    EXPECT_FALSE(call.Check(false, VE_INVALID_PORT, "Op() invalid port"));
    EXPECT_EQ(VE_INVALID_PORT, shared().statistics().LastError());
    // Only |id| was created, so id + 1 finds nothing: the lookup gives null and stores its own
    // error code.
    EXPECT_EQ(nullptr, call.GetChannel(id + 1, "Op() failed to locate channel"));
    EXPECT_EQ(VE_CHANNEL_NOT_FOUND, shared().statistics().LastError());
    EXPECT_NE(nullptr, call.GetChannel(id, "Op() failed to locate channel"));
    call.Output("Op() => value=%d", 5);
    // Fail returns -1 even when the trace level is only a warning, and its code still becomes the
    // last error, as the end of the test checks.
    EXPECT_EQ(-1, call.Fail(VE_BAD_ARGUMENT, "Op() soft", kTraceWarning));
  }
  EXPECT_EQ(kTraceStream, trace.Find("PerFrame()")[0].level);
  // The traced text is the message with the numeric code appended, here 8006 for VE_INVALID_PORT.
  EXPECT_EQ(kTraceError, trace.Find("Op() invalid port (error=8006)")[0].level);
  EXPECT_TRUE(trace.Has("Op() failed to locate channel (error=8002)"));
  EXPECT_EQ(kTraceStateInfo, trace.Find("Op() => value=5")[0].level);
  EXPECT_EQ(kTraceWarning, trace.Find("Op() soft (error=8005)")[0].level);
  // A check that passes must leave its message out of the trace.
  EXPECT_FALSE(trace.Has("never", true));
  // The last failure's code stays through successful calls.
  ApiCall later(&shared(), "Later()");
  EXPECT_TRUE(later.Initialized());
  EXPECT_EQ(VE_BAD_ARGUMENT, shared().statistics().LastError());
  shared().statistics().SetUnInitialized();
}

TEST_F(ApiCallTest, TheChannelStaysWhileTheCallHoldsIt) {
  const int id = harness_.CreateChannel();
  std::atomic<bool> deleted{false};
  // Declared outside the block so that it can be joined after the ApiCall has ended. A join inside
  // would wait for a deletion that is itself waiting for the call.
  std::thread deleter;
  {
    ApiCall call(&shared(), "Op()");
    ASSERT_NE(nullptr, call.GetChannel(id, "Op() failed to locate channel"));
    deleter = std::thread([&] {
      harness_.DeleteChannel(id);
      deleted = true;
    });
    // Gives the other thread time to enter DeleteChannel. If the call did not hold the channel,
    // |deleted| would most likely be set by the end of the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(1, shared().channel_manager().NumOfChannels());
  }
  deleter.join();
  // After the join the deletion has run to its end, so this check and the count of 0 do not depend
  // on timing.
  EXPECT_TRUE(deleted);
  EXPECT_EQ(0, shared().channel_manager().NumOfChannels());
}

}  // namespace
}  // namespace voe
}  // namespace morva
