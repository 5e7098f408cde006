/*
 * These tests drive the media processor through its JSON commands and check what it answers, what
 * it asks of the channel manager and which effects run. A fixture joins a recording engine, a
 * factory that adds logging probe effects to the common ones, and the processor under test.
 * Commands go in through Batch, audio and video frames through the engine, and the results come
 * back on three records: notifications, engine calls and probe events. Taking a record empties it,
 * so a check covers what happened since the last take, and tests take once without checking to
 * clear the setup. Probe video kernels can be held at a gate, which makes the worker's timing
 * repeatable.
 */
#include "vesk/effects/mediaprocessor.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "pixan/fourcc.h"
#include "vesk/base/json.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/effects/commoneffectfactory.h"
#include "vesk/effects/effect.h"
#include "vesk/effects/resource_testutil.h"
#include "vesk/effects/resourcemanager.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/recordingmediaengine_testutil.h"

namespace vesk_effects {
namespace {

using MpLogCapture = vesk_base::testing_util::LogCapture;
// The voice channel that the fixture's channel manager is given. The command texts below spell the
// number out as 1234, so a change here must be made in them too.
constexpr uint32_t kMpVoiceSsrc = 1234;

using vesk_base::testing_util::J;

// What the probe effects saw, from every thread; video kernels can be held
// at a gate to keep a frame "in work".
class MpProbeLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Hands over the events since the last call and leaves the record empty. Only the events are
  // emptied; the count of video runs goes on.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> events;
    events.swap(events_);
    return events;
  }
  // Waits until the video kernels have started |count| runs since the log was made, not since the
  // last wait. False when ten seconds pass first.
  bool WaitForVideo(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return video_runs_ >= count; });
  }
  void CloseGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = false;
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = true;
    changed_.notify_all();
  }
  // A video kernel's run: counted, then held while the gate is closed.
  void PassVideoGate() {
    // The run is counted before the wait, so WaitForVideo returns while the kernel is still held
    // here and the test knows that the frame is in work. The wait releases the mutex, which lets
    // OpenGate and Take run meanwhile.
    std::unique_lock<std::mutex> lock(mutex_);
    ++video_runs_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return gate_open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  int video_runs_ = 0;
  bool gate_open_ = true;
};

// A kernel that is either audio or video, never both. It logs each run under its effect's handle
// with the number |n| it was called with. The audio run also adds 1 to the first sample, so the
// sample's final value tells how many kernels have touched the block.
class MpProbeKernel : public Kernel {
 public:
  MpProbeKernel(bool audio, MpProbeLog* log, const std::string* handle)
      : audio_(audio), log_(log), handle_(handle) {}
  std::string GetName() const override { return std::string(kKernelIdPrefix) + "probe"; }
  void ProcessAudio(uint32_t n, AudioFrame* frame) override {
    log_->Add(*handle_ + " audio " + std::to_string(n));
    frame->samples[0] = static_cast<int16_t>(frame->samples[0] + 1);
  }
  void ProcessVideo(uint32_t n, EffectImage*) override {
    log_->Add(*handle_ + " video " + std::to_string(n));
    log_->PassVideoGate();
  }
  bool IsAudioKernel() const override { return audio_; }
  bool IsVideoKernel() const override { return !audio_; }

 private:
  const bool audio_;
  MpProbeLog* const log_;
  // Points at the effect's copy of its handle, not at a value: the kernel is made in the effect's
  // constructor, before the copy is filled in. The effect must therefore outlive its kernels.
  const std::string* const handle_;
};

// "probe_video", "probe_audio" or "probe_both": kernels that log their runs,
// and the effect logs its settings, its enabling and its end.
class MpProbeEffect : public Effect {
 public:
  MpProbeEffect(const std::string& type, MpProbeLog* log) : Effect(nullptr), log_(log) {
    // Each test excludes the opposite kind, so "probe_both" passes both and gets a video and an
    // audio kernel. |handle_copy_| is already constructed when this body runs, so its address may
    // be handed out.
    if (type != "probe_audio") {
      AddKernel(std::make_unique<MpProbeKernel>(false, log, &handle_copy_));
    }
    if (type != "probe_video") {
      AddKernel(std::make_unique<MpProbeKernel>(true, log, &handle_copy_));
    }
  }
  ~MpProbeEffect() override {
    log_->Add(handle() + " destroyed");
    // Done here, in the derived destructor, because the kernels point at |handle_copy_|, which is
    // gone by the time the base class is destroyed.
    DeleteKernels();
  }
  void SetEnabled(bool enabled) override {
    log_->Add(handle() + (enabled ? " enabled" : " disabled"));
    Effect::SetEnabled(enabled);
  }

 protected:
  void ParseProperties(const Json::Value& properties) override {
    // Set before the null check, so that an "init" without properties still gives the kernels a
    // name to log; the voice test relies on this.
    handle_copy_ = handle();
    if (!properties.isNull()) {
      log_->Add(handle() + " properties " + vesk_base::JsonValueToString(properties));
      // Lets a test make the effect raise a notification in the middle of "init", while the
      // properties are still being read.
      if (properties.isMember("notice")) SendNotification("notice", properties["notice"]);
    }
  }

 private:
  MpProbeLog* const log_;
  std::string handle_copy_;
};

