/*
 * Holds the common part of a page-signalled session: a derived class starts a message with
 * MessageHead, appends its elements and passes it to Send, which emits it through
 * SignalSendMessage under the connection's name.
 */
#include "vesk/vernostin/jinglesession.h"

#include "vesk/base/thread.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/pagemessage.h"

namespace ostin {

const char kJingleRtpContentType[] = "urn:xmpp:jingle:apps:rtp:1";

JingleSession::JingleSession(BrowserConnection* connection,
                             const std::string& jid,
                             const std::string& session_id,
                             const std::string& session_type,
                             const std::string& direction,
                             vesk_base::Thread* worker_thread,
                             p2p::PortAllocator* port_allocator)
    : p2p::BaseSession(vesk_base::Thread::Current(), worker_thread,
                       port_allocator, session_id, kJingleRtpContentType,
                       direction != "r"),
      connection_(connection),
      jid_(jid),
      session_type_(session_type) {}

JingleSession::~JingleSession() = default;

Json::Value JingleSession::MessageHead(const char* name) const {
  return PageMessage(name, jid_, id());
}

// A null connection does not stop the message: it is signalled with an empty connection name, so a
// receiver must be ready for that name.
void JingleSession::Send(const Json::Value& message, int severity) {
  SignalSendMessage(connection_ ? connection_->name() : std::string(), message,
                    severity);
}

}  // namespace ostin
