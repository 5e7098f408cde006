/*
 * Exercises how a ClientChannel carries messages between a page and the helper process:
 * connecting, starting and restarting the helper, queueing, kill requests and relayed HTTP
 * requests. Most cases use a FakeChannel whose timers only land in a list; the test raises socket
 * events and runs timers by hand, then compares what RecordingDelegate saw with what went to the
 * helper. State moves from kNotConnected through kConnected and kAuthorized to kRunning, and the
 * effect of a close or a failed check depends on how far it got. One last case runs real framed
 * sockets over loopback. Every case needs its ScratchHome first, because settings and port files
 * are found through it.
 */
#include "vesk/vernostin/plugin/common/clientchannel.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/testsupport.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/vernostin/framedmessagesocket.h"
#include "vesk/vernostin/messagesocket.h"
#include "vesk/vernostin/plugin/common/browserthreadregistry.h"
#include "vesk/vernostin/plugin/common/pluginutils.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {
namespace {

// Every test gets its own per-user root, so port files, settings and the
// helper folder never touch the real home or another test.
class ScratchHome {
 public:
  ScratchHome() {
    const char* base = getenv("VESK_HOME");
    std::string pattern =
        std::string(base && base[0] ? base : "/tmp") + "/channel-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // copy of the pattern. On failure it returns null and path_ becomes empty.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    path_ = made ? made : "";
    // Set only after the folder is made, because the pattern above reads the VESK_HOME that was
    // there before. std::optional lets these members wait until path_ is known.
    home_env_.emplace("VESK_HOME", path_);
    // The machine hive too: an install folder there must not leak in.
    machine_env_.emplace("VESK_MACHINE_ROOT", path_ + "/machine");
    vesk_base::Filesystem* fs = vesk_base::Filesystem::default_filesystem();
    // Both names become folders below the root, as in "Orvane/Orvane Vesk Plugin/", where the port
    // files are looked up; CreateChecksThePage spells out the full path.
    fs->SetOrganizationName(PluginUtils::kOrganizationName);
    fs->SetApplicationName(PluginUtils::kApplicationName);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<platform::ScopedEnv> home_env_;
  std::optional<platform::ScopedEnv> machine_env_;
};

class RecordingDelegate : public ClientChannelDelegate {
 public:
  void OnMessage(const std::string& message) override {
    // Recorded before the hook runs, so the hook already finds this message in the list.
    messages.push_back(message);
    if (on_message) on_message(message);
  }
  bool HandleHttpRequest(const HttpRequestInfo& request,
                         HttpResponseInfo* response) override {
    requests.push_back(request);
    // Keeps the channel's own pointer, not a copy: a test fills in that record and passes the same
    // address to SendHttpResponse. The next request overwrites it.
    last_response = response;
    // With false, the default, the channel answers the helper itself with error 3; with true it
    // sends nothing until SendHttpResponse is called.
    return accept_requests;
  }

  std::vector<std::string> messages;
  std::vector<HttpRequestInfo> requests;
  HttpResponseInfo* last_response = nullptr;
  bool accept_requests = false;
  std::function<void(const std::string&)> on_message;
};

// A channel whose socket, timers, helper start and process killing are
// stand-ins; socket events are raised by the test on the owned socket.
class FakeChannel : public ClientChannel {
 public:
  explicit FakeChannel(ClientChannelDelegate* delegate)
      : ClientChannel(delegate, "https://mail.orvane.test/") {}

  bool ConnectClientSocket(int* error) override {
    ++connect_calls;
    *error = connect_error;
    // The signal is raised inside the connect call, so the page hears of step 0 before the caller
    // learns the result. A failed connect reports 2, which the page sees as
    // {"error":2,"step":"0"}.
    if (socket() && emit_port_file_read) {
      socket()->SignalPortFileRead(socket(), connect_result ? 0 : 2);
    }
    return connect_result;
  }
  void CloseSocket() override { ++close_calls; }
  void PostDelayed(int delay_ms, uint32_t id) override {
    // No time passes here: the delay is only kept for comparison, and the message waits until a
    // test calls Run with its id.
    posted.emplace_back(delay_ms, id);
  }
  bool StartOstin() override {
    ++start_calls;
    return start_result;
  }
  bool SendData(const std::string& message) override {
    sent.push_back(message);
    return true;
  }
  int KillOstinProcesses(bool force) override {
    kill_calls.push_back(force);
    return 1;
  }