// Makes probe effects for types that begin with "probe_" and passes other types to the common
// factory, so that real effects such as "grayscale" and "play_audio" can be tested beside the
// probes. The effect is returned as a bare pointer, and the processor destroys it.
class MpFactory : public EffectFactory {
 public:
  explicit MpFactory(MpProbeLog* log) : log_(log), common_(nullptr) {}
  Effect* CreateEffect(ResourceManager* manager, const std::string& type) override {
    if (type.rfind("probe_", 0) == 0) return new MpProbeEffect(type, log_);
    return common_.CreateEffect(manager, type);
  }

 private:
  MpProbeLog* const log_;
  CommonEffectFactory common_;
};

// An I420 frame of one colour.
std::unique_ptr<phone::DezVideoFrame> MpFrame(uint8_t y, uint8_t u, uint8_t v) {
  const int w = 32, h = 16;
  // The three planes lie one after another. For 32 by 16 the Y plane takes bytes 0 to 511, U the
  // 128 bytes from 512 and V the 128 bytes from 640, which is 512 * 5 / 4. The whole buffer is
  // filled with |y| first and the two colour planes are then written over it.
  std::vector<uint8_t> sample(phone::VideoFrame::SizeOf(w, h), y);
  std::memset(sample.data() + w * h, u, w * h / 4);
  std::memset(sample.data() + w * h * 5 / 4, v, w * h / 4);
  auto frame = std::make_unique<phone::DezVideoFrame>();
  EXPECT_TRUE(frame->Reset(pixan::FOURCC_I420, w, h, w, h, sample.data(), sample.size(), 1, 1,
                           0, 0, 0));
  return frame;
}

// Holds the engine, the factory and the processor for a test and collects the processor's
// notifications as JSON text. The probe log and the channel manager are declared before the
// processor, since the processor and its effects use both until they are destroyed.
class MediaProcessorTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  MediaProcessorTest() : media_({kMpVoiceSsrc}), engine_(media_.engine()) {
    EXPECT_TRUE(media_.initialized());
    factory_ = std::make_unique<MpFactory>(&probes_);
    NewProcessor();
  }
  ~MediaProcessorTest() override {
    // A test that ends early may leave the worker held in a probe kernel. Stopping the worker
    // would then never finish, so the gate is opened before the processor is destroyed.
    probes_.OpenGate();
    // Destroyed here and not with the other members: |mutex_| and |notifications_| are declared
    // after the processor and would be gone first, while the processor could still notify.
    processor_.reset();
  }

  void NewProcessor() {
    // The assignment builds the new processor before it destroys an old one. A test that wants the
    // old one's streams unregistered first must reset |processor_| itself.
    processor_ = std::make_unique<MediaProcessor>(factory_.get(), media_.channels());
    processor_->SignalNotification.connect(this, &MediaProcessorTest::OnNotification);
  }
  void OnNotification(const Json::Value& value) {
    // Notifications may come from the processor's worker as well as from the test's thread, so the
    // list is locked.
    std::lock_guard<std::mutex> lock(mutex_);
    notifications_.push_back(vesk_base::JsonValueToString(value));
  }
  std::vector<std::string> TakeNotifications() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(notifications_);
    return taken;
  }
  // True says only that the text was an object or an array. A command that fails still gives true;
  // its failure shows in the notifications or in the log.
  bool Batch(const std::string& text) { return processor_->BatchCommands(J(text)); }
  // A video effect of |type| made and enabled on the local stream.
  void InitAndEnable(const std::string& handle, const std::string& type) {
    // Sent as two batches because "enable" runs ahead of "init" within one batch and would not
    // find the effect.
    ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": ")" + handle + R"(", "id": ")" +
                      type + R"(", "dir": "tx", "video_ssrc": 1})"));
    ASSERT_TRUE(Batch(R"({"action": "enable", "effect_handle": ")" + handle +
                      R"(", "dir": "tx", "video_ssrc": 1})"));
  }
  static std::string Status(const std::string& handle, const std::string& status) {
    // The reply exactly as the JSON writer prints it, without spaces and with the keys in
    // alphabetical order, since notifications are compared as text.
    return R"({"effect_handle":")" + handle + R"(","status":")" + status + R"("})";
  }
  // The tests put differing numbers in "video_ssrc", but the effects end up in the one local video
  // stream, so the order is read there.
  std::vector<std::string> VideoOrder() {
    return processor_->StreamOrder(StreamKey::Video(phone::kLocalVideoSsrc));
  }
  // A frame through the engine, as the capture thread hands it over.
  bool Deliver(phone::VideoFrame* frame) { return engine_->DeliverVideoFrame(frame); }
  bool WaitForProcessedFrame() {
    // Polls for at most 2000 * 5 ms, ten seconds. A processed picture stays until a delivered
    // frame takes it, so finding one here does not use it up.
    for (int i = 0; i < 2000 && !processor_->HasProcessedFrame(); ++i) {
      vesk_base::Thread::SleepMs(5);
    }
    return processor_->HasProcessedFrame();
  }

  MpProbeLog probes_;
  phone::RecordingChannelManager media_;
  phone::RecordingMediaEngine* engine_;
  std::unique_ptr<MpFactory> factory_;
  std::unique_ptr<MediaProcessor> processor_;
  std::mutex mutex_;
  std::vector<std::string> notifications_;
};

