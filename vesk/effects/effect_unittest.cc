/*
 * Drives Effect through a small subclass whose kernels and hooks write what reaches them into
 * string lists, so that a test compares a whole list, order included. The tests add kernels first,
 * then call Init, then SetEnabled(true); until both calls are made, processing reaches no kernel.
 * Resources and notifications are followed with a fake manager and a listener that keep what they
 * are given.
 */
#include "vesk/effects/effect.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {
namespace {

using EffectLogCapture = vesk_base::testing_util::LogCapture;

// Records each run as "<name>:<frame count>" in a shared list.
class RecordingKernel : public Kernel {
 public:
  // The kernel keeps just the pointer to the list, so the list must outlive it.
  RecordingKernel(std::string name, bool audio, std::vector<std::string>* runs)
      : name_(std::move(name)), audio_(audio), runs_(runs) {}
  std::string GetName() const override { return name_; }
  void ProcessAudio(uint32_t n, AudioFrame*) override {
    runs_->push_back(name_ + ":" + std::to_string(n));
  }
  void ProcessVideo(uint32_t n, EffectImage*) override {
    runs_->push_back(name_ + ":" + std::to_string(n));
  }
  bool IsAudioKernel() const override { return audio_; }
  bool IsVideoKernel() const override { return !audio_; }

 private:
  const std::string name_;
  const bool audio_;
  std::vector<std::string>* const runs_;
};

// The kernels it adds write into its own runs list, which ties their useful life to that of this
// object.
class RecordingEffect : public Effect {
 public:
  explicit RecordingEffect(ResourceManager* manager = nullptr, bool delete_kernels = true)
      : Effect(manager), delete_kernels_(delete_kernels) {}
  // Runs before the members are destroyed, so the kernels go while runs still exists. Passing
  // false leaves them behind on purpose, for the test of the warning.
  ~RecordingEffect() override {
    if (delete_kernels_) DeleteKernels();
  }
  void Add(const std::string& name, bool audio) {
    AddKernel(std::make_unique<RecordingKernel>(name, audio, &runs));
  }
  using Effect::LoadResource;
  using Effect::SendNotification;

  std::vector<std::string> runs;
  std::vector<std::string> hooks;
  std::vector<std::string> resources;
  int parses = 0;

 protected:
  void ParseProperties(const Json::Value&) override { ++parses; }
  // Joins name and index, as in k2@2, so one string shows which kernel was announced and with what
  // number.
  void OnAudioKernel(Kernel* kernel, int index) override {
    hooks.push_back(kernel->GetName() + "@" + std::to_string(index));
  }
  void OnVideoKernel(Kernel* kernel, int index) override {
    hooks.push_back(kernel->GetName() + "@" + std::to_string(index));
  }
  // A plus stands for success and a minus for failure, as in tune-.
  void OnResourceChanged(const std::string& key, bool success) override {
    resources.push_back(key + (success ? "+" : "-"));
  }

