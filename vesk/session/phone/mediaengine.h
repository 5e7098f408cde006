// What the channel manager and the channels ask of a media engine: the voice
// and video media channels, sound clips, devices, the camera capturer and the
// engines' settings. The voice channel reads the microphone level through it.

#ifndef VESK_SESSION_PHONE_MEDIAENGINE_H_
#define VESK_SESSION_PHONE_MEDIAENGINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

class VideoMediaChannel;
class VideoRenderer;
class VoiceMediaChannel;

// A media device: the name the user sees and the id the engines need.
struct Device {
  Device() = default;
  Device(const std::string& name, const std::string& id) : name(name), id(id) {}
  std::string name;
  std::string id;
};

// A clip the engine plays on the speaker.
class SoundclipMedia {
 public:
  enum SoundclipFlags { SF_LOOP = 1 };
  virtual ~SoundclipMedia() = default;
  virtual bool PlaySound(const char* buf, int len, int flags) = 0;
};

// Processors of decoded or captured media, registered per SSRC.
class VideoProcessor;
class VoiceProcessor;
enum MediaProcessorDirection { MPD_RX = 1, MPD_TX = 2, MPD_RX_AND_TX = 3 };

class MediaEngineInterface {
 public:
  virtual ~MediaEngineInterface() = default;

  virtual bool Init() = 0;
  virtual void Terminate() = 0;
  // MediaCapabilities bits.
  virtual int GetCapabilities() = 0;
  virtual VoiceMediaChannel* CreateChannel() = 0;
  virtual VideoMediaChannel* CreateVideoChannel(VoiceMediaChannel* voice) = 0;
  virtual SoundclipMedia* CreateSoundclip() = 0;
  virtual bool SetAudioOptions(int options) = 0;
  virtual bool SetVideoOptions(int options) = 0;
  virtual bool SetAudioDelayOffset(int offset) = 0;
  virtual bool SetDefaultVideoEncoderConfig(const VideoEncoderConfig& config) = 0;
  virtual bool SetSoundDevices(const Device* in, const Device* out) = 0;
  // False refuses the capturer; the caller keeps (and deletes) it.
  virtual bool SetVideoCapturer(VideoCapturer* capturer) = 0;
  virtual VideoCapturer* GetVideoCapturer() const = 0;
  virtual bool GetOutputVolume(int* level) = 0;
  // 0..255.
  virtual bool SetOutputVolume(int level) = 0;
  // The microphone level the audio monitor reports.
  virtual int GetInputLevel() = 0;
  virtual bool SetLocalMonitor(bool enable) = 0;
  virtual bool SetLocalRenderer(VideoRenderer* renderer) = 0;
  virtual CaptureResult SetVideoCapture(bool capture) = 0;
  virtual const std::vector<AudioCodec>& audio_codecs() = 0;
  virtual const std::vector<VideoCodec>& video_codecs() = 0;
  virtual void SetVoiceLogging(int min_sev, const char* filter) = 0;
  virtual void SetVideoLogging(int min_sev, const char* filter) = 0;
  virtual bool RegisterVideoProcessor(uint32_t ssrc,
                                      VideoProcessor* processor) = 0;
  virtual bool UnregisterVideoProcessor(uint32_t ssrc,
                                        VideoProcessor* processor) = 0;
  virtual bool RegisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                      MediaProcessorDirection direction) = 0;
  virtual bool UnregisterVoiceProcessor(uint32_t ssrc,
                                        VoiceProcessor* processor,
                                        MediaProcessorDirection direction) = 0;

  // The outcome of a pending camera start or stop, on any thread.
  sig::signal1<CaptureResult> SignalVideoCaptureResult;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIAENGINE_H_