TEST_F(MediaProcessorTest, InitRegistersStreamsAndTheLastRemovalUnregisters) {
  EXPECT_EQ(nullptr, processor_->worker_thread());
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "g1", "id": "grayscale",
                        "dir": "tx", "video_ssrc": 7})"));
  // The video ssrc 7 above and the 0 here both lead to the local stream, 4294967295: it counts
  // that the field is present, not what it holds.
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "g2", "id": "probe_video",
                        "dir": "tx", "video_ssrc": 0})"));
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "a", "id": "play_audio",
                        "dir": "tx", "voice_ssrc": 1234})"));
  EXPECT_EQ((std::vector<std::string>{Status("g1", "initialized"), Status("g2", "initialized"),
                                      Status("a", "initialized")}),
            TakeNotifications());
  // Three inits give two registrations, since g2 joins a stream that g1 has already registered.
  // The 2 after the voice ssrc is the sending direction.
  EXPECT_EQ((std::vector<std::string>{"register_video 4294967295", "register_voice 1234 2"}),
            engine_->TakeCalls());
  EXPECT_NE(nullptr, processor_->worker_thread());
  EXPECT_EQ((std::vector<std::string>{"g1", "g2"}), VideoOrder());
  EXPECT_EQ(std::vector<std::string>{"a"},
            processor_->StreamOrder(StreamKey::Voice(kMpVoiceSsrc, 2)));

  ASSERT_TRUE(Batch(R"([{"action": "remove", "effect_handle": "g1", "dir": "tx", "video_ssrc": 1},
                        {"action": "remove", "effect_handle": "a", "dir": "tx",
                         "voice_ssrc": 1234}])"));
  // The voice stream has lost its only effect and is unregistered, while the video stream stays
  // registered because g2 is still in it.
  EXPECT_EQ((std::vector<std::string>{"unregister_voice 1234 2"}), engine_->TakeCalls());
  ASSERT_TRUE(Batch(R"({"action": "remove", "effect_handle": "g2", "dir": "tx",
                        "video_ssrc": 1})"));
  EXPECT_EQ((std::vector<std::string>{"unregister_video 4294967295"}), engine_->TakeCalls());
  EXPECT_EQ((std::vector<std::string>{Status("g1", "removed"), Status("a", "removed"),
                                      Status("g2", "removed")}),
            TakeNotifications());
  EXPECT_TRUE(VideoOrder().empty());
  EXPECT_FALSE(processor_->StreamRegistered(StreamKey::Video(phone::kLocalVideoSsrc)));
  const std::vector<std::string> events = probes_.Take();
  // Searched for and not compared as a whole, since the record also holds the steps before the
  // end. Only g2 is a probe; g1 and a come from the common factory and log nothing here.
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "g2 destroyed"));
}