  // Runs the oldest posted message with |id|; false when none is posted.
  bool Run(uint32_t id) {
    for (auto it = posted.begin(); it != posted.end(); ++it) {
      if (it->second == id) {
        // Erased before it is handled, because OnMessage may post again and a growing vector would
        // invalidate the iterator. Afterwards the list holds just what was still waiting plus what
        // the handler added.
        posted.erase(it);
        vesk_base::Message msg;
        msg.handler = this;
        msg.id = id;
        OnMessage(&msg);
        return true;
      }
    }
    return false;
  }

  FramedMessageSocket* owned_socket() const { return socket(); }
  void Connected() { OnSocketConnected(socket()); }
  void Authorized() { OnSocketAuthorized(socket()); }
  void FromHelper(const std::string& text) { OnSocketMessage(socket(), text); }
  void Closed(int reason) { OnSocketClosed(socket(), reason); }
  // Raises all four socket events with a sender other than the owned socket, so a handler that did
  // not compare the sender would change the state, the messages or the timers.
  void EventsFrom(MessageSocket* other) {
    OnSocketConnected(other);
    OnSocketAuthorized(other);
    OnSocketMessage(other, "[\"x\"]");
    OnSocketClosed(other, 1);
  }

  bool connect_result = true;
  int connect_error = 0;
  bool emit_port_file_read = true;
  bool start_result = true;
  int connect_calls = 0;
  int close_calls = 0;
  int start_calls = 0;
  std::vector<std::pair<int, uint32_t>> posted;
  std::vector<std::string> sent;
  std::vector<bool> kill_calls;
};

// The member order matters: home_ comes first, so the environment is redirected before a channel
// exists, and delegate_ is declared before channel_, which is given its address and must be
// destroyed earlier.
class ClientChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_ = std::make_unique<FakeChannel>(&delegate_);
  }
  void TearDown() override {
    // The channel goes first, while the delegate and the scratch home still exist. The real clock
    // is back before the queue is pumped for what the shutdown left in it.
    channel_.reset();
    platform::ClearFakeClock();
    // Sockets that Stop handed to the queue.
    vesk_base::Thread::Current()->ProcessMessages(0);
  }

  // Started, connected and authorised; the messages so far are dropped.
  void MakeAuthorized() {
    ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
    channel_->Connected();
    channel_->Authorized();
    delegate_.messages.clear();
    // Drops the online check that Connected posted without running it, so pending_checks stays at
    // 1 while the list is empty. A timer found there later was therefore posted by the step under
    // test.
    channel_->posted.clear();
  }
  // The "vn" message is what lifts an authorised channel to kRunning. An ASSERT that fails inside
  // these helpers leaves only the helper, not the test that called it.
  void MakeRunning() {
    MakeAuthorized();
    channel_->FromHelper("[\"vn\",\"3.3\"]");
    ASSERT_EQ(ClientChannel::kRunning, channel_->state());
    delegate_.messages.clear();
  }

  ScratchHome home_;
  RecordingDelegate delegate_;
  std::unique_ptr<FakeChannel> channel_;
};

using Strings = std::vector<std::string>;

// Follows the path without errors: step 0 is the port file read, 1 the connect under way, 3 the
// connection made. Step 2 (helper start) and step 4 (socket closed) do not occur on it.
TEST_F(ClientChannelTest, ProgressThenReadyThenRunning) {
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  EXPECT_TRUE(channel_->IsRunning());
  EXPECT_EQ((Strings{"[\"o-connect\",{\"step\":\"0\"}]",
                     "[\"o-connect\",{\"step\":\"1\"}]"}),
            delegate_.messages);

  channel_->Connected();
  EXPECT_EQ(ClientChannel::kConnected, channel_->state());
  EXPECT_EQ("[\"o-connect\",{\"step\":\"3\"}]", delegate_.messages.back());
  ASSERT_EQ(1u, channel_->posted.size());
  // The explicit uint32_t gives the expected pair the same type as the elements of posted; the
  // bare enumerator would make a pair of another type.
  EXPECT_EQ(std::make_pair(5000, uint32_t{ClientChannel::MSG_ONLINE_CHECK}),
            channel_->posted[0]);
  EXPECT_EQ(1, channel_->pending_checks());

  channel_->Authorized();
  EXPECT_EQ("[\"o-ready\"]", delegate_.messages.back());
  EXPECT_EQ(ClientChannel::kAuthorized, channel_->state());

  channel_->FromHelper("[\"vn\",\"3.3\"]");
  EXPECT_EQ(ClientChannel::kRunning, channel_->state());
  EXPECT_EQ("[\"vn\",\"3.3\"]", delegate_.messages.back());

  // The check finds a healthy channel and does nothing.
  const size_t before = delegate_.messages.size();
  // Run takes the one check posted by Connected, so the count falls from 1 to 0. Having reached
  // kRunning, the channel is neither closed nor given another timer.
  EXPECT_TRUE(channel_->Run(ClientChannel::MSG_ONLINE_CHECK));
  EXPECT_EQ(0, channel_->pending_checks());
  EXPECT_EQ(0, channel_->close_calls);
  EXPECT_TRUE(channel_->posted.empty());
  EXPECT_EQ(before, delegate_.messages.size());
}

