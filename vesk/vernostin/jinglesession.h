// A call session whose signalling is done by the page: the page sends it
// descriptions, candidates, accepts and acknowledgements as JSON arrays, and
// the session hands its own messages back through SignalSendMessage.

#ifndef VESK_VERNOSTIN_JINGLESESSION_H_
#define VESK_VERNOSTIN_JINGLESESSION_H_

#include <json/json.h>

#include <string>

#include "vesk/base/signals.h"
#include "vesk/p2p/base/basesession.h"

namespace ostin {

class BrowserConnection;

extern const char kJingleRtpContentType[];  // "urn:xmpp:jingle:apps:rtp:1"

class JingleSession : public p2p::BaseSession {
 public:
  // The session initiates unless |direction| is "r"; the current thread is
  // its signalling thread.
  JingleSession(BrowserConnection* connection, const std::string& jid,
                const std::string& session_id, const std::string& session_type,
                const std::string& direction, vesk_base::Thread* worker_thread,
                p2p::PortAllocator* port_allocator);
  ~JingleSession() override;

  BrowserConnection* connection() const { return connection_; }
  const std::string& jid() const { return jid_; }
  const std::string& session_type() const { return session_type_; }
  bool upload_log_at_end() const { return upload_log_at_end_; }
  void set_upload_log_at_end(bool upload) { upload_log_at_end_ = upload; }

  virtual bool Initiate() = 0;
  virtual bool Terminate() = 0;
  virtual bool Terminate(const std::string& reason) = 0;
  virtual void OnAck(const Json::Value& message) = 0;
  virtual void OnCandidates(const Json::Value& message) = 0;
  virtual void OnTransport(const Json::Value& message) = 0;
  virtual void OnAccept(const Json::Value& message) = 0;

  // (connection name, message, log severity)
  sig::signal3<const std::string&, const Json::Value&, int> SignalSendMessage;

 protected:
  // ["name", jid, session id] to which the caller appends its elements.
  Json::Value MessageHead(const char* name) const;
  void Send(const Json::Value& message, int severity);

 private:
  BrowserConnection* connection_;
  std::string jid_;
  std::string session_type_;
  bool upload_log_at_end_ = false;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_JINGLESESSION_H_
