// The application's channel manager: the media layer's ChannelManager run on
// the helper's media thread.

#ifndef VESK_VERNOSTIN_OSTINCHANNELMANAGER_H_
#define VESK_VERNOSTIN_OSTINCHANNELMANAGER_H_

#include "vesk/session/phone/channelmanager.h"

namespace vesk_base {
class Thread;
}

namespace ostin {

class OstinChannelManager : public phone::ChannelManager {
 public:
  // |media_thread| is not owned; it is the manager's worker thread.
  explicit OstinChannelManager(vesk_base::Thread* media_thread);
  ~OstinChannelManager() override;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINCHANNELMANAGER_H_
