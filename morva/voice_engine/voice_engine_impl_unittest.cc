/*
 * Tests the life of the engine object and its process-wide tracing. The first tests follow the
 * single reference count through Create, GetInterface, Release and Delete, and the later ones look
 * at the trace filter, instance ids and the recorded last error. Trace lines are caught by a
 * TraceCapture and compared by text, level and id. The trace filter and the engine counter belong
 * to the process and outlive a test, so tests restore the filter, compare ids relative to each
 * other, or run in a process of their own.
 */
#include "morva/voice_engine/voice_engine_impl.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_dtmf.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voe_hardware.h"
#include "morva/voice_engine/voe_jit_buf_stats.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voe_video_sync.h"
#include "morva/voice_engine/voe_volume_control.h"

namespace morva {
namespace {

using voe_test::TraceCapture;

// Each interface that has a GetInterface, as a function that takes one and
// releases it, with its reference count seen in between.
struct EngineInterfaceCase {
  // Shown with a failure inside the loop, to tell which interface it belongs to.
  const char* name;
  // Takes a reference and returns it at once. False means that the interface was refused.
  bool (*got_interface)(VoiceEngine* engine);
  // Returns what Release reported, and passes out the count seen while the interface was held.
  int (*take_and_release)(VoiceEngine* engine, int* count_while_held);
};

// GetInterface is a static function of each interface type, so a template makes one plain function
// per type that a table can hold.
template <typename Interface>
bool EngineGotInterface(VoiceEngine* engine) {
  Interface* part = Interface::GetInterface(engine);
  if (part == nullptr) return false;
  part->Release();
  return true;
}

// For a live engine only: the count is read through |engine| and the interface is used without a
// null test.
template <typename Interface>
int EngineTakeAndRelease(VoiceEngine* engine, int* count_while_held) {
  Interface* part = Interface::GetInterface(engine);
  *count_while_held = static_cast<VoiceEngineImpl*>(engine)->ReferenceCount();
  return part->Release();
}

#define ENGINE_INTERFACE_CASE(I) {#I, &EngineGotInterface<I>, &EngineTakeAndRelease<I>}
const EngineInterfaceCase kEngineInterfaceCases[] = {
    ENGINE_INTERFACE_CASE(VoEAudioProcessing), ENGINE_INTERFACE_CASE(VoEBase),
    ENGINE_INTERFACE_CASE(VoECodec),           ENGINE_INTERFACE_CASE(VoEDtmf),
    ENGINE_INTERFACE_CASE(VoEFile),            ENGINE_INTERFACE_CASE(VoEHardware),
    ENGINE_INTERFACE_CASE(VoEExternalMedia),   ENGINE_INTERFACE_CASE(VoEJitBufStats),
    ENGINE_INTERFACE_CASE(VoENetwork),         ENGINE_INTERFACE_CASE(VoERTP_RTCP),
    ENGINE_INTERFACE_CASE(VoEVideoSync),       ENGINE_INTERFACE_CASE(VoEVolumeControl),
};
#undef ENGINE_INTERFACE_CASE

TEST(VoiceEngineTest, InterfacesShareOneCountAndNullEnginesGiveNone) {
  VoiceEngine* engine = VoiceEngine::Create();
  ASSERT_NE(nullptr, engine);
  for (const EngineInterfaceCase& c : kEngineInterfaceCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.got_interface(nullptr));
    int held = 0;
    // Create holds one reference and the interface adds a second, so 2 is seen while it is held
    // and Release reports 1. This repeats for every row because nothing is left behind.
    EXPECT_EQ(1, c.take_and_release(engine, &held));
    EXPECT_EQ(2, held);
  }
  // Every interface was given back, so this drops the count from 1 to 0 and the engine goes away.
  EXPECT_TRUE(VoiceEngine::Delete(engine));
  EXPECT_EQ(nullptr, engine);
}

// Four references exist after the three GetInterface calls. Delete takes one and warns about the
// other 3, and the releases then count down 2, 1, 0.
TEST(VoiceEngineTest, DeleteWithInterfacesHeldWarnsAndTheLastReleaseDeletes) {
  TraceCapture trace;
  VoiceEngine* engine = VoiceEngine::Create();
  VoEBase* base = VoEBase::GetInterface(engine);
  VoECodec* codec = VoECodec::GetInterface(engine);
  VoENetwork* network = VoENetwork::GetInterface(engine);
  char pointer[32];
  // Built before Delete, which sets |engine| to null. The cast to VoiceEngineImpl matters because
  // Release prints that type's address, and the VoiceEngine base inside the object may lie
  // elsewhere. The closing bracket is part of the traced text.
  std::snprintf(pointer, sizeof(pointer), "%p)", static_cast<void*>(static_cast<VoiceEngineImpl*>(engine)));
  EXPECT_TRUE(VoiceEngine::Delete(engine));
  EXPECT_EQ(nullptr, engine);
  const std::vector<TraceCapture::Line> warning = trace.Find(
      "VoiceEngine::Delete did not release the very last reference.  3 references remain.");
  ASSERT_EQ(1u, warning.size());
  EXPECT_EQ(kTraceWarning, warning[0].level);
  EXPECT_EQ(-1, warning[0].instance);
  const std::string self_deleting = "VoiceEngineImpl self deleting (voiceEngine=";
  EXPECT_EQ(2, base->Release());
  EXPECT_EQ(1, codec->Release());
  // Checked just before the last Release, to show that neither Delete nor the first two releases
  // ended the engine.
  EXPECT_FALSE(trace.Has(self_deleting, true));
  EXPECT_EQ(0, network->Release());
  // The search text is only the start of the message; the full line with the address is compared
  // below.
  const std::vector<TraceCapture::Line> deleted = trace.Find(self_deleting, true);
  ASSERT_EQ(1u, deleted.size());
  EXPECT_EQ(self_deleting + pointer, deleted[0].message);
}

TEST(VoiceEngineTest, DeleteOfNullIsRefusedQuietly) {
  TraceCapture trace;
  // Delete takes the pointer by reference, so a variable is needed even for null.
  VoiceEngine* engine = nullptr;
  EXPECT_FALSE(VoiceEngine::Delete(engine));
  EXPECT_FALSE(trace.Has("VoiceEngine::Delete", true));
}

TEST(VoiceEngineTest, CreatingAnEngineSetsTheFilterBackTo31) {
  uint32_t before = 0;
  Trace::LevelFilter(before);
  // Set to something other than 31 first, so that the value read afterwards must come from Create.
  Trace::SetLevelFilter(kTraceAll);
  VoiceEngine* engine = VoiceEngine::Create();
  uint32_t filter = 0;
  Trace::LevelFilter(filter);
  EXPECT_EQ(31u, filter);
  VoiceEngine::Delete(engine);
  // The filter is shared by the whole process, so the earlier value is put back for the tests that
  // follow.
  Trace::SetLevelFilter(before);
}

TEST(VoiceEngineTest, SetTraceFilterRepeatsItsLineAfterAnEmptyFilter) {
  VoiceEngine* engine = VoiceEngine::Create();
  TraceCapture trace;
  // Comes after Create, since creating an engine changes the filter.
  Trace::SetLevelFilter(kTraceNone);
  EXPECT_EQ(0, VoiceEngine::SetTraceFilter(kTraceAll));
  std::vector<TraceCapture::Line> lines = trace.Find("SetTraceFilter(filter=0xffff)");
  ASSERT_EQ(1u, lines.size());  // the first was filtered out
  // The surviving line is the repeat sent after the new filter took effect. It carries id -1 and
  // not the engine counter's id.
  EXPECT_EQ(-1, lines[0].instance);
  // Forgets the first call's line, so the count of 1 below belongs to the second call alone.
  trace.Clear();
  EXPECT_EQ(0, VoiceEngine::SetTraceFilter(kTraceAll));
  lines = trace.Find("SetTraceFilter(filter=0xffff)");
  ASSERT_EQ(1u, lines.size());
  // The old filter was no longer empty, so there is no repeat. The one line comes from the first
  // trace, whose id is (counter << 16) + 99, and the 99 shows up as the channel.
  EXPECT_EQ(99, lines[0].channel);
  VoiceEngine::Delete(engine);
}

// In a process of its own, so that the engines are the process's first.
void SecondEngineOfTheProcess() {
  TraceCapture trace;
  VoiceEngine* first = VoiceEngine::Create();
  VoiceEngine* second = VoiceEngine::Create();
  VoiceEngineImpl* impl = static_cast<VoiceEngineImpl*>(second);
  // The instance id fills the upper bits: 2 << 16 is 131072. Channel -1 is replaced by 99, which
  // gives 131171.
  bool ok = impl->instance_id() == 2 && VoEId(2, 0) == 131072 && VoEId(2, -1) == 131171;
  impl->statistics().SetLastError(8026, kTraceError);
  bool found = false;
  for (const TraceCapture::Line& line : trace.Find("error code is set to 8026")) {
    // The second engine's errors must be traced under instance 2, with 99 because no channel is
    // involved.
    found |= line.instance == 2 && line.channel == 99;
  }
  VoiceEngine::Delete(first);
  VoiceEngine::Delete(second);
  // The exit code is how the child process reports its result to the parent test.
  std::exit(ok && found ? 0 : 1);
}

TEST(VoiceEngineDeathTest, TheSecondEngineTracesWithIdsFrom131072) {
  // This style starts the test program afresh for the child. A plain fork would inherit an engine
  // counter already raised by earlier tests, and the second engine would not get id 2.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SecondEngineOfTheProcess(), testing::ExitedWithCode(0), "");
}

TEST(VoiceEngineTest, InstanceIdsGrowAndTheLastErrorSticks) {
  VoiceEngine* a = VoiceEngine::Create();
  VoiceEngine* b = VoiceEngine::Create();
  voe::SharedData& shared = *static_cast<VoiceEngineImpl*>(b);
  // Only the difference is tested, because other tests in the same process may have made engines
  // before.
  EXPECT_EQ(static_cast<VoiceEngineImpl*>(a)->instance_id() + 1, shared.instance_id());
  EXPECT_FALSE(shared.statistics().Initialized());
  EXPECT_EQ(0, shared.statistics().LastError());
  shared.statistics().SetLastError(VE_CHANNEL_NOT_FOUND, kTraceError, "Op() failed to locate channel");
  // Marking the engine initialised after the error shows that this does not clear the error.
  shared.statistics().SetInitialized();
  EXPECT_TRUE(shared.statistics().Initialized());
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, shared.statistics().LastError());
  // Read twice on purpose: reading the last error does not reset it.
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, shared.statistics().LastError());
  VoiceEngine::Delete(a);
  VoiceEngine::Delete(b);
}

TEST(VoiceEngineTest, LastErrorMessagesCarryTheCode) {
  VoiceEngine* engine = VoiceEngine::Create();
  voe::SharedData& shared = *static_cast<VoiceEngineImpl*>(engine);
  TraceCapture trace;
  shared.statistics().SetLastError(VE_BAD_ARGUMENT, kTraceWarning, "GetVersion() failed");
  // The form without level and text still replaces the stored code, so the earlier VE_BAD_ARGUMENT
  // remains only in the trace.
  shared.statistics().SetLastError(VE_NOT_INITIALIZED);
  EXPECT_EQ(VE_NOT_INITIALIZED, shared.statistics().LastError());
  const std::vector<TraceCapture::Line> lines = trace.Find("GetVersion() failed (error=8005)");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kTraceWarning, lines[0].level);
  EXPECT_EQ(shared.instance_id(), lines[0].instance);
  EXPECT_EQ(99, lines[0].channel);
  // LastError traces the value it returns, so this line exists because of the call above.
  EXPECT_TRUE(trace.Has("LastError() => 8026"));
  VoiceEngine::Delete(engine);
}

}  // namespace
}  // namespace morva
