/*
 * Ties the untyped registry of the base class to Channel: the base picks ids, locks and stores
 * pointers, and calls back here to make and delete the objects.
 */
#include "morva/voice_engine/channel_manager.h"

#include "morva/voice_engine/channel.h"

namespace morva {
namespace voe {

ChannelManager::ChannelManager(int32_t instance_id) : instance_id_(instance_id) {}

// The items must go here, because DeleteItem can no longer be reached once the base destructor
// runs.
ChannelManager::~ChannelManager() { DestroyAllItems(); }

bool ChannelManager::CreateChannel(int32_t& channel_id) { return CreateItem(channel_id); }

int32_t ChannelManager::DestroyChannel(int32_t channel_id) {
  Channel* channel = static_cast<Channel*>(RemoveItem(channel_id));
  if (channel == nullptr) return -1;
  // RemoveItem has released both locks by now, so the channel's destructor does not hold up other
  // lookups.
  delete channel;
  return 0;
}

void ChannelManager::DestroyAllChannels() { DestroyAllItems(); }

void* ChannelManager::NewItem(int32_t item_id) {
  Channel* channel = nullptr;
  if (Channel::CreateChannel(channel, item_id, instance_id_) == -1) return nullptr;
  return channel;
}

void ChannelManager::DeleteItem(void* item) { delete static_cast<Channel*>(item); }

}  // namespace voe
}  // namespace morva
