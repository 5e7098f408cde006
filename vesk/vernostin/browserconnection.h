// The browser listener's record of one page connection. Apart from its name
// and socket, its members belong to the message handlers, which read and
// write them.

#ifndef VESK_VERNOSTIN_BROWSERCONNECTION_H_
#define VESK_VERNOSTIN_BROWSERCONNECTION_H_

#include <json/json.h>

#include <memory>
#include <string>

#include "vesk/session/phone/codec.h"
#include "vesk/vernostin/experimentset.h"

namespace p2p {
class HttpPortAllocatorBase;
}

namespace ostin {

class MessageSocket;

class BrowserConnection {
 public:
  // Takes ownership of |socket|.
  BrowserConnection(const std::string& name, MessageSocket* socket);
  ~BrowserConnection();

  BrowserConnection(const BrowserConnection&) = delete;
  BrowserConnection& operator=(const BrowserConnection&) = delete;

  const std::string& name() const { return name_; }
  MessageSocket* socket() const { return socket_.get(); }

 private:
  // What every message reads, first.
  const std::string name_;
  std::unique_ptr<MessageSocket> socket_;

 public:
  // API version the page announced in "vn" (capped at 2).
  int api_version = 0;
  // Element 2 of the last "vn"; its string "jid" is the page's user.
  Json::Value vn_args;
  // The last "vn" reply sent on the connection.
  Json::Value caps_reply;
  ExperimentSet experiments;
  phone::VideoEncoderConfig encoder_config;
  bool first_vn_pending = true;
  // The allocator the connection's calls gather through; replaced at most
  // once, by the first "vn".
  std::unique_ptr<p2p::HttpPortAllocatorBase> port_allocator;
  // The last capability update sent after a device change.
  Json::Value caps_update;
  // The last "connection-broadcast" of this connection that asked to stay.
  Json::Value sticky_broadcast;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_BROWSERCONNECTION_H_
