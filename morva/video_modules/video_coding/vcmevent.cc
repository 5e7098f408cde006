/*
 * Setting, waiting and the timer all act on the one event created in the constructor, and its
 * results come back unchanged.
 */
#include "morva/video_modules/video_coding/vcmevent.h"

namespace morva {

VCMEvent::VCMEvent() : event_(EventWrapper::Create()) {}

VCMEvent::~VCMEvent() = default;

bool VCMEvent::Set() { return event_->Set(); }

bool VCMEvent::Reset() { return event_->Reset(); }

EventTypeWrapper VCMEvent::Wait(unsigned long maxTime) {
  return event_->Wait(maxTime);
}

bool VCMEvent::StartTimer(bool periodic, unsigned long time) {
  return event_->StartTimer(periodic, time);
}

bool VCMEvent::StopTimer() { return event_->StopTimer(); }

}  // namespace morva
