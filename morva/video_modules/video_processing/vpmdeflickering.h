// Detects mains-frequency flicker from the beat of the frame means and
// flattens it: the luminance is mapped so that its quantiles follow their
// maxima over the last half second.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMDEFLICKERING_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMDEFLICKERING_H_

#include <cstdint>

#include "morva/video_modules/video_processing/videoprocessingmodule.h"

namespace morva {

class VPMDeflickering {
 public:
  static constexpr int kMeanBufferLength = 32;
  static constexpr int kFrameHistorySize = 15;
  static constexpr int kNumQuants = 14;

  VPMDeflickering();
  void ChangeUniqueId(int32_t id) { id_ = id; }
  void Reset();
  // 0 (the frame deflickered or left alone), or -1 for no frame, a width
  // of 0, a height below 2, invalid stats or too many sampled pixels.
  int32_t ProcessFrame(uint8_t* frame, uint32_t width, uint32_t height,
                       uint32_t timestamp, FrameStats* stats);

  // The frame rate seen (Q4) and the frames of means in use, for tests.
  int32_t FrameRateQ4() const { return frameRate_; }
  int32_t MeanBufferLength() const { return meanBufferLength_; }

 private:
  // Buffers the frame's mean and time stamp and chooses the number of
  // frames to look at; false when there are too many.
  bool PreDetection(uint32_t timestamp, const FrameStats& stats);
  // 1: flicker, 0: none, 2: no decision.
  int DetectFlicker() const;
  // The frame rate (Q4) over the newest |frames| time stamps.
  int32_t FrameRateOver(int frames) const;

  int32_t id_;
  int32_t meanBufferLength_;
  int32_t meanBuffer_[kMeanBufferLength];  // Q4, newest first
  uint32_t timestampBuffer_[kMeanBufferLength];  // 0: empty
  int32_t frameRate_;  // Q4
  uint8_t quantHist_[kFrameHistorySize][kNumQuants];
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMDEFLICKERING_H_
