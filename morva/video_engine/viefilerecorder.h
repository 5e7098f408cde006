// The recorder that every encoder and channel passes its frames through.
// Nothing starts a recording here, so frames pass without effect.
#ifndef MORVA_VIDEO_ENGINE_VIEFILERECORDER_H_
#define MORVA_VIDEO_ENGINE_VIEFILERECORDER_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class VideoFrame;
class VoEFile;

class ViEFileRecorder {
 public:
  explicit ViEFileRecorder(int channelId);
  ~ViEFileRecorder();

  // Hands the frame on while a video recording runs; otherwise nothing.
  void RecordVideoFrame(const VideoFrame& videoFrame);
  void SetFrameDelay(int frameDelay);
  // Stops any recording; 0.
  int StopRecording();

  bool RecordingStarted() const;

 private:
  enum AudioSource { kNoAudio = 0, kMicrophone = 1, kPlayout = 2 };

  std::unique_ptr<CriticalSectionWrapper> recorderCritsect_;
  bool isOutStreamStarted_ = false;
  bool isAudioRecording_ = false;
  int instanceId_;
  int frameDelay_ = 0;
  int audioChannel_ = -1;
  AudioSource audioSource_ = kNoAudio;
  // The voice engine's file interface that records the audio source.
  VoEFile* voeFileInterface_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEFILERECORDER_H_
