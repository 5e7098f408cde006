// Parameters of the typing detection that mutes the microphone while the
// user types.

#ifndef VESK_SESSION_PHONE_TYPINGMUTEPARAMETERS_H_
#define VESK_SESSION_PHONE_TYPINGMUTEPARAMETERS_H_

namespace phone {

struct TypingMuteParameters {
  int cost_per_typing = 0;
  int mute_timeout = 0;
  int penalty_decay = 0;
  int reporting_threshold = 0;
  int time_window = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_TYPINGMUTEPARAMETERS_H_