TEST_F(ClientChannelTest, PageMessagesWaitForTheConnectionInOrder) {
  // Not running: refused.
  EXPECT_FALSE(channel_->Send("[\"ping\"]"));

  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  EXPECT_TRUE(channel_->Send("[\"a\"]"));
  EXPECT_TRUE(channel_->Send("[\"b\"]"));
  EXPECT_EQ(2u, channel_->pending_count());
  EXPECT_TRUE(channel_->sent.empty());

  channel_->Connected();
  // Connected: sent at once (after the cookie the socket queued first).
  EXPECT_TRUE(channel_->Send("[\"c\"]"));
  channel_->Authorized();
  // "c" overtakes "a" and "b": once connected, Send passes straight through, while messages queued
  // earlier are flushed only on authorisation, in their own order and before o-ready is reported.
  EXPECT_EQ((Strings{"[\"c\"]", "[\"a\"]", "[\"b\"]"}), channel_->sent);
  EXPECT_EQ(0u, channel_->pending_count());
  EXPECT_EQ("[\"o-ready\"]", delegate_.messages.back());
}

// The online check stands for a helper that accepts the connection but never authorises. The first
// one closes the socket and schedules a restart after 1000 ms, which starts the helper and posts a
// new connect. The second finds restart_tried set, so it closes again, reports o-dead and posts
// nothing, which ends the cycle.
TEST_F(ClientChannelTest, HelperThatNeverAuthorisesIsRestartedOnceThenDead) {
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  channel_->Connected();
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_ONLINE_CHECK));
  EXPECT_EQ(1, channel_->close_calls);
  EXPECT_EQ(ClientChannel::kNotConnected, channel_->state());
  EXPECT_TRUE(channel_->restart_tried());
  ASSERT_EQ(1u, channel_->posted.size());
  EXPECT_EQ(std::make_pair(1000, uint32_t{ClientChannel::MSG_RESTART}),
            channel_->posted[0]);

  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_RESTART));
  EXPECT_EQ(1, channel_->start_calls);
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_CONNECT));
  EXPECT_EQ(2, channel_->connect_calls);
  channel_->Connected();
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_ONLINE_CHECK));
  EXPECT_EQ(2, channel_->close_calls);
  EXPECT_EQ("[\"o-dead\"]", delegate_.messages.back());
  EXPECT_TRUE(channel_->posted.empty());
}

// Each connection posts its own check and raises the count. Of two checks, the first lowers it
// from 2 to 1 and does nothing; the second brings it to 0 and closes the socket. An old timer thus
// cannot cut short the time given to a newer connection.
TEST_F(ClientChannelTest, OnlyTheNewestOnlineCheckActs) {
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  channel_->Connected();
  channel_->Connected();
  EXPECT_EQ(2, channel_->pending_checks());
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_ONLINE_CHECK));
  EXPECT_EQ(0, channel_->close_calls);
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_ONLINE_CHECK));
  EXPECT_EQ(1, channel_->close_calls);
  EXPECT_EQ(0, channel_->pending_checks());
}

// A close before the connection was made suggests a port file left by a helper that is gone, so
// the first one restarts the helper. The second only schedules another connect after 1000 ms, and
// start_calls stays at 1. The error number goes to the page unchanged.
TEST_F(ClientChannelTest, StalePortFileRestartsOnceThenOnlyReconnects) {
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  channel_->Closed(10061);
  EXPECT_EQ("[\"o-connect\",{\"error\":10061,\"step\":\"4\"}]",
            delegate_.messages.back());
  ASSERT_EQ(1u, channel_->posted.size());
  EXPECT_EQ(uint32_t{ClientChannel::MSG_RESTART}, channel_->posted[0].second);
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_RESTART));
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_CONNECT));

  channel_->Closed(10061);
  ASSERT_EQ(1u, channel_->posted.size());
  EXPECT_EQ(std::make_pair(1000, uint32_t{ClientChannel::MSG_CONNECT}),
            channel_->posted[0]);
  EXPECT_EQ(1, channel_->start_calls);
}

