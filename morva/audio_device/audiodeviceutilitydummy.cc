/*
 * Traces its own creation and destruction and reports a fixed system name from Init(), without
 * querying the system.
 */
#include "morva/audio_device/audiodeviceutilitydummy.h"

#include "morva/system/trace.h"

namespace morva {

AudioDeviceUtilityDummy::AudioDeviceUtilityDummy(const int32_t id)
    : _critSect(CriticalSectionWrapper::CreateCriticalSection()), _id(id) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s created",
             "morva::AudioDeviceUtilityDummy::AudioDeviceUtilityDummy");
}

AudioDeviceUtilityDummy::~AudioDeviceUtilityDummy() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s destroyed",
             "morva::AudioDeviceUtilityDummy::~AudioDeviceUtilityDummy");
  {
    // Entering and leaving the lock makes the destructor wait for a thread that still holds it,
    // before the lock itself is deleted.
    CriticalSectionScoped lock(_critSect.get());
  }
  _critSect.reset();
}

int32_t AudioDeviceUtilityDummy::Init() {
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, _id, "  OS info: %s",
             "Dummy");
  return 0;
}

}  // namespace morva
