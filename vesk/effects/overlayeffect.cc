/*
 * Draws an image over video frames with two kernels, the face detector's first and the overlay's
 * second. Before the overlay kernel runs, OnVideoKernel moves the placement and decides whether to
 * draw; the kernel then composites the image with the transform computed from that placement. The
 * kernel reads the resource name and the placement through pointers into the effect, so new
 * properties need not be passed on to it.
 */
#include "vesk/effects/overlayeffect.h"

#include <memory>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/facedetector.h"
#include "vesk/effects/resourcelock.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {

OverlayKernel::OverlayKernel(ResourceManager* manager, const std::string* resource_name,
                             Placement* placement)
    : manager_(manager), resource_name_(resource_name), placement_(placement) {}

std::string OverlayKernel::GetName() const { return std::string(kKernelIdPrefix) + "overlay"; }

void OverlayKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (!render_overlay) return;
  ResourceLock lock;
  if (!GetResourceOfKind(manager_, *resource_name_, Resource::kImage, "Resource is not an image: ",
                         &may_log_, &lock)) {
    return;
  }
  ImageResource* resource = lock.image();
  // An image resource may still be without its image; nothing is drawn then, and may_log_ stays as
  // it is.
  if (resource->image() == nullptr) return;
  may_log_ = true;
  EffectImage* overlay = resource->image();
  // Computed anew for each drawing, since it depends on the sizes of both the overlay and the
  // frame.
  const PlacementTransform transform = placement_->ComputeTransform(
      overlay->width(), overlay->height(), image->width(), image->height());
  EffectImage::CompositeAOverB(overlay, image, &transform);
}

OverlayEffect::OverlayEffect(ResourceManager* manager, FaceDetector* detector)
    : Effect(manager), detector_(detector), clock_(&vesk_base::Time) {
  placement_.set_face_detector(detector);
  placement_.SetTargetPoint(0, 0);
  placement_.SetLocation(Placement::kLocationStatic);
  placement_.SetAffinity(0.6f);
  auto detector_kernel = std::make_unique<FaceDetectorKernel>(detector);
  detector_kernel->active = false;
  detector_kernel_ = detector_kernel.get();
  AddKernel(std::move(detector_kernel));
  auto overlay_kernel = std::make_unique<OverlayKernel>(manager, &resource_name_, &placement_);
  overlay_kernel_ = overlay_kernel.get();
  // The index lets OnVideoKernel tell the two kernels apart.
  overlay_index_ = AddKernel(std::move(overlay_kernel));
}

// The overlay kernel points to resource_name_ and placement_, which are destroyed before the base
// class, so the kernels go while both still exist.
OverlayEffect::~OverlayEffect() { DeleteKernels(); }

void OverlayEffect::SetEnabled(bool enabled) {
  // Only the change from off to on resets the placement; enabling twice does not make a moving
  // overlay jump.
  if (enabled && !this->enabled()) {
    vesk_base::CritScope lock(video_lock());
    placement_.set_reset(true);
  }
  Effect::SetEnabled(enabled);
}

void OverlayEffect::ParseProperties(const Json::Value& properties) {
  ReadResourceReference(properties, &resource_name_);
  placement_.Parse(properties);
  // Decided from the placement's whole state and not from the members just sent, so a message with
  // only a "timeout" leaves the detector as it was.
  detector_kernel_->active = placement_.IsFaceLocation() || placement_.use_face_rotation() ||
                             placement_.scale_mode() == Placement::kScaleFace;
  int timeout = 0;
  if (vesk_base::GetIntFromJsonObject(properties, "timeout", &timeout)) {
    timeout_ = timeout < 0 ? -1 : timeout;
  }
}

void OverlayEffect::OnVideoKernel(Kernel*, int index) {
  if (index != overlay_index_) return;
  placement_.Update();
  bool render = true;
  if (timeout_ >= 0) {
    const uint32_t now = clock_();
    if (detector_ != nullptr && detector_->HasAllFeatures()) {
      face_seen_ = true;
      face_last_seen_ = now;
    } else if (placement_.scale_mode() == Placement::kScaleFace) {
      // Hidden until a face was seen at all.
      render = face_seen_ && vesk_base::TimeDiff(now, face_last_seen_) < timeout_;
    }
  }
  overlay_kernel_->render_overlay = render;
  LOG(LS_VERBOSE) << "render_overlay: " << render;
}

}  // namespace vesk_effects