 private:
  const bool delete_kernels_;
};

class FakeResourceManager : public ResourceManager {
 public:
  // Echoes the key found in the command and reports no outcome; the test sends that itself through
  // SignalResult.
  bool LoadResource(const Json::Value& command, std::string* key) override {
    commands.push_back(command);
    *key = command["key"].asString();
    return true;
  }
  std::vector<Json::Value> commands;
};

TEST(EffectTest, KernelsRunOnlyWhenInitialisedAndEnabled) {
  RecordingEffect effect;
  effect.Add("v", false);
  EffectImage image;
  ASSERT_TRUE(image.Create(2, 2));
  AudioFrame frame;
  {
    EffectLogCapture log;
    effect.ProcessVideo(1, &image);
    effect.ProcessAudio(1, &frame);
    EXPECT_FALSE(effect.HasVideoKernels());
    // One message from each of the three calls above, the query included.
    EXPECT_EQ(3u, log.Count("Must call Init() first."));
  }
  EXPECT_TRUE(effect.Init(Json::Value()));
  EXPECT_TRUE(effect.Init(Json::Value()));  // a second Init reads nothing
  EXPECT_EQ(1, effect.parses);
  // Unlike the second Init, this parses again.
  effect.SetProperties(Json::Value());
  EXPECT_EQ(2, effect.parses);
  effect.ProcessVideo(2, &image);  // not enabled
  EXPECT_TRUE(effect.runs.empty());
  effect.SetEnabled(true);
  effect.ProcessVideo(3, &image);
  effect.ProcessAudio(4, &frame);  // no audio kernel
  EXPECT_EQ((std::vector<std::string>{"v:3"}), effect.runs);
  effect.SetEnabled(false);
  effect.ProcessVideo(5, &image);
  EXPECT_EQ(1u, effect.runs.size());
}

TEST(EffectTest, HooksCountEveryKernelAndKindsAreAnsweredAfterInit) {
  struct Case {
    // The hook index counts kernels of both kinds: with {true, false} the video kernel is
    // announced as k1@1 although it is the first video kernel.
    std::vector<bool> audio;  // per kernel
    bool has_audio, has_video;
    std::vector<std::string> video_hooks, audio_hooks;
  };
  const Case cases[] = {
      {{false, false, true}, true, true, {"k0@0", "k1@1"}, {"k2@2"}},
      {{true, false}, true, true, {"k1@1"}, {"k0@0"}},
      {{false}, false, true, {"k0@0"}, {}},
      {{}, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    RecordingEffect effect;
    for (size_t i = 0; i < c.audio.size(); ++i) effect.Add("k" + std::to_string(i), c.audio[i]);
    effect.Init(Json::Value());
    effect.SetEnabled(true);
    EXPECT_EQ(c.has_audio, effect.HasAudioKernels());
    EXPECT_EQ(c.has_video, effect.HasVideoKernels());
    EffectImage image;
    ASSERT_TRUE(image.Create(1, 1));
    effect.ProcessVideo(0, &image);
    EXPECT_EQ(c.video_hooks, effect.hooks);
    // Both kinds of hook write to this one list, so it is emptied before the audio run.
    effect.hooks.clear();
    AudioFrame frame;
    effect.ProcessAudio(0, &frame);
    EXPECT_EQ(c.audio_hooks, effect.hooks);
  }
}

TEST(EffectTest, KernelsLeftAtDestructionAreWarnedOf) {
  struct Case {
    bool delete_kernels;
    size_t warnings;
  };
  for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
    EffectLogCapture log;
    {
      // The inner scope destroys the effect while the log is still capturing.
      RecordingEffect effect(nullptr, c.delete_kernels);
      effect.Add("k", false);
    }
    EXPECT_EQ(c.warnings, log.Count("DeleteKernels() has not been called. Will leak memory."));
  }
}

TEST(EffectTest, ResourcesGoThroughTheManagerAndNotificationsCarryTheHandle) {
  Json::Value command;
  command["key"] = "logo";
  std::string key;
  {
    // An effect built without a manager refuses the load and logs the reason.
    RecordingEffect effect;
    EffectLogCapture log;
    EXPECT_FALSE(effect.LoadResource(command, &key));
    EXPECT_TRUE(log.Contains("No resource manager set!"));
  }
  FakeResourceManager manager;
  RecordingEffect effect(&manager);
  EXPECT_TRUE(effect.LoadResource(command, &key));
  EXPECT_EQ("logo", key);
  ASSERT_EQ(1u, manager.commands.size());
  manager.SignalResult("logo", true);
  // This effect never loaded tune, yet the result still arrives: results are not filtered by key.
  manager.SignalResult("tune", false);
  EXPECT_EQ((std::vector<std::string>{"logo+", "tune-"}), effect.resources);

  effect.set_handle("h7");
  std::vector<Json::Value> sent;
  struct Listener : sig::has_slots<> {
    std::vector<Json::Value>* sent;
    void On(const Json::Value& v) { sent->push_back(v); }
  } listener;
  listener.sent = &sent;
  effect.SignalNotification.connect(&listener, &Listener::On);
  effect.SendNotification("status", "frozen");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("h7", sent[0]["effect_handle"].asString());
  EXPECT_EQ("frozen", sent[0]["status"].asString());
  // The message holds the handle and the given pair, nothing more.
  EXPECT_EQ(2u, sent[0].size());
}

}  // namespace
}  // namespace vesk_effects
