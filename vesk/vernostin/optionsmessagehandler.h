// Lets the page read and change the audio and video devices and the speaker
// volume ("getdevicestate", "setdevicestate", "revertdevicestate",
// "setoutputvolume"), and pushes the device state to every page whenever the
// set of devices changes.
//
// The device state message is ["getdevicestate", audio flags, microphone
// index, microphones, speaker index, speakers, camera index, cameras] with
// the flags and indexes as decimal text. "__default_device" heads the
// microphone and speaker lists when they are not empty; an index is the
// position of the current device in its list (0 when it is not there, -1
// for an empty list).

#ifndef VESK_VERNOSTIN_OPTIONSMESSAGEHANDLER_H_
#define VESK_VERNOSTIN_OPTIONSMESSAGEHANDLER_H_

#include <json/json.h>

#include <string>

#include "vesk/base/signals.h"

namespace ostin {

class BrowserListener;
class OstinChannelManager;

class OptionsMessageHandler : public sig::has_slots<> {
 public:
  // The flag mask of a "setdevicestate" that names none.
  static constexpr int kDefaultFlagMask = 3;

  // |channel_manager| (not owned) outlives the handler.
  explicit OptionsMessageHandler(OstinChannelManager* channel_manager);
  ~OptionsMessageHandler() override;

  // Binds the four methods and applies the saved device state. Does nothing
  // for a null |listener| (not owned).
  void Register(BrowserListener* listener);

  void GetDeviceState(const std::string& connection, const Json::Value& message);
  void SetDeviceState(const std::string& connection, const Json::Value& message);
  void RevertDeviceState(const std::string& connection,
                         const Json::Value& message);
  void SetOutputVolume(const std::string& connection,
                       const Json::Value& message);

  void OnDevicesChange();

  // The device state message.
  Json::Value BuildDeviceState();

 private:
  OstinChannelManager* channel_manager_;
  BrowserListener* listener_ = nullptr;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OPTIONSMESSAGEHANDLER_H_
