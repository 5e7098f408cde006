#include "morva/video_engine/viefilerecorder.h"

#include "morva/system/trace.h"

namespace morva {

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
  CriticalSectionScoped cs(recorderCritsect_.get());
  if (isOutStreamStarted_ || isAudioRecording_ || audioSource_ != kNoAudio)
    Trace::Add(kTraceStateInfo, kTraceVideo, instanceId_,
               "ViEFileRecorder::StopRecording() audio channel %d",
               audioChannel_);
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
