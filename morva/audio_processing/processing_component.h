// Common base of the processing components: the core instances they drive,
// their enabling, initialisation and configuration.
#ifndef MORVA_AUDIO_PROCESSING_PROCESSING_COMPONENT_H_
#define MORVA_AUDIO_PROCESSING_PROCESSING_COMPONENT_H_

#include <vector>

namespace morva {

class AudioProcessingImpl;

class ProcessingComponent {
 public:
  explicit ProcessingComponent(AudioProcessingImpl* apm);
  // Frees the handle array, not the instances (Destroy does).
  virtual ~ProcessingComponent();

  // Creates missing instances, initialises all of them and configures them;
  // 0 at once while disabled.
  virtual int Initialize();
  // Destroys the instances from the last to the first.
  virtual int Destroy();
  // Configures the instances; 0 while not initialised.
  virtual int Configure();

  // Switching on a disabled component initialises it; a failure leaves it
  // disabled and is returned.
  int EnableComponent(bool enable);
  bool is_component_enabled() const { return enabled_; }
  // Core instances in use, and instance |index| of them.
  int num_handles() const { return num_handles_; }
  void* core(int index) const { return handles_[index]; }

 protected:
  void* handle(int index) const { return handles_[index]; }

  // The module, for rates, channel counts, the delay and the lock.
  AudioProcessingImpl* const apm_;

 private:
  virtual void* CreateHandle() const = 0;
  virtual int InitializeHandle(void* handle) const = 0;
  virtual int ConfigureHandle(void* handle) const = 0;
  virtual int DestroyHandle(void* handle) const = 0;
  virtual int num_handles_required() const = 0;
  virtual int GetHandleError(void* handle) const = 0;

  std::vector<void*> handles_;
  bool initialized_ = false;
  bool enabled_ = false;
  int num_handles_ = 0;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_PROCESSING_COMPONENT_H_
