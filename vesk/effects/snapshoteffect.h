// "snapshot": on "get_snapshot" the next frame through the effect goes to
// the page as a PNG data URI ("snapshot": {"data_uri": ...}); requests
// before that frame give one picture.
#ifndef VESK_EFFECTS_SNAPSHOTEFFECT_H_
#define VESK_EFFECTS_SNAPSHOTEFFECT_H_

#include "vesk/base/signals.h"
#include "vesk/effects/effect.h"

namespace vesk_effects {

// Tells its signal of every frame.
class FrameSignalKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  sig::signal2<uint32_t, EffectImage*> SignalFrame;
};

class SnapshotEffect : public Effect {
 public:
  SnapshotEffect();
  ~SnapshotEffect() override;

  bool snapshot_requested() const { return requested_; }

 protected:
  // "get_snapshot" sets the request.
  void ParseProperties(const Json::Value& properties) override;

 private:
  void OnFrame(uint32_t frame_count, EffectImage* image);

  bool requested_ = false;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_SNAPSHOTEFFECT_H_
