// A page-controlled media effect: a named unit with an ordered list of
// kernels that do the work on audio frames or video images.
//
// Property changes come from the main thread and hold both locks (video,
// then audio); audio kernels run on the voice engine's thread under the audio
// lock and video kernels on the media processor's worker under the video
// lock, so no kernel runs while the settings change. The enabled flag is read
// without a lock.
#ifndef VESK_EFFECTS_EFFECT_H_
#define VESK_EFFECTS_EFFECT_H_

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/base/signals.h"
#include "vesk/effects/kernel.h"

namespace vesk_effects {

class EffectImage;
class ResourceManager;

class Effect : public sig::has_slots<> {
 public:
  // |resource_manager| (not owned) may be null; with one, its results reach
  // OnResourceChanged.
  explicit Effect(ResourceManager* resource_manager);
  ~Effect() override;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Reads the properties once; later calls do nothing. Always true.
  virtual bool Init(const Json::Value& properties);
  virtual void SetEnabled(bool enabled);
  // The page's "enable", "disable" and "modify" properties.
  void SetProperties(const Json::Value& properties);

  // Each kernel of that kind in order, when initialised and enabled.
  void ProcessAudio(uint32_t frame_count, AudioFrame* frame);
  void ProcessVideo(uint32_t frame_count, EffectImage* image);
  // False (with an error) before Init.
  bool HasAudioKernels();
  bool HasVideoKernels();

  // Slot of the resource manager's results.
  virtual void OnResourceChanged(const std::string& key, bool success);

  bool initialized() const { return initialized_; }
  bool enabled() const { return enabled_; }
  const std::string& id() const { return id_; }
  void set_id(const std::string& id) { id_ = id; }
  const std::string& handle() const { return handle_; }
  void set_handle(const std::string& handle) { handle_ = handle; }
  size_t kernel_count() const { return kernels_.size(); }
  const Kernel* kernel_at(size_t index) const { return kernels_[index].get(); }

  // {"effect_handle": handle, key: value} for the page.
  sig::signal1<const Json::Value&> SignalNotification;

 protected:
  // Reads the effect's settings; members that are absent or mistyped leave
  // their setting unchanged. Runs under both locks.
  virtual void ParseProperties(const Json::Value& properties);
  // Hooks before each kernel of that kind runs; |index| counts every kernel.
  virtual void OnAudioKernel(Kernel* kernel, int index);
  virtual void OnVideoKernel(Kernel* kernel, int index);

  // Takes ownership; returns the kernel's index.
  int AddKernel(std::unique_ptr<Kernel> kernel);
  // Adds a new kernel of that type and returns it (still owned here).
  template <class KernelType>
  KernelType* MakeKernel() {
    auto kernel = std::make_unique<KernelType>();
    KernelType* made = kernel.get();
    AddKernel(std::move(kernel));
    return made;
  }
  // Every concrete effect's destructor calls this.
  void DeleteKernels();
  // Hands a "load_resource" object to the resource manager.
  bool LoadResource(const Json::Value& command, std::string* key);
  // The resource that the member "resource" of |properties| names: a string
  // is a resource key; an object is a "load_resource" command, loaded
  // through the manager, whose key names the resource. False (|name|
  // unchanged) when the member is absent or names no key.
  bool ReadResourceReference(const Json::Value& properties, std::string* name);
  void SendNotification(const std::string& key, const Json::Value& value);

  ResourceManager* resource_manager() const { return resource_manager_; }
  vesk_base::CriticalSection* video_lock() { return &video_lock_; }
  vesk_base::CriticalSection* audio_lock() { return &audio_lock_; }

 private:
  bool CheckInitialized() const;
  bool HasKernels(bool audio) const;

  ResourceManager* const resource_manager_;
  bool initialized_ = false;
  std::atomic<bool> enabled_{false};
  std::vector<std::unique_ptr<Kernel>> kernels_;
  vesk_base::CriticalSection audio_lock_;
  vesk_base::CriticalSection video_lock_;
  std::string id_;
  std::string handle_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_EFFECT_H_