TEST_F(ClientChannelTest, ConnectAttemptsRepeatUntilOneIsInitiated) {
  channel_->connect_result = false;
  channel_->emit_port_file_read = true;
  // The helper is not there: it is started and a connect is scheduled.
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  EXPECT_EQ(1, channel_->start_calls);
  EXPECT_EQ("[\"o-connect\",{\"error\":2,\"step\":\"0\"}]",
            delegate_.messages.back());
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_CONNECT));
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_CONNECT));
  // One attempt came from Start and two from the timers. Each failed attempt posted the next one,
  // or the second Run would have found nothing; the fourth succeeds and leaves the list empty.
  EXPECT_EQ(3, channel_->connect_calls);
  channel_->connect_result = true;
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_CONNECT));
  EXPECT_TRUE(channel_->posted.empty());

  // After Stop a queued attempt neither connects nor schedules another.
  channel_->Stop();
  channel_->posted.emplace_back(1000, ClientChannel::MSG_CONNECT);
  ASSERT_TRUE(channel_->Run(ClientChannel::MSG_CONNECT));
  EXPECT_EQ(4, channel_->connect_calls);
  EXPECT_TRUE(channel_->posted.empty());
}

// With neither a connection nor a helper, Start must undo its own work: no timer is left behind,
// and the channel is taken out of the browser thread's registry again.
TEST_F(ClientChannelTest, FailedHelperStartUndoesStart) {
  channel_->connect_result = false;
  channel_->start_result = false;
  EXPECT_FALSE(channel_->Start(new FramedMessageSocket()));
  EXPECT_FALSE(channel_->IsRunning());
  EXPECT_TRUE(channel_->posted.empty());
  EXPECT_EQ(0, BrowserThreadRegistry::ChannelCount(vesk_base::Thread::Current()));
}

// A close while running does both things: the page gets the close as step 4 and then o-dead, and a
// restart is scheduled. Before the connection it only leads to a restart, and while authorised
// only to o-dead.
TEST_F(ClientChannelTest, CrashWhileRunningGivesDeadAndOneRestart) {
  MakeRunning();
  channel_->Closed(10054);
  EXPECT_EQ((Strings{"[\"o-connect\",{\"error\":10054,\"step\":\"4\"}]",
                     "[\"o-dead\"]"}),
            delegate_.messages);
  EXPECT_EQ(ClientChannel::kNotConnected, channel_->state());
  EXPECT_TRUE(channel_->restart_tried());
  ASSERT_EQ(1u, channel_->posted.size());
  EXPECT_EQ(uint32_t{ClientChannel::MSG_RESTART}, channel_->posted[0].second);

  // Reaching Running again re-arms the restart.
  channel_->posted.clear();
  // The socket events are raised directly, without the dropped restart. The greeting is an object
  // this time, so "vn" need not be the first element of an array to bring the channel to kRunning.
  channel_->Connected();
  channel_->Authorized();
  channel_->FromHelper("{\"x\":\"vn\"}");
  EXPECT_FALSE(channel_->restart_tried());
}

TEST_F(ClientChannelTest, CloseWhileAuthorizedGivesDeadWithoutRestart) {
  MakeAuthorized();
  channel_->Closed(10054);
  EXPECT_EQ("[\"o-dead\"]", delegate_.messages.back());
  EXPECT_TRUE(channel_->posted.empty());
}

// The list was emptied by MakeAuthorized, so a single message or timer would show that a foreign
// event got through. The close matters most: accepted, it would end a healthy connection.
TEST_F(ClientChannelTest, EventsOfAnotherSocketAreIgnored) {
  MakeAuthorized();
  FramedMessageSocket stranger;
  channel_->EventsFrom(&stranger);
  EXPECT_TRUE(delegate_.messages.empty());
  EXPECT_TRUE(channel_->posted.empty());
  EXPECT_EQ(ClientChannel::kAuthorized, channel_->state());
}

