// Test helpers shared by the message-socket tests.
#ifndef VESK_VERNOSTIN_MESSAGESOCKET_TESTUTIL_H_
#define VESK_VERNOSTIN_MESSAGESOCKET_TESTUTIL_H_

#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/vernostin/messagesocket.h"

namespace ostin {
namespace testing_util {

// Records what a message socket reports.
class MessageSocketRecorder : public sig::has_slots<> {
 public:
  // Connect before feeding the socket, since signals emitted earlier leave no trace here. The
  // slots ignore which socket is speaking, so a recorder watching two sockets would merge their
  // counts; tests that compare sockets use one recorder for each.
  void Watch(MessageSocket* s) {
    s->SignalPortFileRead.connect(this, &MessageSocketRecorder::OnPortFileRead);
    s->SignalConnected.connect(this, &MessageSocketRecorder::OnConnected);
    s->SignalAuthorized.connect(this, &MessageSocketRecorder::OnAuthorized);
    s->SignalMessage.connect(this, &MessageSocketRecorder::OnMessage);
    s->SignalClosed.connect(this, &MessageSocketRecorder::OnClosed);
  }
  // Forgets what was recorded; the connections stay.
  void Reset() {
    port_file_errors.clear();
    connected = authorized = closed = 0;
    // Back to -1 rather than 0, so that a close reported with error 0 can be told from no close at
    // all.
    close_error = -1;
    messages.clear();
  }

  // Keeps each result in order, success included as 0, so a test can check how often the read was
  // reported as well as its outcome.
  void OnPortFileRead(MessageSocket*, int error) { port_file_errors.push_back(error); }
  void OnConnected(MessageSocket*) { ++connected; }
  void OnAuthorized(MessageSocket*) { ++authorized; }
  void OnMessage(MessageSocket*, const std::string& text) { messages.push_back(text); }
  void OnClosed(MessageSocket*, int error) {
    ++closed;
    close_error = error;
  }

  std::vector<int> port_file_errors;
  int connected = 0;
  int authorized = 0;
  int closed = 0;
  int close_error = -1;
  std::vector<std::string> messages;
};

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_MESSAGESOCKET_TESTUTIL_H_
