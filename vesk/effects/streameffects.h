// The effects of one stream of the media processor, in run order.
#ifndef VESK_EFFECTS_STREAMEFFECTS_H_
#define VESK_EFFECTS_STREAMEFFECTS_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace vesk_effects {

class Effect;

struct StreamEffects {
  enum Type { kUnregistered = 0, kVideo = 1, kVoice = 2 };

  Type type = kUnregistered;
  // Registered with the channel manager as this stream's processor.
  bool registered = false;
  // Counts the frames processed on the stream.
  uint32_t frame_counter = 0;
  // Effect handles in run order; each is a key of |effects|.
  std::list<std::string> order;
  // Not owned: the processor's factory destroys an effect once no stream
  // maps its handle.
  std::map<std::string, Effect*> effects;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_STREAMEFFECTS_H_
