/*
 * Takes one channel or the whole set from the channel manager on construction and gives the hold
 * back in the destructor.
 */
#include "morva/voice_engine/scoped_channel.h"

#include "morva/voice_engine/channel_manager.h"

namespace morva {
namespace voe {

ScopedChannel::ScopedChannel(ChannelManager& channel_manager)
    : channel_manager_(channel_manager) {
  channel_manager_.GetItemPointers(&channels_);
}

ScopedChannel::ScopedChannel(ChannelManager& channel_manager, int32_t channel_id)
    : channel_manager_(channel_manager) {
  channel_ = static_cast<Channel*>(channel_manager_.GetItem(channel_id));
}

ScopedChannel::~ScopedChannel() {
  // One release answers the one get in the constructor, however many channels it returned. When
  // nothing was found, nothing is released.
  if (channel_ != nullptr || channels_.Size() > 0) channel_manager_.ReleaseItem();
  while (MapItem* item = channels_.First()) channels_.Erase(item);
}

Channel* ScopedChannel::GetFirstChannel(void*& iterator) const {
  MapItem* item = channels_.First();
  iterator = item;
  return item != nullptr ? static_cast<Channel*>(item->GetItem()) : nullptr;
}

// The iterator must be the one left by GetFirstChannel or by the previous call here.
Channel* ScopedChannel::GetNextChannel(void*& iterator) const {
  MapItem* item = channels_.Next(static_cast<MapItem*>(iterator));
  iterator = item;
  return item != nullptr ? static_cast<Channel*>(item->GetItem()) : nullptr;
}

}  // namespace voe
}  // namespace morva