TEST_F(MediaProcessorTest, FailedInitsReplyAndLeaveOtherEffectsAlone) {
  InitAndEnable("g1", "probe_video");
  TakeNotifications();
  engine_->TakeCalls();
  struct Case {
    const char* command;
    const char* handle;
    std::vector<std::string> lines;
    // Left empty by the cases that fail before the engine is asked. Only the last case, a voice
    // ssrc that the channel manager has no channel for, gets as far as a registration call.
    std::vector<std::string> calls = {};
  };
  // The cases go from unreadable fields to streams that do not fit. With no handle the id takes
  // its place, so that reply is addressed to "grayscale". In the first "v" case an audio effect is
  // given only a video ssrc, and it fails because its voice ssrc reads as 0.
  const Case cases[] = {
      {R"({"effect_handle": "x", "id": "grayscale", "video_ssrc": 1})", "x",
       {"Cannot parse direction from json.", "Invalid direction"}},
      {R"({"effect_handle": "x", "id": "grayscale", "dir": "up", "video_ssrc": 1})", "x",
       {"Invalid direction"}},
      {R"({"effect_handle": "g1", "id": "grayscale", "dir": "tx", "video_ssrc": 1})", "g1",
       {"Effect with handle: g1 already added"}},
      {R"({"effect_handle": "b", "id": "Blur", "dir": "tx", "video_ssrc": 1})", "b",
       {"Could not find an effect: b"}},
      {R"({"effect_handle": "n", "dir": "tx", "video_ssrc": 1})", "n",
       {"Creating a media effects requires an id.", "Could not find an effect: n"}},
      {R"({"id": "grayscale", "dir": "tx"})", "grayscale",
       {"Effect Handle not found using Id.grayscale",
        "Effect not registered: grayscale Voice: 0 Voice Ssrc: 0 Video: 1 Video Ssrc: 0"}},
      {R"({"effect_handle": "v", "id": "play_audio", "dir": "rx", "video_ssrc": 1})", "v",
       {"Effect not registered: play_audio Voice: 1 Voice Ssrc: 0 Video: 0 Video Ssrc: "
        "4294967295"}},
      {R"({"effect_handle": "v", "id": "play_audio", "dir": "rx", "voice_ssrc": 999})", "v",
       {"Error Registering Voice Stream ssrc: 999 direction: 1"},
       {"register_voice 999 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    MpLogCapture log(vesk_base::LS_INFO);
    Json::Value command = J(c.command);
    command["action"] = "init";
    // Batches report success even though the command fails; the failure is the reply checked next.
    EXPECT_TRUE(processor_->BatchCommands(command));
    EXPECT_EQ(std::vector<std::string>{Status(c.handle, "initialization_failed")},
              TakeNotifications());
    for (const std::string& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_EQ(c.calls, engine_->TakeCalls());
  }
  // The duplicate "init" was answered with a failure that names g1, but the g1 made at the start
  // is still in its chain.
  EXPECT_EQ(std::vector<std::string>{"g1"}, VideoOrder());
  probes_.Take();

  // The video registration fails: the voice stream registered for the
  // effect is unregistered again.
  processor_.reset();
  // Destroying the first processor unregisters its video stream. That call is thrown away here so
  // that it does not mix with the ones checked below.
  engine_->TakeCalls();
  NewProcessor();
  engine_->set_refuse_video(true);
  MpLogCapture log(vesk_base::LS_INFO);
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "both", "id": "probe_both",
                        "dir": "rx", "voice_ssrc": 1234, "video_ssrc": 1})"));
  EXPECT_TRUE(log.Contains("Error Registering video Stream ssrc: 4294967295"));
  // The voice stream is registered first, so a refusal of the video stream has to undo it. The
  // last call is that undoing, and the processor count of 0 below confirms it.
  EXPECT_EQ((std::vector<std::string>{"register_voice 1234 1", "register_video 4294967295",
                                      "unregister_voice 1234 1"}),
            engine_->TakeCalls());
  EXPECT_EQ(std::vector<std::string>{Status("both", "initialization_failed")},
            TakeNotifications());
  // Checked on the new processor, which has had no successful "init" yet. The first one had made a
  // worker for g1.
  EXPECT_EQ(nullptr, processor_->worker_thread());
  EXPECT_EQ(0u, engine_->voice_processor_count());

  // Without a factory nothing is made.
  MediaProcessor bare(nullptr, media_.channels());
  std::vector<std::string> replies;
  struct Sink : sig::has_slots<> {
    std::vector<std::string>* replies;
    void On(const Json::Value& v) { replies->push_back(vesk_base::JsonValueToString(v)); }
  } sink;
  sink.replies = &replies;
  bare.SignalNotification.connect(&sink, &Sink::On);
  EXPECT_TRUE(bare.BatchCommands(J(R"({"action": "init", "effect_handle": "z"})")));
  EXPECT_TRUE(log.Contains("EffectFactory cannot be null!"));
  EXPECT_EQ(std::vector<std::string>{Status("z", "initialization_failed")}, replies);
}

TEST_F(MediaProcessorTest, BatchRunsEnableDisableModifyAndRemoveFirst) {
  MpLogCapture log(vesk_base::LS_INFO);
  // "enable" runs before the "init" of the same batch and finds nothing.
  ASSERT_TRUE(Batch(R"([{"action": "init", "effect_handle": "p", "id": "probe_video", "dir": "tx",
                          "video_ssrc": 1, "properties": {"n": 1}},
                         {"action": "enable", "effect_handle": "p", "dir": "tx",
                          "video_ssrc": 1, "properties": {"n": 2}}])"));
  EXPECT_TRUE(log.Contains("Could not find an effect: p"));
  EXPECT_EQ(std::vector<std::string>{R"(p properties {"n":1})"}, probes_.Take());
  // A "remove" disables at once, then removes; the "init" after it in the
  // same batch runs after the removal; unknown actions are ignored.
  ASSERT_TRUE(Batch(R"([{"action": "dance"},
                         {"action": "remove", "effect_handle": "p", "dir": "tx", "video_ssrc": 1,
                          "properties": {"n": 3}},
                         {"action": "init", "effect_handle": "p", "id": "probe_video",
                          "dir": "tx", "video_ssrc": 1},
                         {"action": "disable", "effect_handle": "p", "dir": "tx",
                          "video_ssrc": 1}])"));
  // The first disabling belongs to the early half of "remove", the second to the "disable" that
  // arrived last but ran before the removal, and the third comes as the removal itself runs. The
  // new p logs nothing: it has no properties, and the "disable" had already been spent on the old
  // one.
  EXPECT_EQ((std::vector<std::string>{R"(p properties {"n":3})", "p disabled", "p disabled",
                                      "p disabled", "p destroyed"}),
            probes_.Take());
  EXPECT_EQ(std::vector<std::string>{"p"}, VideoOrder());
  // The first reply is left over from the first batch. The other two show that "remove" and "init"
  // kept their order of arrival, without which the new p would have met a handle still in use.
  EXPECT_EQ((std::vector<std::string>{Status("p", "initialized"), Status("p", "removed"),
                                      Status("p", "initialized")}),
            TakeNotifications());

  // An empty array is a valid batch with nothing to do: it succeeds and sends no reply.
  EXPECT_TRUE(Batch("[]"));
  EXPECT_TRUE(TakeNotifications().empty());
}

