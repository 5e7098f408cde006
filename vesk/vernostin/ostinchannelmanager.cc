#include "vesk/vernostin/ostinchannelmanager.h"

namespace ostin {

OstinChannelManager::OstinChannelManager(vesk_base::Thread* media_thread)
    : phone::ChannelManager(media_thread) {}

OstinChannelManager::~OstinChannelManager() = default;

}  // namespace ostin
