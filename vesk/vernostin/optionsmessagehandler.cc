/*
 * Answers the web page's device messages: it reports the audio and video devices with the current
 * choice, applies a new choice, reloads the stored one and sets the output volume. Register ties
 * the handlers to a listener and loads the device state; until then the handlers that check for a
 * listener log an error, and device changes are not passed on. The channel manager holds the
 * devices and options, while this code translates between its names and the page's indexes. One
 * builder makes the state message both for a reply and for the broadcast after a device change.
 */
#include "vesk/vernostin/optionsmessagehandler.h"

#include <vector>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/pagemessage.h"

namespace ostin {

namespace {

// The position of |name| in |names| as text: "0" when it is not there, "-1"
// for an empty list.
std::string IndexText(const std::vector<std::string>& names,
                      const std::string& name) {
  // With names {"A", "B"}, "B" gives "1" and an unknown "C" gives "0", the same as "A".
  if (names.empty()) return "-1";
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return std::to_string(i);
  }
  return "0";
}

// A page's microphone or speaker index as a device name: 0 and -1 are the
// default device (""), k from 1 is entry k-1 of the list read by |get|.
bool AudioDeviceName(OstinChannelManager* cm,
                     bool (phone::ChannelManager::*get)(std::vector<std::string>*),
                     int index, std::string* name) {
  // Cleared first, so the caller sees the default device's empty name for 0 and -1, and on failure
  // as well.
  name->clear();
  if (index == 0 || index == -1) return true;
  std::vector<std::string> names;
  // The page's list has the default device in front, so its indexes are one higher than those read
  // here. With devices {"A", "B"}, 1 is "A", 2 is "B" and 3 fails. Testing for index < 1 first
  // also keeps the cast to size_t from seeing a negative number.
  if (index < 1 || !(cm->*get)(&names) ||
      static_cast<size_t>(index) > names.size()) {
    return false;
  }
  *name = names[index - 1];
  return true;
}

// A device list for the page: empty when it could not be read (|read|
// false), with the default device first when asked and not empty.
void DeviceNames(bool read, bool with_default,
                 std::vector<std::string>* names) {
  // Drops whatever a failed read may have left in the list.
  if (!read) names->clear();
  // An empty list stays empty, so that IndexText reports "-1" and not a default device that has
  // nothing behind it.
  if (with_default && !names->empty())
    names->insert(names->begin(), OstinChannelManager::kDefaultDeviceName);
}

}  // namespace

OptionsMessageHandler::OptionsMessageHandler(
    OstinChannelManager* channel_manager)
    : channel_manager_(channel_manager) {
  // Changes may be signalled before Register has run; OnDevicesChange ignores them until there is
  // a listener.
  channel_manager_->SignalDevicesChange.connect(
      this, &OptionsMessageHandler::OnDevicesChange);
}

OptionsMessageHandler::~OptionsMessageHandler() = default;

// A null listener changes nothing. A failed load is only logged, and the handlers stay registered.
void OptionsMessageHandler::Register(BrowserListener* listener) {
  if (!listener) return;
  listener_ = listener;
  listener->RegisterHandler("getdevicestate", this,
                            &OptionsMessageHandler::GetDeviceState);
  listener->RegisterHandler("setdevicestate", this,
                            &OptionsMessageHandler::SetDeviceState);
  listener->RegisterHandler("revertdevicestate", this,
                            &OptionsMessageHandler::RevertDeviceState);
  listener->RegisterHandler("setoutputvolume", this,
                            &OptionsMessageHandler::SetOutputVolume);
  if (!channel_manager_->LoadDeviceState())
    LOG(LS_WARNING) << "Failed to load device options.";
}

// A default microphone or speaker has an empty name, which is not in the list; IndexText then
// gives "0", just where the default entry stands. Cameras have no such entry, so their indexes
// count from the first real device.
Json::Value OptionsMessageHandler::BuildDeviceState() {
  std::string mic, speaker, camera;
  int flags = 0;
  channel_manager_->GetAudioOptions(&mic, &speaker, &flags);
  if (!channel_manager_->GetCaptureDevice(&camera)) camera.clear();

  std::vector<std::string> mics, speakers, cameras;
  DeviceNames(channel_manager_->GetAudioInputDevices(&mics), true, &mics);
  DeviceNames(channel_manager_->GetAudioOutputDevices(&speakers), true,
              &speakers);
  DeviceNames(channel_manager_->GetVideoCaptureDevices(&cameras), false,
              &cameras);

  Json::Value message = PageMessage("getdevicestate");
  // The order is fixed: flags, then index and list for microphones, speakers and cameras. Flags
  // and indexes go out as text.
  message.append(std::to_string(flags));
  message.append(IndexText(mics, mic));
  message.append(vesk_base::StringVectorToJsonValue(mics));
  message.append(IndexText(speakers, speaker));
  message.append(vesk_base::StringVectorToJsonValue(speakers));
  message.append(IndexText(cameras, camera));
  message.append(vesk_base::StringVectorToJsonValue(cameras));
  return message;
}