TEST(MediaProcessorBatchTest, RejectsWhatIsNeitherObjectNorArray) {
  MediaProcessor processor(nullptr, nullptr);
  for (const char* text : {"3", "\"init\"", "null", "true"}) {
    MpLogCapture log(vesk_base::LS_INFO);
    EXPECT_FALSE(processor.BatchCommands(J(text))) << text;
    EXPECT_TRUE(log.Contains(
        "BatchCommands expected a json object or array, instead received: "))
        << text;
  }
}

TEST(MediaProcessorBatchTest, CommandWithoutActionIsSkippedWithWarning) {
  MediaProcessor processor(nullptr, nullptr);
  MpLogCapture log(vesk_base::LS_INFO);
  EXPECT_TRUE(processor.BatchCommands(
      J(R"([{"effect_handle": 2}, {"action": 5}, 7, {"action": "init"}])")));
  // The missing action, the number as action and the bare 7 give one warning each. The fourth
  // element has a string action, so it is sorted like other commands and does not count here.
  EXPECT_EQ(3u, log.Count("SortCommand needs an action: "));
}

TEST(MediaProcessorBatchTest, MuteStatesAreStoredAndLogged) {
  MediaProcessor processor(nullptr, nullptr);
  MpLogCapture log(vesk_base::LS_INFO);
  processor.SetCameraMuted(true);
  processor.SetMicMuted(true);
  processor.SetMicMuted(false);
  EXPECT_TRUE(processor.camera_muted());
  EXPECT_FALSE(processor.mic_muted());
  EXPECT_NE(std::string::npos, log.text().find("camera muted: true"));
  EXPECT_NE(std::string::npos, log.text().find("mic muted: true"));
  EXPECT_NE(std::string::npos, log.text().find("mic muted: false"));
}

TEST_F(MediaProcessorTest, ModifyMovesTheEffectInItsChain) {
  for (const char* handle : {"a", "b", "c"}) {
    processor_->BatchCommands(J(std::string(R"({"action": "init", "effect_handle": ")") +
                                     handle +
                                     R"(", "id": "probe_video", "dir": "tx", "video_ssrc": 1})"));
  }
  ASSERT_EQ((std::vector<std::string>{"a", "b", "c"}), VideoOrder());
  probes_.Take();
  MpLogCapture log(vesk_base::LS_INFO);
  // Without an index the effect moves to the end.
  ASSERT_TRUE(Batch(R"({"action": "modify", "effect_handle": "a", "dir": "tx", "video_ssrc": 1,
                        "properties": {"k": 1}})"));
  EXPECT_TRUE(log.Contains("Effect Index not found, inserting at end"));
  EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), VideoOrder());
  EXPECT_EQ(std::vector<std::string>{R"(a properties {"k":1})"}, probes_.Take());
  ASSERT_TRUE(Batch(R"({"action": "modify", "effect_handle": "c", "dir": "tx", "video_ssrc": 1,
                        "video_index": 0})"));
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), VideoOrder());
  ASSERT_TRUE(Batch(R"({"action": "modify", "effect_handle": "c", "dir": "tx", "video_ssrc": 1,
                        "video_index": 99})"));
  // An index past the end is cut down to the end. From c, b, a, taking c out leaves b, a, and
  // index 99 puts it back as the last.
  EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), VideoOrder());
  struct Case {
    const char* command;
    const char* line;
  };
  // An "id" may be left out of "modify", as in the moves above, but when it is given it must match
  // the type the effect was made with. The doubled space in that log line is part of the text
  // compared.
  const Case cases[] = {
      {R"({"effect_handle": "a", "video_ssrc": 1})", "Invalid Direction."},
      {R"({"effect_handle": "q", "dir": "tx", "video_ssrc": 1})",
       "ModifyEffect Failed. Effect: q not found."},
      {R"({"effect_handle": "a", "id": "blur", "dir": "tx", "video_ssrc": 1})",
       "Cannot find effect with id blur because it does not match the id for effect with  "
       "handle/id a/probe_video"},
      {R"({"effect_handle": "a", "dir": "tx", "video_ssrc": 1, "voice_ssrc": 55})",
       "Cannot get voice stream."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // One capture serves every case, so it is emptied first; otherwise a line from an earlier case
    // could satisfy the check.
    log.Clear();
    Json::Value command = J(c.command);
    command["action"] = "modify";
    processor_->BatchCommands(command);
    EXPECT_TRUE(log.Contains(c.line)) << log.text();
  }
  // The first three cases change nothing and leave b, a, c. In the fourth the missing voice stream
  // is only logged, and the video half still runs: with no index, a goes to the end and the order
  // becomes b, c, a.
  EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), VideoOrder());  // the last case moved a
}

