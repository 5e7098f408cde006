// Settings of the mobile echo control component and its per-frame calls.
#ifndef MORVA_AUDIO_PROCESSING_ECHO_CONTROL_MOBILE_IMPL_H_
#define MORVA_AUDIO_PROCESSING_ECHO_CONTROL_MOBILE_IMPL_H_

#include <cstdint>
#include <memory>

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

class AudioBuffer;

// Holds the settings outside the core handles, so they can be applied again whenever handles are
// initialized or configured. ProcessRenderAudio supplies the far-end signal that
// ProcessCaptureAudio cancels.
class EchoControlMobileImpl : public EchoControlMobile, public ProcessingComponent {
 public:
  explicit EchoControlMobileImpl(AudioProcessingImpl* apm);
  ~EchoControlMobileImpl() override;

  int ProcessRenderAudio(const AudioBuffer* audio);
  int ProcessCaptureAudio(AudioBuffer* audio);

  // EchoControlMobile
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }
  int set_routing_mode(RoutingMode mode) override;
  RoutingMode routing_mode() const override { return routing_mode_; }
  int enable_comfort_noise(bool enable) override;
  bool is_comfort_noise_enabled() const override { return comfort_noise_enabled_; }
  // The size must equal kEchoPathSizeBytes exactly; a shorter or longer buffer is refused, not
  // padded or cut.
  int SetEchoPath(const void* echo_path, int size_bytes) override;
  int GetEchoPath(void* echo_path, int size_bytes) const override;

  // ProcessingComponent
  int Initialize() override;

  // The module code of a core error code.
  static int MapCoreError(int32_t code);

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  // Cast to the core's echoMode in ConfigureHandle, so the enum values must be the ones the core
  // expects.
  RoutingMode routing_mode_ = kSpeakerphone;
  bool comfort_noise_enabled_ = true;
  // Stays null until SetEchoPath first succeeds in its checks; after that the same block is
  // overwritten, and a null pointer means that no path is loaded.
  std::unique_ptr<unsigned char[]> external_echo_path_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_ECHO_CONTROL_MOBILE_IMPL_H_
