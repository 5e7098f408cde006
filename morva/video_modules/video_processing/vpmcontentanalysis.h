// Per-frame content metrics for the quality mode: the motion between this
// frame and the last, and the spatial prediction errors (full, horizontal,
// vertical) of the luminance, over the frame less an 8-pixel border.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMCONTENTANALYSIS_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMCONTENTANALYSIS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/video_modules/video_coding/videocontentmetrics.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// The sums the metrics are made of, over the rows and columns analysed.
struct VpmSpatialSums {
  uint64_t full = 0;
  uint64_t horizontal = 0;
  uint64_t vertical = 0;
  uint64_t luma = 0;
};

struct VpmTemporalSums {
  uint64_t difference = 0;
  uint64_t luma = 0;
  uint64_t squares = 0;
  uint64_t count = 0;
};

// The analysed area of a |width| x |height| luminance plane.
struct VpmAnalysisArea {
  const uint8_t* current;
  const uint8_t* previous;  // for the temporal sums
  uint32_t width;           // the row stride
  uint32_t height;
  uint32_t rowSkip;
};

VpmSpatialSums VpmSpatialSumsC(const VpmAnalysisArea& area);
VpmTemporalSums VpmTemporalSumsC(const VpmAnalysisArea& area);
VpmSpatialSums VpmSpatialSumsSSE2(const VpmAnalysisArea& area);
VpmTemporalSums VpmTemporalSumsSSE2(const VpmAnalysisArea& area);

class VPMContentAnalysis {
 public:
  // |runtimeCpuDetection|: the SIMD sums when the processor has them.
  explicit VPMContentAnalysis(bool runtimeCpuDetection);
  ~VPMContentAnalysis();

  // The metrics of |frame|, or null for no frame, a side of 32 pixels or
  // less, or a frame short of its luminance plane.
  VideoContentMetrics* ComputeContentMetrics(const VideoFrame* frame);
  // Forgets the previous frame: the next is a first frame.
  void Release();
  // Whether the SIMD sums are in use.
  bool UsesSimd() const { return spatial_ == VpmSpatialSumsSSE2; }
  uint32_t RowSkip() const { return rowSkip_; }

 private:
  // 0, or -3 for a size too small.
  int32_t Initialize(uint32_t width, uint32_t height);

  VpmSpatialSums (*spatial_)(const VpmAnalysisArea&);
  VpmTemporalSums (*temporal_)(const VpmAnalysisArea&);
  std::vector<uint8_t> previous_;
  uint32_t width_;
  uint32_t height_;
  uint32_t rowSkip_;
  float motionMagnitude_;
  float spatialPredErr_;
  float spatialPredErrH_;
  float spatialPredErrV_;
  bool firstFrame_;
  bool initialized_;
  std::unique_ptr<VideoContentMetrics> metrics_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMCONTENTANALYSIS_H_