TEST_F(MediaProcessorTest, RemoveNeedsDirectionAndReportsEachStream) {
  InitAndEnable("g", "probe_video");
  TakeNotifications();
  MpLogCapture log(vesk_base::LS_INFO);
  // Without either ssrc the command names no stream that holds the effect:
  // it is not found, and stays as it was.
  ASSERT_TRUE(Batch(R"({"action": "remove", "effect_handle": "g", "dir": "tx"})"));
  EXPECT_EQ(std::vector<std::string>{Status("g", "removal_failed")}, TakeNotifications());
  EXPECT_EQ(std::vector<std::string>{"g"}, VideoOrder());
  // There is no "g disabled" here: the early half of "remove" looks the effect up by the same
  // streams and did not find it either.
  EXPECT_EQ(std::vector<std::string>{"g enabled"}, probes_.Take());
  ASSERT_TRUE(Batch(R"({"action": "remove", "effect_handle": "g", "video_ssrc": 1})"));
  EXPECT_TRUE(log.Contains("Remove effect failed due to invalid direction."));
  ASSERT_TRUE(Batch(R"({"action": "remove", "effect_handle": "h", "dir": "rx",
                        "video_ssrc": 1})"));
  EXPECT_TRUE(log.Contains("Remove effect failed because effect was not found."));
  EXPECT_EQ((std::vector<std::string>{Status("g", "removal_failed"),
                                      Status("h", "removal_failed")}),
            TakeNotifications());
  // Both ssrcs: one reply per stream.
  ASSERT_TRUE(Batch(R"({"action": "remove", "effect_handle": "g", "dir": "tx",
                        "voice_ssrc": 1234, "video_ssrc": 1})"));
  EXPECT_TRUE(log.Contains("Could not remove effect from voice stream."));
  // The voice stream is tried first and does not hold g, which does not stop the removal from the
  // video stream. The page therefore gets a failure and a success for one command.
  EXPECT_EQ((std::vector<std::string>{Status("g", "removal_failed"), Status("g", "removed")}),
            TakeNotifications());
  EXPECT_TRUE(VideoOrder().empty());
}

TEST_F(MediaProcessorTest, ResourceCommandsReportEachLoad) {
  const std::string wave = TestWaveOfSamples(8000, {100, 200, 300});
  MpLogCapture log(vesk_base::LS_INFO);
  ASSERT_TRUE(Batch(R"({"action": "manage_resource"})"));
  ASSERT_TRUE(Batch(R"({"action": "manage_resource", "properties": 4})"));
  // Properties that are present but not an object are treated like missing ones.
  EXPECT_EQ(2u, log.Count("ManageResource() json message missing 'properties'."));
  Json::Value command = J(R"({"action": "manage_resource", "properties":
                                   {"load_resource": {"key": "tune"}, "delete_resource": "old"}})");
  command["properties"]["load_resource"]["data_uri"] = TestDataUri("audio/wav", wave);
  ASSERT_TRUE(processor_->BatchCommands(command));
  ASSERT_TRUE(Batch(R"({"action": "manage_resource", "properties":
                        {"load_resource": {"key": ""}}})"));
  // Read straight after the batches without waiting, so a load from a data URI has to finish
  // within BatchCommands. An empty key is reported as a failed load, while the delete in the same
  // command sends no notification.
  EXPECT_EQ((std::vector<std::string>{R"({"on_load_resource":{"key":"tune","load_success":true}})",
                                      R"({"on_load_resource":{"key":"","load_success":false}})"}),
            TakeNotifications());
  EXPECT_TRUE(log.Contains("Resource was requested, but not found: old"));

  // An effect's own "resource" loads through the same manager and reports.
  command = J(R"({"action": "init", "effect_handle": "a", "id": "play_audio", "dir": "rx",
                       "voice_ssrc": 1234, "properties": {"resource": {"key": "beep"}}})");
  command["properties"]["resource"]["data_uri"] = TestDataUri("audio/wav", wave);
  ASSERT_TRUE(processor_->BatchCommands(command));
  ASSERT_TRUE(Batch(R"({"action": "enable", "effect_handle": "a", "dir": "rx",
                        "voice_ssrc": 1234})"));
  // The resource is loaded while "init" reads the properties, so its result comes before the
  // "initialized" reply.
  EXPECT_EQ((std::vector<std::string>{R"({"on_load_resource":{"key":"beep","load_success":true}})",
                                      Status("a", "initialized")}),
            TakeNotifications());
  std::vector<int16_t> samples;
  phone::AudioFrame frame = phone::TestAudioBlock(&samples, 8000, false);
  engine_->DeliverVoiceFrame(kMpVoiceSsrc, phone::MPD_RX, &frame);
  // The wave holds 100, 200 and 300 at the block's own rate of 8000, so it fills samples 0 to 2
  // and the rest stays silent. It ends within this block, which is why "play_finished" is raised
  // by a single delivery.
  EXPECT_EQ(100, samples[0]);
  EXPECT_EQ(300, samples[2]);
  EXPECT_EQ(0, samples[3]);
  EXPECT_EQ(std::vector<std::string>{R"({"effect_handle":"a","play_finished":{"loop":false}})"},
            TakeNotifications());
}