// Send acts on the request itself and passes nothing to the helper. It stops the channel first,
// hence o-dead before o-killed, and the second array element becomes the force flag, with 0 read
// as false.
TEST_F(ClientChannelTest, KillRequestIsHandledHere) {
  MakeRunning();
  EXPECT_TRUE(channel_->Send("[\"kill\", true]"));
  EXPECT_FALSE(channel_->IsRunning());
  EXPECT_EQ((Strings{"[\"o-dead\"]", "[\"o-killed\"]"}), delegate_.messages);
  EXPECT_EQ(std::vector<bool>{true}, channel_->kill_calls);
  EXPECT_TRUE(channel_->sent.empty());

  // Not running: still handled, without o-dead.
  delegate_.messages.clear();
  // Other messages are refused with false once the channel has stopped; a kill request still
  // returns true and reaches KillOstinProcesses.
  EXPECT_TRUE(channel_->Send("[\"kill\", 0]"));
  EXPECT_EQ(Strings{"[\"o-killed\"]"}, delegate_.messages);
  EXPECT_EQ((std::vector<bool>{true, false}), channel_->kill_calls);
}

// The method's name is read as JSON: written with escapes it is a kill
// request all the same, and a name that only looks like "kill" is none.
TEST_F(ClientChannelTest, EscapedKillRequestIsHandledHere) {
  MakeRunning();
  EXPECT_TRUE(channel_->Send("[\"\\u006bill\", true]"));
  EXPECT_FALSE(channel_->IsRunning());
  EXPECT_EQ((Strings{"[\"o-dead\"]", "[\"o-killed\"]"}), delegate_.messages);
  // The channel was stopped by the first request, so these run without a connection. They also
  // show how the flag is read: false, 1, the text "false" and null give false, true, false and
  // false.
  for (const char* text : {"[\"k\\u0069ll\", false]", "[\"\\u006B\\u0069\\u006C\\u006C\", 1]",
                           " [ \"kil\\u006c\" , \"false\" ] ", "[\"ki\\u006Cl\", null]"}) {
    EXPECT_TRUE(channel_->Send(text)) << text;
  }
  EXPECT_EQ((std::vector<bool>{true, false, true, false, false}), channel_->kill_calls);
  EXPECT_TRUE(channel_->sent.empty());
}

// Near misses go to the helper unchanged: a name with a trailing zero character, another case, a
// flag that is no boolean, an object instead of an array, "kill" in second place, and an array
// that is not closed.
TEST_F(ClientChannelTest, WhatOnlyLooksLikeAKillRequestIsForwarded) {
  MakeRunning();
  const Strings forwarded = {"[\"kill\\u0000\", true]", "[\"Kill\", true]",
                             "[\"\\u006bill\", \"yes\"]", "{\"kill\": true}",
                             "[\"cm\", \"kill\", true]", "[\"\\u006bill\", true"};
  for (const std::string& text : forwarded) EXPECT_TRUE(channel_->Send(text)) << text;
  EXPECT_EQ(forwarded, channel_->sent);
  EXPECT_TRUE(channel_->kill_calls.empty());
  EXPECT_TRUE(channel_->IsRunning());
}

// A kill request needs a flag that can be read as a boolean. Unreadable text, a missing element or
// a nested array leaves the channel running and the message on its normal way.
TEST_F(ClientChannelTest, MalformedKillRequestIsForwarded) {
  MakeRunning();
  for (const char* text : {"[\"kill\", \"yes\"]", "[\"kill\"]",
                           "[\"kill\", [true]]"}) {
    EXPECT_TRUE(channel_->Send(text)) << text;
  }
  EXPECT_EQ(3u, channel_->sent.size());
  EXPECT_TRUE(channel_->kill_calls.empty());
  EXPECT_TRUE(channel_->IsRunning());
}

// accept_requests is false here, so the delegate sees the parsed request but declines it. The
// channel then answers within the same call, under the request's id 7, so the helper is not left
// waiting.
TEST_F(ClientChannelTest, RelayRequestTheFrontEndCannotMakeFailsAtOnce) {
  MakeRunning();
  channel_->FromHelper(
      "[\"httprequest\", 7, {\"verb\": \"POST\", \"proto\": \"https\", "
      "\"host\": \"relay.test\", \"port\": 443, \"path\": \"/create\"}, "
      "\"X-A: 1\\r\\n\\r\\n\", \"body\"]");
  ASSERT_EQ(1u, delegate_.requests.size());
  const HttpRequestInfo& request = delegate_.requests[0];
  EXPECT_EQ("POST", request.verb);
  EXPECT_EQ("https", request.proto);
  EXPECT_EQ("relay.test", request.host);
  EXPECT_EQ(443, request.port);
  EXPECT_EQ("/create", request.path);
  // The JSON escapes are decoded, so the header block arrives with real line ends.
  EXPECT_EQ("X-A: 1\r\n\r\n", request.headers);
  EXPECT_EQ("body", request.body);
  // Not shown to the page; answered with error 3 and no body.
  EXPECT_TRUE(delegate_.messages.empty());
  EXPECT_EQ(Strings{"[\"httpresponse\",7,{\"error\":3,\"lastmodified\":0},"
                    "\"\"]\n"},
            channel_->sent);
}

