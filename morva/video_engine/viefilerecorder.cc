/*
 * Keeps the state of a recording under a lock and clears it on a stop, while frames handed in are
 * dropped. StopRecording is the central step, and the destructor runs it too.
 */
#include "morva/video_engine/viefilerecorder.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voe_file.h"

namespace morva {

// The channel id serves as the id of this object's trace lines.
ViEFileRecorder::ViEFileRecorder(int channelId)
    : recorderCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      instanceId_(channelId) {}

ViEFileRecorder::~ViEFileRecorder() { StopRecording(); }

void ViEFileRecorder::RecordVideoFrame(const VideoFrame& /*videoFrame*/) {
  CriticalSectionScoped cs(recorderCritsect_.get());
  // No recording can be started, so there is nothing to hand the frame to.
}

void ViEFileRecorder::SetFrameDelay(int frameDelay) {
  CriticalSectionScoped cs(recorderCritsect_.get());
  frameDelay_ = frameDelay;
}

int ViEFileRecorder::StopRecording() {
  if (audioSource_ != kNoAudio && voeFileInterface_ != nullptr) {
    const int stopped = audioSource_ == kMicrophone
                            ? voeFileInterface_->StopRecordingMicrophone()
                            : voeFileInterface_->StopRecordingPlayout(audioChannel_);
    // A failed audio stop is only traced: the state is cleared all the same and the result stays
    // 0.
    if (stopped != 0)
      Trace::Add(kTraceError, kTraceVideo, instanceId_,
                 "ViEFileRecorder::StopRecording() failed to stop recording "
                 "audio");
  }
  CriticalSectionScoped cs(recorderCritsect_.get());
  // With the source cleared, a later stop, such as the destructor's, leaves the voice engine
  // alone.
  audioSource_ = kNoAudio;
  audioChannel_ = -1;
  isOutStreamStarted_ = false;
  isAudioRecording_ = false;
  return 0;
}

bool ViEFileRecorder::RecordingStarted() const {
  CriticalSectionScoped cs(recorderCritsect_.get());
  return isOutStreamStarted_;
}

}  // namespace morva