TEST_F(MediaProcessorTest, VoiceEffectsRunInOrderAndMutedMicSkipsOnlySending) {
  for (const char* text :
       {R"({"action": "init", "effect_handle": "t1", "id": "probe_audio", "dir": "tx",
            "voice_ssrc": 1234})",
        R"({"action": "init", "effect_handle": "t0", "id": "probe_audio", "dir": "tx",
            "voice_ssrc": 1234, "voice_index": 0})",
        R"({"action": "init", "effect_handle": "r", "id": "probe_audio", "dir": "rx",
            "voice_ssrc": 1234})"}) {
    ASSERT_TRUE(Batch(text));
  }
  for (const char* handle : {"t0", "t1", "r"}) {
    processor_->BatchCommands(J(std::string(R"({"action": "enable", "effect_handle": ")") +
                                     handle + R"(", "dir": "tx", "voice_ssrc": 1234})"));
  }
  // "r" is not in the stream {1234, tx}; its enable looked in {1234, tx} and
  // then in the video stream of ssrc 0, neither of which maps it.
  processor_->BatchCommands(J(R"({"action": "enable", "effect_handle": "r", "dir": "rx",
                                      "voice_ssrc": 1234})"));
  probes_.Take();
  std::vector<int16_t> samples;
  phone::AudioFrame frame = phone::TestAudioBlock(&samples, 16000, false);
  engine_->DeliverVoiceFrame(kMpVoiceSsrc, phone::MPD_TX, &frame);
  engine_->DeliverVoiceFrame(kMpVoiceSsrc, phone::MPD_TX, &frame);
  engine_->DeliverVoiceFrame(kMpVoiceSsrc, phone::MPD_RX, &frame);
  // t0 was added second but with index 0, so it runs ahead of t1. The number counts each effect's
  // own runs: r starts at 0 although two blocks were sent before it.
  EXPECT_EQ((std::vector<std::string>{"t0 audio 0", "t1 audio 0", "t0 audio 1", "t1 audio 1",
                                      "r audio 0"}),
            probes_.Take());
  // Two sending blocks through two effects add 4, and one receiving block through r adds 1. The
  // same buffer is used throughout, so the sums build up.
  EXPECT_EQ(5, samples[0]);
  processor_->SetMicMuted(true);
  engine_->DeliverVoiceFrame(kMpVoiceSsrc, phone::MPD_TX, &frame);
  engine_->DeliverVoiceFrame(kMpVoiceSsrc, phone::MPD_RX, &frame);
  EXPECT_EQ(std::vector<std::string>{"r audio 1"}, probes_.Take());
  EXPECT_EQ(6, samples[0]);
}

TEST_F(MediaProcessorTest, VideoRunsOneFrameBehindOnTheWorker) {
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "g", "id": "grayscale", "dir": "tx",
                        "video_ssrc": 1})"));
  auto first = MpFrame(120, 40, 220);
  // The expected picture is made by the same image steps that the effect uses, so that rounding is
  // the same on both sides and the planes can be compared byte for byte.
  auto expected = MpFrame(120, 40, 220);
  EffectImage grey;
  ASSERT_TRUE(grey.CreateFromFrame(expected.get()));
  grey.Grayscale();
  ASSERT_TRUE(grey.SetVideoFrame(expected.get()));
  // Not enabled yet: frames pass untouched.
  EXPECT_FALSE(Deliver(first.get()));
  EXPECT_EQ(40, first->GetUPlane()[0]);
  ASSERT_TRUE(Batch(R"({"action": "enable", "effect_handle": "g", "dir": "tx",
                        "video_ssrc": 1})"));
  EXPECT_TRUE(Deliver(first.get()));  // nothing processed yet: dropped
  ASSERT_TRUE(WaitForProcessedFrame());
  auto second = MpFrame(30, 200, 60);
  EXPECT_FALSE(Deliver(second.get()));
  // The second frame carries the first one, grey.
  EXPECT_EQ(0, std::memcmp(expected->GetYPlane(), second->GetYPlane(), 32 * 16));
  EXPECT_NEAR(128, second->GetUPlane()[0], 2);
  EXPECT_NEAR(128, second->GetVPlane()[0], 2);
  EXPECT_EQ(0, std::memcmp(expected->GetUPlane(), second->GetUPlane(), 16 * 8));

  // Disabled: frames pass unchanged again.
  ASSERT_TRUE(Batch(R"({"action": "disable", "effect_handle": "g", "dir": "tx",
                        "video_ssrc": 1})"));
  auto third = MpFrame(30, 200, 60);
  // The grey picture of an earlier frame must not show up once the effect is off, and nothing may
  // be dropped: the frame keeps its own colour value of 200.
  EXPECT_FALSE(Deliver(third.get()));
  EXPECT_EQ(200, third->GetUPlane()[0]);
  // A drop asked for by an earlier processor is left alone.
  bool drop = true;
  processor_->OnVideoFrame(phone::kLocalVideoSsrc, third.get(), &drop);
  EXPECT_TRUE(drop);
}

// What an effect reports while "init" reads its properties already names
// it, so the page can tell which effect it came from.
TEST_F(MediaProcessorTest, NotificationsDuringInitCarryTheHandle) {
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "n", "id": "probe_video", "dir": "tx",
                        "video_ssrc": 1, "properties": {"notice": 7}})"));
  // The notice is raised while the properties are read, before the reply. The probe passes only
  // the name and the value, so the handle must already be known to the effect at that time for it
  // to appear.
  EXPECT_EQ((std::vector<std::string>{R"({"effect_handle":"n","notice":7})",
                                      Status("n", "initialized")}),
            TakeNotifications());
}