// The answer is an array of method name, request id, details, headers and, if there is one, the
// body. Empty headers still fill the fourth place, since otherwise the body would be taken for
// them.
TEST_F(ClientChannelTest, RelayResponseKeepsHeadersAndWholeBody) {
  MakeRunning();
  delegate_.accept_requests = true;
  channel_->FromHelper("[\"httprequest\", 9, {\"verb\": \"POST\"}, \"\", \"\"]");
  ASSERT_NE(nullptr, delegate_.last_response);
  EXPECT_TRUE(channel_->sent.empty());

  HttpResponseInfo* response = delegate_.last_response;
  response->lastmodified = 12;
  response->url = "http://relay.test/create";
  // The browser gave no header block; the body holds a zero byte.
  response->body.WriteBytes("a\0b", 3);
  channel_->SendHttpResponse(response);
  EXPECT_EQ(Strings{"[\"httpresponse\",9,{\"error\":0,\"lastmodified\":12,"
                    "\"url\":\"http://relay.test/create\"},\"\","
                    "\"a\\u0000b\"]\n"},
            channel_->sent);

  // A record that was already sent (or never handed out) is refused.
  channel_->sent.clear();
  // The first call used up the record, so passing the same pointer again sends nothing. This keeps
  // one request from being answered twice.
  channel_->SendHttpResponse(response);
  HttpResponseInfo stranger;
  channel_->SendHttpResponse(&stranger);
  EXPECT_TRUE(channel_->sent.empty());

  // With headers and no body the array has four elements.
  channel_->FromHelper("[\"httprequest\", 10, {}, \"\", \"\"]");
  // The second request replaced last_response with a new record, so lastmodified is back at 0 and
  // the url of the first answer is gone.
  delegate_.last_response->headers = "HTTP/1.1 200 OK\r\n\r\n";
  channel_->SendHttpResponse(delegate_.last_response);
  EXPECT_EQ(Strings{"[\"httpresponse\",10,{\"error\":0,\"lastmodified\":0},"
                    "\"HTTP/1.1 200 OK\\r\\n\\r\\n\"]\n"},
            channel_->sent);
}

// The method is the first array element, not text found somewhere in the message: the two
// data-receive messages go to the page although they contain "httprequest". The third has the
// right method but an id that is no number, so it is dropped, with neither a relay, a page message
// nor an answer.
TEST_F(ClientChannelTest, OnlyTheHttpRequestMethodIsRelayed) {
  MakeRunning();
  const std::string chat =
      "[\"data-receive\", \"peer\", \"s1\", \"\\\"httprequest\\\"\"]";
  channel_->FromHelper(chat);
  channel_->FromHelper("[\"data-receive\", \"httprequest\"]");
  channel_->FromHelper("[\"httprequest\", \"not an id\"]");
  EXPECT_TRUE(delegate_.requests.empty());
  EXPECT_EQ((Strings{chat, "[\"data-receive\", \"httprequest\"]"}),
            delegate_.messages);
  EXPECT_TRUE(channel_->sent.empty());
}

TEST_F(ClientChannelTest, SlowPageHandlerIsReported) {
  MakeRunning();
  platform::SetFakeClockMs(100000);
  int32_t cost = 0;
  // The hook holds cost by reference, so the assignments below change how long the next message
  // appears to take. 1500 ms passes without a word and 2500 ms is reported to the helper, so the
  // limit lies between them.
  delegate_.on_message = [&cost](const std::string&) {
    platform::AdvanceFakeClockMs(cost);
  };
  cost = 1500;
  channel_->FromHelper("[\"jc\"]");
  EXPECT_TRUE(channel_->sent.empty());
  cost = 2500;
  channel_->FromHelper("[\"jc\"]");
  EXPECT_EQ(Strings{"[\"comment\",\"JS layer took 2500ms to handle "
                    "message.\"]\n"},
            channel_->sent);
}

