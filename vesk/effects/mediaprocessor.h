// The media processor that a call feeds with the page's effect commands.
//
// This is the least processor a call needs: it checks the shape of a batch
// of commands and accepts it, but applies no effect and reports nothing;
// the mute states are kept for the effects that will read them.
#ifndef VESK_EFFECTS_MEDIAPROCESSOR_H_
#define VESK_EFFECTS_MEDIAPROCESSOR_H_

#include <json/json.h>

#include "vesk/base/signals.h"

namespace phone {
class ChannelManager;
}  // namespace phone

namespace vesk_effects {

class EffectFactory;

class MediaProcessor {
 public:
  // Neither is owned; either may be null.
  MediaProcessor(EffectFactory* factory,
                 phone::ChannelManager* channel_manager);
  virtual ~MediaProcessor();
  MediaProcessor(const MediaProcessor&) = delete;
  MediaProcessor& operator=(const MediaProcessor&) = delete;

  // |commands| is one command object or an array of them. False (with a
  // warning) when it is neither; a command without a string "action" is
  // logged and skipped. Runs on the caller's thread.
  virtual bool BatchCommands(const Json::Value& commands);

  void SetCameraMuted(bool muted);
  void SetMicMuted(bool muted);
  bool camera_muted() const { return camera_muted_; }
  bool mic_muted() const { return mic_muted_; }
  EffectFactory* factory() const { return factory_; }
  phone::ChannelManager* channel_manager() const {
    return channel_manager_;
  }

  // Reports to the page, e.g. {"effect_handle": h, "status": "initialized"}.
  sig::signal1<const Json::Value&> SignalNotification;

 private:
  EffectFactory* factory_;
  phone::ChannelManager* channel_manager_;
  bool camera_muted_ = false;
  bool mic_muted_ = false;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_MEDIAPROCESSOR_H_
