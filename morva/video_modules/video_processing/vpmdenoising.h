// Temporal denoising of the luminance: each pixel of a still area takes its
// running mean.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMDENOISING_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMDENOISING_H_

#include <cstdint>
#include <vector>

namespace morva {

class VPMDenoising {
 public:
  VPMDenoising();
  void ChangeUniqueId(int32_t id) { id_ = id; }
  void Reset();
  // The number of pixels replaced, or -1 for no frame or a zero size.
  int32_t ProcessFrame(uint8_t* frame, uint32_t width, uint32_t height);

 private:
  int32_t id_;
  // Per pixel, Q8: the running mean and mean square.
  std::vector<uint32_t> moment1_;
  std::vector<uint32_t> moment2_;
  uint64_t frameSize_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMDENOISING_H_