// Stop takes the channel out of the registry but leaves unsent page messages in the queue: "a" is
// still counted afterwards.
TEST_F(ClientChannelTest, StopKeepsQueueAndRefusesTwice) {
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  EXPECT_EQ(1, BrowserThreadRegistry::ChannelCount(thread));
  EXPECT_TRUE(channel_->Send("[\"a\"]"));
  channel_->Stop();
  EXPECT_FALSE(channel_->IsRunning());
  EXPECT_EQ(1u, channel_->pending_count());
  EXPECT_EQ(0, BrowserThreadRegistry::ChannelCount(thread));
  channel_->Stop();  // logged, nothing else
  // An online check that was scheduled aborts.
  channel_->posted.emplace_back(5000, ClientChannel::MSG_ONLINE_CHECK);
  EXPECT_TRUE(channel_->Run(ClientChannel::MSG_ONLINE_CHECK));
  EXPECT_EQ(0, channel_->close_calls);
  // A second Start while running deletes the given socket and fails.
  ASSERT_TRUE(channel_->Start(new FramedMessageSocket()));
  EXPECT_FALSE(channel_->Start(new FramedMessageSocket()));
  // While the channel runs, a null socket is refused like the real one before it.
  EXPECT_FALSE(channel_->Start(nullptr));
}

// A channel with the real helper start: progress step 2 carries its error.
class StartingChannel : public FakeChannel {
 public:
  using FakeChannel::FakeChannel;
  // The qualified call skips FakeChannel's version, so start_calls does not move and the result no
  // longer comes from start_result.
  bool StartOstin() override { return ClientChannel::StartOstin(); }
};

TEST_F(ClientChannelTest, HelperStartReportsItsError) {
  // install_dir names a folder without the helper in it.
  SettingsStore settings;
  // Written before Start, because the failed connect makes Start launch the helper from this
  // folder at once.
  ASSERT_TRUE(settings.SetString("install_dir", home_.path() + "/nothing"));
  StartingChannel channel(&delegate_);
  channel.connect_result = false;
  EXPECT_FALSE(channel.Start(new FramedMessageSocket()));
  // The failed connect also reports error 2, but under step 0; step 2 shows that this one comes
  // from the process start.
  EXPECT_EQ("[\"o-connect\",{\"error\":2,\"step\":\"2\"}]",
            delegate_.messages.back());
}

// The host mail.orvane.test is on the public list in PluginUtils and evil.test is on none, so the
// first page gets null. The caller owns the channel that Create returns, and it stays idle until
// Start.
TEST(ClientChannelStaticTest, CreateChecksThePage) {
  ScratchHome home;
  RecordingDelegate delegate;
  EXPECT_EQ(nullptr, ClientChannel::Create(&delegate, "https://evil.test/"));
  std::unique_ptr<ClientChannel> channel(
      ClientChannel::Create(&delegate, "https://mail.orvane.test/inbox"));
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(ClientChannel::kNotConnected, channel->state());
  EXPECT_FALSE(channel->IsRunning());

  std::string version;
  ClientChannel::GetVersion(&version);
  EXPECT_EQ("3.3.3.8675", version);

  const std::string folder =
      home.path() + "/Orvane/Orvane Vesk Plugin/";
  EXPECT_EQ(folder + "veskhost_port",
            ClientChannel::GetPortFilePath(ClientChannel::kMessagePortFile));
  EXPECT_EQ(folder + "veskhost_ws_port",
            ClientChannel::GetPortFilePath(ClientChannel::kWebSocketPortFile));
  int port = 0;
  std::string cookie;
  // Nothing has listened under this new root, so there is no port file to read and the call fails.
  EXPECT_FALSE(ClientChannel::ReadPortFileOfKind(0, &port, &cookie));
}

// ---------------------------------------------------------------------------
// Against a small helper stand-in built from the framed server socket, over
// real loopback.

