// Keeps channels from being deleted while it lives: either the one channel
// of an id, or every channel of the engine at the moment it was made, walked
// in ascending id order. Never destroy a channel while holding one.
#ifndef MORVA_VOICE_ENGINE_SCOPED_CHANNEL_H_
#define MORVA_VOICE_ENGINE_SCOPED_CHANNEL_H_

#include <cstdint>

#include "morva/system/mapwrapper.h"

namespace morva {
namespace voe {

class Channel;
class ChannelManager;

class ScopedChannel {
 public:
  // Every channel.
  explicit ScopedChannel(ChannelManager& channel_manager);
  // The channel |channel_id|, or none.
  ScopedChannel(ChannelManager& channel_manager, int32_t channel_id);
  ~ScopedChannel();

  ScopedChannel(const ScopedChannel&) = delete;
  ScopedChannel& operator=(const ScopedChannel&) = delete;

  Channel* GetChannel() const { return channel_; }
  // The walk of the all-channels form; null at the end.
  Channel* GetFirstChannel(void*& iterator) const;
  Channel* GetNextChannel(void*& iterator) const;

 private:
  ChannelManager& channel_manager_;
  Channel* channel_ = nullptr;
  MapWrapper channels_;
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_SCOPED_CHANNEL_H_