// Only the connection that asked gets the answer, unlike the broadcast after a device change.
void OptionsMessageHandler::GetDeviceState(const std::string& connection,
                                           const Json::Value&) {
  if (!listener_) {
    LOG(LS_ERROR) << "OptionsMessageHandler::GetDeviceState "
                  << "called when not properly set up.";
    return;
  }
  listener_->SendToConnection(connection, BuildDeviceState(),
                              vesk_base::LS_INFO);
}

// Elements 1 to 4 are required, 5 and 6 are optional. All indexes are turned into names before
// anything is set, so a bad index leaves the devices as they were.
void OptionsMessageHandler::SetDeviceState(const std::string&,
                                           const Json::Value& message) {
  if (!listener_) {
    LOG(LS_ERROR) << "OptionsMessageHandler::SetDeviceState "
                  << "called when not properly set up.";
    return;
  }
  int flags = 0, mic_index = 0, speaker_index = 0, camera_index = 0;
  if (!vesk_base::GetIntFromJsonArray(message, 1, &flags) ||
      !vesk_base::GetIntFromJsonArray(message, 2, &mic_index) ||
      !vesk_base::GetIntFromJsonArray(message, 3, &speaker_index) ||
      !vesk_base::GetIntFromJsonArray(message, 4, &camera_index)) {
    LOG(LS_ERROR) << "OptionsMessageHandler::SetDeviceState "
                  << "couldn't get all four expected parameters "
                  << "audio flags, "
                  << "input device index, output device index, "
                  << "and video capture device index, "
                  << "from Json array (" << RedactedJsonText(message) << ")";
    return;
  }
  int persist_value = 0;
  // A missing persist value is logged but does not stop the change; it then counts as not
  // persistent.
  if (!vesk_base::GetIntFromJsonArray(message, 5, &persist_value)) {
    LOG(LS_ERROR) << "OptionsMessageHandler::SetDeviceState "
                  << "couldn't get parameter 5: persist, "
                  << "from Json array (" << RedactedJsonText(message) << ")";
    persist_value = 0;
  }
  const bool persist = persist_value != 0;
  int mask = kDefaultFlagMask;
  // Without a mask the default is used and nothing is logged. It is assigned again in case the
  // failed read touched the variable.
  if (!vesk_base::GetIntFromJsonArray(message, 6, &mask))
    mask = kDefaultFlagMask;

  std::string mic, speaker;
  if (!AudioDeviceName(channel_manager_,
                       &phone::ChannelManager::GetAudioInputDevices, mic_index,
                       &mic)) {
    LOG(LS_ERROR) << "Failed to get input device index.";
    return;
  }
  if (!AudioDeviceName(channel_manager_,
                       &phone::ChannelManager::GetAudioOutputDevices,
                       speaker_index, &speaker)) {
    LOG(LS_ERROR) << "Failed to get output device index.";
    return;
  }
  std::string camera;
  // -1 leaves the camera alone; it is also the index the page is given when there are no cameras.
  // Others count from 0: with two cameras, 0 and 1 are valid and 2 is refused.
  if (camera_index != -1) {
    std::vector<std::string> cameras;
    if (camera_index < 0 ||
        !channel_manager_->GetVideoCaptureDevices(&cameras) ||
        static_cast<size_t>(camera_index) >= cameras.size()) {
      LOG(LS_ERROR) << "Failed to get video capture device index.";
      return;
    }
    camera = cameras[camera_index];
  }

  // A failure here is logged only, and the camera below is still tried, so one half of a request
  // can take effect without the other.
  if (!channel_manager_->SetDeviceState(mic, speaker, flags, mask, persist)) {
    LOG(LS_ERROR) << "Failed to set audio options to " << flags << ", "
                  << mic_index << ", " << speaker_index;
  }
  if (camera_index != -1 &&
      !channel_manager_->SetCaptureDevice(camera, persist)) {
    LOG(LS_ERROR) << "Failed to set video options to " << camera;
  }
}

void OptionsMessageHandler::RevertDeviceState(const std::string&,
                                              const Json::Value&) {
  if (!listener_) {
    LOG(LS_ERROR) << "OptionsMessageHandler::RevertDeviceState "
                  << "called when not properly set up.";
    return;
  }
  // The same load as in Register, so it returns to the stored state.
  if (!channel_manager_->LoadDeviceState())
    LOG(LS_WARNING) << "Failed to load device options.";
}

// Needs no listener, since nothing is sent back. The volume is required; a missing persist value
// means false and is not logged.
void OptionsMessageHandler::SetOutputVolume(const std::string&,
                                            const Json::Value& message) {
  int volume = 0;
  if (!vesk_base::GetIntFromJsonArray(message, 1, &volume)) {
    LOG(LS_ERROR) << "OptionsMessageHandler::SetOutputVolume "
                  << "couldn't get the volume parameter.";
    return;
  }
  bool persist = false;
  if (!vesk_base::GetBoolFromJsonArray(message, 2, &persist)) persist = false;
  if (!channel_manager_->SetOutputVolume(volume, persist)) {
    LOG(LS_ERROR) << "OptionsMessageHandler::SetOutputVolume "
                  << "failed to set the output volume.";
  }
}

// Sends the full state rather than the difference, so a page needs no earlier message to make
// sense of it.
void OptionsMessageHandler::OnDevicesChange() {
  if (!listener_) return;
  listener_->Broadcast(BuildDeviceState());
}

}  // namespace ostin