TEST_F(MediaProcessorTest, MutedCameraAndStalledWorkerKeepFramesFreshAndWakeUpsFew) {
  InitAndEnable("p", "probe_video");
  probes_.Take();
  // Frame 1 is held in work on the worker.
  probes_.CloseGate();
  auto f1 = MpFrame(50, 128, 128);
  EXPECT_TRUE(Deliver(f1.get()));
  // Makes sure that frame 1 has left the pending slot for the worker. Without this wait, frame 2
  // could find the slot still taken and not be copied.
  ASSERT_TRUE(probes_.WaitForVideo(1));
  // Frame 2 waits as the pending frame; frame 3 finds the slot full and is
  // not copied; the wake-ups queued stay at 3 at most.
  auto f2 = MpFrame(70, 128, 128);
  auto f3 = MpFrame(90, 128, 128);
  EXPECT_TRUE(Deliver(f2.get()));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Deliver(f3.get()));
  // Eleven frames were delivered while the worker stood still. The bound keeps its queue from
  // growing with the length of the stall.
  EXPECT_GE(3u, processor_->worker_thread()->size());
  probes_.OpenGate();
  ASSERT_TRUE(WaitForProcessedFrame());
  auto out = MpFrame(200, 128, 128);
  EXPECT_FALSE(Deliver(out.get()));
  // The value 50 may come out slightly changed by the way through the effect image, hence the
  // tolerance of 2; the test's brightness values lie at least 20 apart, so frames cannot be
  // confused.
  EXPECT_NEAR(50, out->GetYPlane()[0], 2);  // frame 1
  ASSERT_TRUE(WaitForProcessedFrame());
  EXPECT_FALSE(Deliver(out.get()));
  EXPECT_NEAR(70, out->GetYPlane()[0], 2);  // frame 2, never frame 3

  // The camera is muted while a frame is in work: frames pass unchanged and
  // nothing is posted; after unmuting, the frame of before is not shown.
  ASSERT_TRUE(WaitForProcessedFrame());
  probes_.CloseGate();
  auto f4 = MpFrame(110, 128, 128);
  EXPECT_FALSE(Deliver(f4.get()));
  // Runs are counted from the start of the test: frame 1, frame 2 and one frame that |out| brought
  // in make three, so a fourth means that the worker is at the gate again.
  ASSERT_TRUE(probes_.WaitForVideo(4));
  processor_->SetCameraMuted(true);
  auto muted = MpFrame(130, 128, 128);
  const size_t queued = processor_->worker_thread()->size();
  // Delivering a frame while muted is what lets the processor see that processing has stopped. The
  // worker is held at the gate, so the queue length can only change if this frame posts something.
  EXPECT_FALSE(Deliver(muted.get()));
  EXPECT_EQ(130, muted->GetYPlane()[0]);
  EXPECT_EQ(queued, processor_->worker_thread()->size());
  processor_->SetCameraMuted(false);
  probes_.OpenGate();
  // The absence of a result cannot be waited for, so the worker gets 100 ms to finish frame 4. Its
  // buffer was taken in before the stop and must be thrown away, although processing is allowed
  // again by now.
  for (int i = 0; i < 20; ++i) vesk_base::Thread::SleepMs(5);
  EXPECT_FALSE(processor_->HasProcessedFrame());
  auto f6 = MpFrame(150, 128, 128);
  EXPECT_TRUE(Deliver(f6.get()));  // dropped, not frame 4
  ASSERT_TRUE(WaitForProcessedFrame());
  EXPECT_FALSE(Deliver(out.get()));
  EXPECT_NEAR(150, out->GetYPlane()[0], 2);

  // An unknown message on the worker is logged and ignored.
  MpLogCapture log(vesk_base::LS_ERROR);
  // The message is handled on the worker, so the log line appears some time after the post; the
  // loop gives it up to 200 * 5 ms, one second.
  processor_->worker_thread()->Post(processor_.get(), 7);
  for (int i = 0; i < 200 && !log.Contains("Unexpected message id: 7"); ++i) {
    vesk_base::Thread::SleepMs(5);
  }
  EXPECT_TRUE(log.Contains("Unexpected message id: 7"));
}

TEST_F(MediaProcessorTest, ShutdownUnregistersStreamsAndDestroysEffects) {
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "a", "id": "probe_audio", "dir": "tx",
                        "voice_ssrc": 1234})"));
  ASSERT_TRUE(Batch(R"({"action": "init", "effect_handle": "v", "id": "probe_video", "dir": "tx",
                        "video_ssrc": 1})"));
  engine_->TakeCalls();
  probes_.Take();
  MpLogCapture log(vesk_base::LS_ERROR);
  processor_.reset();
  std::vector<std::string> calls = engine_->TakeCalls();
  // Sorted, as the order in which streams are unregistered is not part of what is tested; the same
  // goes for the destroyed effects below.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ((std::vector<std::string>{"unregister_video 4294967295", "unregister_voice 1234 2"}),
            calls);
  std::vector<std::string> events = probes_.Take();
  std::sort(events.begin(), events.end());
  // The effects are destroyed without being disabled first, since a "disabled" event would show up
  // here.
  EXPECT_EQ((std::vector<std::string>{"a destroyed", "v destroyed"}), events);
  // The streams made for the other kind were never registered: nothing to
  // unregister, and no error.
  EXPECT_FALSE(log.Contains("Error UnRegistering"));
  EXPECT_EQ(0u, engine_->video_processor_count());
  EXPECT_EQ(0u, engine_->voice_processor_count());
}

}  // namespace
}  // namespace vesk_effects
