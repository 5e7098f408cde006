// The voice channels of one engine, made by Channel::CreateChannel under the
// ids 0..31 and reached through ScopedChannel accessors.
#ifndef MORVA_VOICE_ENGINE_CHANNEL_MANAGER_H_
#define MORVA_VOICE_ENGINE_CHANNEL_MANAGER_H_

#include <cstdint>

#include "morva/voice_engine/channel_manager_base.h"

namespace morva {
namespace voe {

class Channel;
class ScopedChannel;

class ChannelManager : private ChannelManagerBase {
 public:
  explicit ChannelManager(int32_t instance_id);
  ~ChannelManager() override;

  // A new channel under the lowest free id; false when all 32 are taken or
  // the channel cannot be made.
  bool CreateChannel(int32_t& channel_id);
  // 0 after the channel was removed (once no accessor holds a channel) and
  // deleted; -1 for an unknown id. Never call it while holding an accessor.
  int32_t DestroyChannel(int32_t channel_id);
  // For the engine's destruction.
  void DestroyAllChannels();

  int32_t NumOfChannels() const { return NumOfItems(); }
  int32_t MaxNumOfChannels() const { return MaxNumOfItems(); }
  void GetChannelIds(int32_t* channel_ids, int32_t& num_of_channel_ids) const {
    GetItemIds(channel_ids, num_of_channel_ids);
  }

 private:
  friend class ScopedChannel;

  void* NewItem(int32_t item_id) override;
  void DeleteItem(void* item) override;

  const int32_t instance_id_;
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_CHANNEL_MANAGER_H_
