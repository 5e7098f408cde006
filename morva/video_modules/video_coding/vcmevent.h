// An event of the module: forwards everything to an engine event it owns.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMEVENT_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMEVENT_H_

#include <memory>

#include "morva/system/eventwrapper.h"

namespace morva {

class VCMEvent : public EventWrapper {
 public:
  VCMEvent();
  ~VCMEvent() override;

  bool Set() override;
  bool Reset() override;
  EventTypeWrapper Wait(unsigned long maxTime) override;
  bool StartTimer(bool periodic, unsigned long time) override;
  bool StopTimer() override;

 private:
  std::unique_ptr<EventWrapper> event_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMEVENT_H_