class FakeHelper : public sig::has_slots<> {
 public:
  bool Listen() {
    // The path is worked out here, so the scratch home must already be in place, and it is the
    // same path the channel reads. It has to be set before Listen.
    server_.set_port_file_path(
        ClientChannel::GetPortFilePath(ClientChannel::kMessagePortFile));
    server_.SignalReadyToAccept.connect(this, &FakeHelper::OnReadyToAccept);
    return server_.Listen();
  }
  void OnReadyToAccept(MessageSocket* server) {
    MessageSocket* accepted = server->Accept();
    if (!accepted) return;
    // Takes ownership of the accepted socket; another connection would replace and destroy it. The
    // signals are connected before control returns to the message loop, so the first message is
    // not missed.
    connection_.reset(accepted);
    accepted->SignalMessage.connect(this, &FakeHelper::OnMessage);
    accepted->SignalClosed.connect(this, &FakeHelper::OnClosed);
  }
  void OnMessage(MessageSocket*, const std::string& text) {
    received.push_back(text);
  }
  void OnClosed(MessageSocket*, int) { closed = true; }
  MessageSocket* connection() { return connection_.get(); }
  void Close() {
    // Dropping the accepted socket is what the channel notices as a close; the listener goes after
    // it.
    connection_.reset();
    server_.Close();
  }

  std::vector<std::string> received;
  bool closed = false;

 private:
  FramedMessageSocket server_;
  std::unique_ptr<MessageSocket> connection_;
};

// Uses the real socket and timers but neither starts nor kills a process. As the start fails,
// Start can succeed only if a helper is already listening.
class LoopbackChannel : public ClientChannel {
 public:
  explicit LoopbackChannel(ClientChannelDelegate* delegate)
      : ClientChannel(delegate, "https://mail.orvane.test/") {}
  bool StartOstin() override { return false; }
  int KillOstinProcesses(bool) override { return 0; }
};

// Runs the thread's messages until |done| holds, for at most 20 s.
bool PumpUntil(const std::function<bool()>& done) {
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  const uint32_t end = vesk_base::TimeAfter(20000);
  while (!done()) {
    // The condition is tested before the deadline, so a result that is already there counts even
    // when time is up. The difference is end minus now and turns negative once the 20 s have
    // passed.
    if (vesk_base::TimeDiff(end, vesk_base::Time()) < 0) return false;
    thread->ProcessMessages(20);
  }
  return true;
}

TEST(ClientChannelLoopbackTest, HandshakeRelayAndHelperLoss) {
  ScratchHome home;
  // The helper stand-in shares the browser thread's socket server.
  vesk_base::Thread* thread = BrowserThreadRegistry::AcquireBrowserThread();
  {
    // The inner scope destroys the channel and the helper before the browser thread is released,
    // since their sockets work on that thread.
    FakeHelper helper;
    ASSERT_TRUE(helper.Listen());
    RecordingDelegate delegate;
    LoopbackChannel channel(&delegate);
    ASSERT_TRUE(channel.Start());
    // No messages have been pumped since Start, so both texts wait in the queue and go out on
    // authorisation.
    EXPECT_TRUE(channel.Send("[\"first\"]"));
    EXPECT_TRUE(channel.Send("[\"second\",{\"kp\":\"secret\"}]"));

    ASSERT_TRUE(PumpUntil([&] { return helper.received.size() >= 2; }));
    // The list holds exactly the two page messages, so the handshake that came before them is not
    // delivered as a message.
    EXPECT_EQ((Strings{"[\"first\"]", "[\"second\",{\"kp\":\"secret\"}]"}),
              helper.received);
    ASSERT_TRUE(PumpUntil([&] {
      return !delegate.messages.empty() &&
             delegate.messages.back() == "[\"o-ready\"]";
    }));
    EXPECT_EQ("[\"o-connect\",{\"step\":\"0\"}]", delegate.messages[0]);
    // The handshake tells the helper which page is connected, as a JSON object with its url.
    EXPECT_EQ("{\"url\":\"https://mail.orvane.test/\"}",
              helper.connection()->host_description());

    ASSERT_TRUE(helper.connection()->Send("[\"vn\",\"3.3\"]"));
    ASSERT_TRUE(PumpUntil([&] { return channel.state() == 3; }));
    EXPECT_EQ("[\"vn\",\"3.3\"]", delegate.messages.back());

    // The helper goes away while running: o-dead and a restart attempt.
    helper.Close();
    ASSERT_TRUE(PumpUntil([&] {
      return !delegate.messages.empty() &&
             delegate.messages.back() == "[\"o-dead\"]";
    }));
    EXPECT_EQ(ClientChannel::kNotConnected, channel.state());
    EXPECT_TRUE(channel.restart_tried());
    channel.Stop();
  }
  // Pairs with AcquireBrowserThread and sets the caller's pointer to null, so it cannot be used
  // afterwards.
  BrowserThreadRegistry::ReleaseBrowserThread(&thread);
  EXPECT_EQ(nullptr, thread);
}

}  // namespace
}  // namespace ostin
