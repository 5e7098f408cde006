// "overlay": draws an image resource over every frame at a placement that
// may follow a face. A face location, the face's rotation or face-relative
// scaling switch the face detector on; with a "timeout" a face-scaled
// overlay disappears that long after the face was last seen.
#ifndef VESK_EFFECTS_OVERLAYEFFECT_H_
#define VESK_EFFECTS_OVERLAYEFFECT_H_

#include <cstdint>
#include <string>

#include "vesk/effects/effect.h"
#include "vesk/effects/facedetectorkernel.h"
#include "vesk/effects/placement.h"

namespace vesk_effects {

class ResourceManager;

// Composites the named image resource at the placement; a missing resource
// or one that is no image is logged once until the next drawing.
class OverlayKernel : public Kernel {
 public:
  // The name and the placement are the effect's.
  OverlayKernel(ResourceManager* manager, const std::string* resource_name, Placement* placement);
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  bool render_overlay = true;

 private:
  ResourceManager* const manager_;
  const std::string* const resource_name_;
  Placement* const placement_;
  bool may_log_ = true;
};

class OverlayEffect : public Effect {
 public:
  // Neither is owned; the detector is shared with the other face effects.
  OverlayEffect(ResourceManager* manager, FaceDetector* detector);
  ~OverlayEffect() override;

  // Enabling a disabled overlay puts it at its target at once.
  void SetEnabled(bool enabled) override;

  const std::string& resource_name() const { return resource_name_; }
  const Placement& placement() const { return placement_; }
  int timeout() const { return timeout_; }
  const FaceDetectorKernel& detector_kernel() const { return *detector_kernel_; }
  const OverlayKernel& overlay_kernel() const { return *overlay_kernel_; }
  // The millisecond clock that times the face's absence (the base clock
  // unless a test sets another).
  void set_clock(uint32_t (*clock)()) { clock_ = clock; }

 protected:
  // "resource", the placement's members and "timeout" (ms; negative: none).
  void ParseProperties(const Json::Value& properties) override;
  // Before the overlay kernel: the placement moves and the drawing is
  // decided.
  void OnVideoKernel(Kernel* kernel, int index) override;

 private:
  std::string resource_name_;
  Placement placement_;
  int timeout_ = -1;
  // The base clock when the face was last seen, once it was.
  bool face_seen_ = false;
  uint32_t face_last_seen_ = 0;
  FaceDetector* const detector_;
  FaceDetectorKernel* detector_kernel_;
  OverlayKernel* overlay_kernel_;
  int overlay_index_;
  uint32_t (*clock_)();
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_OVERLAYEFFECT_H_
