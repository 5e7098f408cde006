/*
 * Turns one frame into a PNG notification on request. The effect's only kernel raises a signal per
 * frame, and OnFrame() answers it, doing nothing unless requested_ is set.
 */
#include "vesk/effects/snapshoteffect.h"

#include <memory>
#include <string>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/resource.h"

namespace vesk_effects {

std::string FrameSignalKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "onvideoframe";
}

void FrameSignalKernel::ProcessVideo(uint32_t frame_count, EffectImage* image) {
  SignalFrame(frame_count, image);
}

SnapshotEffect::SnapshotEffect() : Effect(nullptr) {
  auto kernel = std::make_unique<FrameSignalKernel>();
  // Connected before the move below, which leaves |kernel| empty.
  kernel->SignalFrame.connect(this, &SnapshotEffect::OnFrame);
  AddKernel(std::move(kernel));
}

SnapshotEffect::~SnapshotEffect() { DeleteKernels(); }

void SnapshotEffect::ParseProperties(const Json::Value& properties) {
  vesk_base::GetBoolFromJsonObject(properties, "get_snapshot", &requested_);
}

void SnapshotEffect::OnFrame(uint32_t, EffectImage* image) {
  if (image == nullptr) {
    LOG(LS_ERROR) << "Image should not be NULL!";
    return;
  }
  if (!requested_) return;
  // Cleared before encoding, so a failed encode drops the request instead of trying again on every
  // following frame.
  requested_ = false;
  std::string png;
  if (!EncodePng(image, &png)) {
    LOG(LS_ERROR) << "Error encoding PNG, could not send snapshot.";
    return;
  }
  Json::Value snapshot(Json::objectValue);
  snapshot["data_uri"] = ImageToPngDataUri(png);
  SendNotification("snapshot", snapshot);
}

}  // namespace vesk_effects
