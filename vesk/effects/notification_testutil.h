// Test support: the notifications an effect sends, in order.
#ifndef VESK_EFFECTS_NOTIFICATION_TESTUTIL_H_
#define VESK_EFFECTS_NOTIFICATION_TESTUTIL_H_

#include <json/json.h>

#include "vesk/base/signals.h"

namespace vesk_effects {

class NotificationRecorder : public sig::has_slots<> {
 public:
  void OnNotification(const Json::Value& value) { replies.append(value); }
  Json::Value replies{Json::arrayValue};
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_NOTIFICATION_TESTUTIL_H_
