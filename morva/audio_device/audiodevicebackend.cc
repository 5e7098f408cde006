/*
 * Default answers for the optional device operations: each traces an error naming the operation
 * and reports failure. A backend overrides those it can serve.
 */
#include "morva/audio_device/audiodevicebackend.h"

#include "morva/system/trace.h"

namespace morva {

namespace {

// Traced with id -1, since this free function has no instance whose id it could use.
int32_t NotSupportedOnPlatform(const char* what) {
  Trace::Add(kTraceError, kTraceAudioDevice, -1,
             "%s not supported on this platform", what);
  return -1;
}

}  // namespace

int32_t AudioDeviceBackend::SetRecordingSampleRate(const uint32_t) {
  return NotSupportedOnPlatform("Set recording sample rate");
}

int32_t AudioDeviceBackend::SetPlayoutSampleRate(const uint32_t) {
  return NotSupportedOnPlatform("Set playout sample rate");
}

int32_t AudioDeviceBackend::SetLoudspeakerStatus(bool) {
  return NotSupportedOnPlatform("Set loudspeaker status");
}

// The out-parameter is left unwritten, as on other failures.
int32_t AudioDeviceBackend::GetLoudspeakerStatus(bool*) const {
  return NotSupportedOnPlatform("Get loudspeaker status");
}

int32_t AudioDeviceBackend::ResetAudioDevice() {
  return NotSupportedOnPlatform("Reset audio device");
}

int32_t AudioDeviceBackend::SoundDeviceControl(unsigned int, unsigned int,
                                               unsigned int, unsigned int) {
  return NotSupportedOnPlatform("Sound device control");
}

int32_t AudioDeviceBackend::EnableBuiltInAEC(bool) {
  return NotSupportedOnPlatform("Windows AEC");
}

bool AudioDeviceBackend::BuiltInAECIsEnabled() const {
  // The helper's -1 would turn into true as a bool, so it is dropped and false returned.
  NotSupportedOnPlatform("Windows AEC");
  return false;
}

}  // namespace morva
