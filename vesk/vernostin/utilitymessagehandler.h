// Answers the page-independent messages of every browser connection: the
// greeting "vn" (API version, arguments, capability reply), "ping" and
// "connection-broadcast" (relayed to the other connections of the same
// user). Also re-sends the capabilities when the media devices change and
// tells a user's other connections when one that left a sticky broadcast
// goes away.

#ifndef VESK_VERNOSTIN_UTILITYMESSAGEHANDLER_H_
#define VESK_VERNOSTIN_UTILITYMESSAGEHANDLER_H_

#include <json/json.h>

#include <string>

#include "vesk/base/signals.h"
#include "vesk/base/systeminfo.h"

namespace phone {
class ChannelManager;
}

namespace ostin {

class BrowserConnection;
class BrowserListener;
class VersionInfo;

class UtilityMessageHandler : public sig::has_slots<> {
 public:
  // Neither is owned; both must outlive the handler.
  UtilityMessageHandler(phone::ChannelManager* channel_manager,
                        const VersionInfo* version_info);
  ~UtilityMessageHandler() override;

  // Binds "vn", "ping" and "connection-broadcast" and follows the closing
  // of connections. |listener| is not owned.
  void RegisterHandlers(BrowserListener* listener);

  void OnVn(const std::string& connection_name, const Json::Value& message);
  void OnPing(const std::string& connection_name, const Json::Value& message);
  void OnConnectionBroadcast(const std::string& connection_name,
                             const Json::Value& message);

  // The "vn" reply for |api_version| and the connection's experiments.
  void BuildVnResponse(int api_version, const BrowserConnection* connection,
                       Json::Value* out);

  void OnDevicesChange();
  void OnConnectionClosed(const std::string& connection_name);

 private:
  // Sends the sticky broadcasts of the user |jid| to |connection|.
  void SendStickyBroadcasts(const BrowserConnection* connection,
                            const std::string& jid);
  // Relays |message| from |sender_name| to its user's other connections.
  void BroadcastToSameJid(const std::string& sender_name,
                          const Json::Value& message);
  void Send(const std::string& connection_name, const Json::Value& message);
  Json::Value BuildCapabilities(const BrowserConnection* connection);

  phone::ChannelManager* channel_manager_;
  const VersionInfo* version_info_;
  BrowserListener* listener_ = nullptr;
  vesk_base::SystemInfo system_info_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_UTILITYMESSAGEHANDLER_H_
