/*
 * Exercises BrowserListener in two ways: with scripted page sockets that hand it messages
 * directly, and over real loopback ports with port files in a temporary home folder. In both, a
 * Recorder turns handler calls and listener signals into strings, so that a test can compare what
 * happened, and in which order, with a plain list. Messages, closes and sends on the scripted
 * pages run synchronously inside the call that triggers them, whereas deadlines, record deletion
 * and real socket traffic need the current thread's queue to be run. Pointers to pages and records
 * stay valid only until that queue deletes a closed record, so names needed later are copied
 * beforehand.
 */
#include "vesk/vernostin/browserlistener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testsupport.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/json.h"
#include "vesk/base/pathname.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/framedmessagesocket.h"
#include "vesk/vernostin/websocketmessagesocket.h"

namespace ostin {
namespace {

// Records every call of a handler and what the listener reports.
class Recorder : public sig::has_slots<> {
 public:
  // Handler calls go to |sink|, or to this recorder's own events when it is null. Two recorders
  // given one sink show the order in which they ran relative to each other; the tag tells their
  // entries apart.
  explicit Recorder(const std::string& tag = "",
                    std::vector<std::string>* sink = nullptr)
      : tag_(tag), sink_(sink ? sink : &events) {}

  // Entries have the form tag:connection:message, with the message written back as compact JSON,
  // so spaces in the delivered text do not show up in the expected strings.
  void OnMethod(const std::string& name, const Json::Value& message) {
    sink_->push_back(tag_ + ":" + name + ":" +
                     vesk_base::JsonValueToString(message));
    // The entry is stored before the action runs, so a call is still counted when the action
    // throws or closes the connection.
    if (action) action(name, message);
  }
  void OnOpened(const std::string& name) { events.push_back("opened:" + name); }
  void OnReceived(const std::string& name) {
    events.push_back("received:" + name);
  }
  void OnActive(BrowserConnection* c) { events.push_back("active:" + c->name()); }
  void OnClosed(const std::string& name) { events.push_back("closed:" + name); }
  void OnEmpty() { events.push_back("empty"); }

  // Signals raised before this call are not recorded, so tests call it before adding the pages
  // whose events they check. These entries go to events even when handler calls go to a shared
  // sink.
  void Follow(BrowserListener* listener) {
    listener->SignalConnectionOpened.connect(this, &Recorder::OnOpened);
    listener->SignalMessageReceived.connect(this, &Recorder::OnReceived);
    listener->SignalActiveConnectionChanged.connect(this, &Recorder::OnActive);
    listener->SignalConnectionClosed.connect(this, &Recorder::OnClosed);
    listener->SignalConnectionListEmpty.connect(this, &Recorder::OnEmpty);
  }

  std::vector<std::string> events;
  // Optional behaviour of the handler, run inside the dispatch; tests use it to send, throw or
  // close from there.
  std::function<void(const std::string&, const Json::Value&)> action;

 private:
  std::string tag_;
  // Not owned. It may point at this object's own events, so a copied Recorder would go on writing
  // into the original.
  std::vector<std::string>* sink_;
};

// Each test gets a fresh listener and recorder. The recorder hears nothing until the test calls
// Follow.
class BrowserListenerTest : public ::testing::Test {
 protected:
  FakeBrowserListener listener_;
  Recorder recorder_;
};

TEST_F(BrowserListenerTest, HandlersRunInRegistrationOrder) {
  std::vector<std::string> calls;
  Recorder first("first", &calls), second("second", &calls), other("other");
  EXPECT_TRUE(listener_.method_names().empty());
  // "n" is registered before "m" so that the sorted result of method_names differs from the
  // registration order.
  listener_.RegisterHandler("n", &other, &Recorder::OnMethod);
  listener_.RegisterHandler("m", &first, &Recorder::OnMethod);
  listener_.RegisterHandler("m", &second, &Recorder::OnMethod);
  // Each name once, however many handlers it has.
  EXPECT_EQ((std::vector<std::string>{"m", "n"}), listener_.method_names());
  recorder_.Follow(&listener_);
  FakePageSocket* page = listener_.AddPage();
  // A copy, because NameOf returns a reference into the connection record.
  const std::string name = listener_.NameOf(page);

  // Deliver raises the socket's message signal directly, so the page can be heard here without
  // having been authorised.
  page->Deliver("[\"m\", 1, {\"a\": [2]}]");
  EXPECT_EQ((std::vector<std::string>{
                "first:" + name + ":[\"m\",1,{\"a\":[2]}]",
                "second:" + name + ":[\"m\",1,{\"a\":[2]}]"}),
            calls);
  EXPECT_TRUE(other.events.empty());
  // The arrival is reported before the change of the active connection, since the latter belongs
  // to the dispatch.
  EXPECT_EQ((std::vector<std::string>{"received:" + name, "active:" + name}),
            recorder_.events);
  EXPECT_EQ(listener_.RecordOf(page), listener_.ActiveConnection());

  // The same connection again: no second change of the active connection.
  page->Deliver("[\"n\"]");
  EXPECT_EQ(1u, other.events.size());
  // Two events from the first message plus one "received" from the second; a repeated "active"
  // would make it four.
  EXPECT_EQ(3u, recorder_.events.size());
}

TEST_F(BrowserListenerTest, MalformedMessagesAreLoggedAndIgnored) {
  Recorder handler;
  listener_.RegisterHandler("m", &handler, &Recorder::OnMethod);
  recorder_.Follow(&listener_);
  FakePageSocket* page = listener_.AddPage();
  // Thousands of nested arrays, none of them closed: the parser has to turn this down with an
  // error rather than recurse without bound or let an exception out.
  std::string deep(5000, '[');
  const struct {
    std::string text;
    const char* logged;
  } kCases[] = {
      {"not json", "couldn't parse JSON (not json), error is : "},
      {"[\"m\", {\"kp\":\"s3cret\"}", "couldn't parse JSON ("},
      {deep, "couldn't parse JSON ("},
      // Logged from the parsed value, in compact form.
      {"{\"m\": 1}", "couldn't get method from params ({\"m\":1})"},
      {"[]", "couldn't get method from params ([])"},
      {"[null]", "couldn't get method from params ([null])"},
      {"[[\"m\"]]", "couldn't get method from params ([[\"m\"]])"},
  };
  for (const auto& c : kCases) {
    LogCapture log;
    page->Deliver(c.text);
    EXPECT_TRUE(log.Has(c.logged)) << c.text.substr(0, 40) << "\n" << log.text();
    // The second case holds a secret in text that lacks its closing bracket. No parsed value
    // exists there from which single members could be masked, so the raw text must not reach the
    // log as it is.
    EXPECT_FALSE(log.Has("s3cret")) << log.text();
  }
  EXPECT_TRUE(handler.events.empty());
  EXPECT_EQ(nullptr, listener_.ActiveConnection());
  EXPECT_TRUE(page->sent.empty());
  for (const std::string& event : recorder_.events) {
    // rfind with position 0 can match only at the start, so it returns 0 exactly when the event
    // begins with the prefix. Text that yields no method name is not reported as a received
    // message.
    EXPECT_EQ(0u, event.rfind("received:", 0)) << event;
  }
}

TEST_F(BrowserListenerTest, UnknownMethodStillMakesTheConnectionActive) {
  recorder_.Follow(&listener_);
  FakePageSocket* page = listener_.AddPage();
  LogCapture log;
  page->Deliver("[\"nosuch\", 1]");
  EXPECT_TRUE(log.Has("Non-existent method nosuch called - ignored"));
  EXPECT_EQ(listener_.RecordOf(page), listener_.ActiveConnection());
  // The active connection changes although no handler is bound to the name, so the switch does not
  // depend on finding one.
  EXPECT_EQ("active:" + listener_.NameOf(page), recorder_.events.back());
  EXPECT_TRUE(page->sent.empty());
}

TEST_F(BrowserListenerTest, SecretsStayOutOfTheLogButReachHandlers) {
  Recorder handler;
  // Replies from inside the dispatch, once by name and once to all, so that a single delivery
  // passes through the receiving, sending and broadcasting log lines.
  handler.action = [this](const std::string& name, const Json::Value&) {
    Json::Value reply(Json::arrayValue);
    reply.append("r");
    reply.append(Json::Value(Json::objectValue));
    reply[1]["kp"] = "outgoing-secret";
    listener_.SendToConnection(name, reply, vesk_base::LS_INFO);
    listener_.Broadcast(reply);
  };
  listener_.RegisterHandler("m", &handler, &Recorder::OnMethod);
  FakePageSocket* page = listener_.AddPage();
  // Broadcast skips connections that are not authorised; without this the page would get only the
  // direct reply.
  page->Authorize();
  LogCapture log;
  // "kp" occurs at the top of the object and again one level down, so masking only the outer
  // member would leave "deep" in the log.
  page->Deliver("[\"m\", {\"kp\": \"in-secret\", \"x\": {\"kp\":\"deep\"}}]");
  ASSERT_EQ(1u, handler.events.size());
  EXPECT_NE(std::string::npos, handler.events[0].find("in-secret"));
  EXPECT_NE(std::string::npos, handler.events[0].find("deep"));
  EXPECT_TRUE(log.Has("Recving "));
  EXPECT_TRUE(log.Has("Sending "));
  EXPECT_TRUE(log.Has("Broadcasting "));
  EXPECT_TRUE(log.Has("REDACTED"));
  for (const char* secret : {"in-secret", "deep", "outgoing-secret"}) {
    EXPECT_FALSE(log.Has(secret)) << log.text();
  }
  // What goes to the page is the message itself.
  ASSERT_EQ(2u, page->sent.size());
  EXPECT_EQ("[\"r\",{\"kp\":\"outgoing-secret\"}]", page->sent[0]);
}

TEST_F(BrowserListenerTest, ThrowingHandlerDoesNotEndTheProcess) {
  Recorder thrower, next("next");
  thrower.action = [](const std::string&, const Json::Value&) {
    throw std::runtime_error("bad value");
  };
  listener_.RegisterHandler("m", &thrower, &Recorder::OnMethod);
  FakePageSocket* page = listener_.AddPage();
  LogCapture log;
  // An exception that escaped the dispatch would come out of this call and end the test body
  // before the checks below.
  page->Deliver("[\"m\"]");
  EXPECT_TRUE(log.Has("bad value"));
  // The listener keeps working.
  listener_.RegisterHandler("n", &next, &Recorder::OnMethod);
  page->Deliver("[\"n\"]");
  EXPECT_EQ(1u, next.events.size());
}

TEST_F(BrowserListenerTest, SendAndBroadcast) {
  FakePageSocket* a = listener_.AddPage();
  FakePageSocket* b = listener_.AddPage(true);
  FakePageSocket* c = listener_.AddPage();
  // Authorised up front, because Broadcast reaches only connections that have completed the
  // handshake.
  for (FakePageSocket* page : {a, b, c}) page->Authorize();
  // A local peer that has not given the cookie.
  FakePageSocket* stranger = listener_.AddPage(true);
  Json::Value message(Json::arrayValue);
  message.append("x");
  message.append(1);

  listener_.SendToConnection(listener_.NameOf(b), message, vesk_base::LS_INFO);
  EXPECT_EQ((std::vector<std::string>{"[\"x\",1]"}), b->sent);
  EXPECT_TRUE(a->sent.empty());

  {
    LogCapture log;
    // A name this listener has not given out: the send must end in a log line, not in a failed
    // look-up.
    listener_.SendToConnection("BrowserConnection-999999", message,
                               vesk_base::LS_INFO);
    EXPECT_TRUE(log.Has("Trying to send message to unknown connection: "
                        "BrowserConnection-999999"));
  }

  LogCapture log;
  // b is left out, so its count stays at the 1 from the direct send while a and c go from 0 to 1.
  listener_.Broadcast(message, listener_.NameOf(b));
  EXPECT_EQ(1u, a->sent.size());
  EXPECT_EQ(1u, b->sent.size());
  EXPECT_EQ(1u, c->sent.size());
  EXPECT_TRUE(log.Has("Broadcasting [\"x\",1] on these connections:"));
  // The leading spaces pick out the line in the list of recipients. A lower position for a than
  // for c shows that the list follows the order of acceptance.
  size_t pos_a = log.text().find("        " + listener_.NameOf(a));
  size_t pos_c = log.text().find("        " + listener_.NameOf(c));
  EXPECT_NE(std::string::npos, pos_a);
  EXPECT_NE(std::string::npos, pos_c);
  EXPECT_LT(pos_a, pos_c);

  // With nobody excluded each total rises to 2: two broadcasts for a and c, one direct send and
  // one broadcast for b.
  listener_.Broadcast(message);
  EXPECT_EQ(2u, a->sent.size());
  EXPECT_EQ(2u, b->sent.size());
  EXPECT_EQ(2u, c->sent.size());
  EXPECT_TRUE(stranger->sent.empty());
  // This log spans both broadcasts, so the unauthorised connection was listed in neither.
  EXPECT_FALSE(log.Has("        " + listener_.NameOf(stranger)));
}

TEST_F(BrowserListenerTest, ClosingTheLastConnection) {
  recorder_.Follow(&listener_);
  FakePageSocket* a = listener_.AddPage();
  FakePageSocket* b = listener_.AddPage();
  // Copied now, since the names are compared after their records have been released.
  const std::string name_a = listener_.NameOf(a);
  const std::string name_b = listener_.NameOf(b);
  a->Authorize();
  // Makes a the active connection, so that its close also has to clear the active pointer.
  a->Deliver("[\"x\"]");
  a->Deliver("[\"x\"]");
  recorder_.events.clear();

  // b never gave its cookie: it does not keep the helper running.
  a->PeerCloses();
  EXPECT_EQ((std::vector<std::string>{"closed:" + name_a, "empty"}),
            recorder_.events);
  // The record can no longer be found as soon as the close is reported, although its deletion
  // waits for the queue to run.
  EXPECT_EQ(nullptr, listener_.FindConnection(name_a));
  EXPECT_EQ(nullptr, listener_.ActiveConnection());
  RunPendingMessages();

  LogCapture log;
  b->PeerCloses();
  // "empty" comes a second time: first when the last authorised connection went, now when the last
  // connection of any kind went.
  EXPECT_EQ((std::vector<std::string>{"closed:" + name_a, "empty",
                                      "closed:" + name_b, "empty"}),
            recorder_.events);
  EXPECT_TRUE(log.Has("Connection \"" + name_b + "\" closed"));
  EXPECT_TRUE(log.Has("Connection list is empty"));
  EXPECT_TRUE(listener_.connections().empty());
  RunPendingMessages();
}

// A connection that does not complete its handshake in time is closed; an
// authorised one stays, and an unauthorised one closing leaves it alone.
TEST_F(BrowserListenerTest, UnauthorisedConnectionsHaveATimeLimit) {
  EXPECT_EQ(10000, listener_.auth_timeout_ms());
  EXPECT_EQ(32u * 1024 * 1024, listener_.max_pending_output());
  // Both settings are applied when a connection is accepted, so they have to be set before the
  // pages are added.
  listener_.set_auth_timeout_ms(30);
  listener_.set_max_pending_output(4096);
  recorder_.Follow(&listener_);
  FakePageSocket* page = listener_.AddPage();
  FakePageSocket* idle = listener_.AddPage();
  FakePageSocket* slow = listener_.AddPage();
  // The sockets of idle and slow must not be touched once the deadline has passed, as their
  // records are deleted with them; only these copies are used from there on.
  const std::string idle_name = listener_.NameOf(idle);
  const std::string slow_name = listener_.NameOf(slow);
  // The listener passes its limit on to the accepted socket, which is where unsent bytes are
  // counted.
  EXPECT_EQ(4096u, idle->max_pending_output());
  page->Authorize();
  recorder_.events.clear();

  // Early on nothing happens.
  vesk_base::Thread::Current()->ProcessMessages(5);
  EXPECT_EQ(3u, listener_.connections().size());
  LogCapture log;
  // Far beyond the 30 ms limit, so both deadlines fall due within this one run of the queue, in
  // the order of acceptance.
  vesk_base::Thread::Current()->ProcessMessages(200);
  EXPECT_EQ(1u, listener_.connections().size());
  EXPECT_NE(nullptr, listener_.RecordOf(page));
  EXPECT_TRUE(log.Has("Connection \"" + idle_name +
                      "\" was not authorised within 30 ms; closing it."));
  EXPECT_TRUE(log.Has("Connection \"" + slow_name + "\" was not authorised"));
  // The authorised page still counts: no "empty" yet.
  EXPECT_EQ((std::vector<std::string>{"closed:" + idle_name,
                                      "closed:" + slow_name}),
            recorder_.events);
}

TEST_F(BrowserListenerTest, HandlerThatClosesItsConnection) {
  Recorder handler;
  handler.action = [this](const std::string& name, const Json::Value&) {
    // Closes the connection while its own socket is still delivering the message, so the record
    // and socket must outlive this call. That is why deletion is left to the queue.
    listener_.CloseConnection(name);
  };
  listener_.RegisterHandler("bye", &handler, &Recorder::OnMethod);
  FakePageSocket* page = listener_.AddPage();
  page->Deliver("[\"bye\"]");
  // A closed record never becomes the active connection.
  EXPECT_EQ(nullptr, listener_.ActiveConnection());
  EXPECT_TRUE(listener_.connections().empty());
  // Until it is deleted, what the closed socket still reports is ignored.
  LogCapture log;
  // Valid only because the queue has not run since the close; after RunPendingMessages below, page
  // would dangle.
  page->Deliver("[\"bye\"]");
  page->PeerCloses();
  // Still the single call from the first delivery: the listener stopped following the socket when
  // the connection was closed.
  EXPECT_EQ(1u, handler.events.size());
  EXPECT_FALSE(log.Has("unknown socket"));
  EXPECT_FALSE(log.Has("Connection list is empty"));
  RunPendingMessages();
}

TEST_F(BrowserListenerTest, OpenedAndActiveJid) {
  recorder_.Follow(&listener_);
  FakePageSocket* page = listener_.AddPage();
  page->Authorize();
  EXPECT_EQ("opened:" + listener_.NameOf(page), recorder_.events[0]);
  // Empty for different reasons: here no message has been dispatched and there is no active
  // connection, while after the delivery below there is one, but without a "jid".
  EXPECT_EQ("", listener_.ActiveConnectionJid());
  page->Deliver("[\"x\"]");
  EXPECT_EQ("", listener_.ActiveConnectionJid());
  listener_.RecordOf(page)->vn_args["jid"] = "user@example.test/r";
  EXPECT_EQ("user@example.test/r", listener_.ActiveConnectionJid());
  // vn_args need not be an object. Looking up a member name in a JSON number is an error in the
  // JSON library, so the type has to be checked before the key is read.
  listener_.RecordOf(page)->vn_args = Json::Value(5);
  EXPECT_EQ("", listener_.ActiveConnectionJid());
}

// Over real loopback sockets: both listeners, the port files, the names.
class BrowserListenerSocketTest : public ::testing::Test {
 protected:
  // The home variable is set before the application-data folder is asked for, so that the port
  // files land in a new temporary directory and not in the user's own. mkdtemp writes the final
  // name into |pattern|, which therefore has to be a writable array.
  void SetUp() override {
    char pattern[] = "/tmp/vesk-listener-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    home_ = pattern;
    home_env_.emplace("VESK_HOME", home_);
    vesk_base::Filesystem* fs = vesk_base::Filesystem::default_filesystem();
    fs->SetOrganizationName("Orvane");
    fs->SetApplicationName("Orvane Vesk Plugin");
    vesk_base::Pathname folder;
    ASSERT_TRUE(fs->GetAppDataFolder(&folder, true));
    folder_ = folder.pathname();
  }
  void TearDown() override {
    // The environment goes back to its former state first, so nothing resolves to the directory
    // once it is removed.
    home_env_.reset();
    std::string command = "rm -rf '" + home_ + "'";
    EXPECT_EQ(0, system(command.c_str()));
  }
  // Optional so that the variable can be set after the directory exists and restored at a chosen
  // moment in TearDown.
  std::optional<platform::ScopedEnv> home_env_;

  bool IsFile(const std::string& name) {
    return vesk_base::Filesystem::default_filesystem()->IsFile(
        vesk_base::Pathname(folder_ + name));
  }

  // Runs the thread's loop until |done| or a generous time-out.
  bool Wait(const std::function<bool()>& done) {
    // The listener and the client sockets share this thread, so waiting has to keep running its
    // queue; a plain sleep would stall both ends. The condition is tested before the clock, so one
    // that already holds returns at once.
    uint32_t start = vesk_base::Time();
    while (!done()) {
      if (vesk_base::TimeDiff(vesk_base::Time(), start) > 20000) return false;
      vesk_base::Thread::Current()->ProcessMessages(10);
    }
    return true;
  }

  std::string home_;
  std::string folder_;
};

// Fails at writing the port file, which makes the WebSocket half of Start fail without needing an
// occupied port.
class FailingPortFileSocket : public WebSocketMessageSocket {
 public:
  bool WritePortFile(int, const std::string&) override { return false; }
};

class NoWebSocketListener : public BrowserListener {
 public:
  NoWebSocketListener() : BrowserListener(vesk_base::Thread::Current()) {}

 protected:
  MessageSocket* CreateWebSocketListener() override {
    return new FailingPortFileSocket;
  }
};

TEST_F(BrowserListenerSocketTest, NamesAndPortFiles) {
  BrowserListener listener(vesk_base::Thread::Current());
  ASSERT_TRUE(listener.Start());
  // A second Start is refused, and the checks below show that the refusal leaves the files of the
  // running listener in place.
  EXPECT_FALSE(listener.Start());
  EXPECT_TRUE(IsFile(kPortFileName));
  EXPECT_TRUE(IsFile(kWebSocketPortFileName));

  Recorder handler;
  listener.RegisterHandler("hello", &handler, &Recorder::OnMethod);
  Recorder recorder;
  recorder.Follow(&listener);

  // A plugin: the framed socket with the cookie from the port file.
  FramedMessageSocket plugin;
  plugin.set_port_file_path(folder_ + kPortFileName);
  plugin.set_host_description("{\"url\":\"https://a.test/\"}");
  ASSERT_TRUE(plugin.ConnectClient(nullptr));
  // Waiting here before the page connects fixes the order of acceptance, which the front and back
  // look-ups and the numbering check rely on.
  ASSERT_TRUE(Wait([&] { return listener.connections().size() == 1; }));

  // A page over the WebSocket port; naming happens at accept.
  int ws_port = 0;
  std::string cookie;
  ASSERT_TRUE(MessageSocket::ReadPortFile(folder_ + kWebSocketPortFileName,
                                          &ws_port, &cookie, nullptr));
  std::unique_ptr<vesk_base::AsyncSocket> page(
      vesk_base::Thread::Current()->socketserver()->CreateAsyncSocket(
          AF_INET, SOCK_STREAM));
  ASSERT_TRUE(page);
  page->Connect(vesk_base::SocketAddress("127.0.0.1", ws_port));
  ASSERT_TRUE(Wait([&] { return listener.connections().size() == 2; }));

  const std::string first = listener.connections().front()->name();
  const std::string second = listener.connections().back()->name();
  const std::string prefix = "BrowserConnection-";
  const std::string ws_prefix = "WebSocketConnection-";
  ASSERT_EQ(0u, first.rfind(prefix, 0)) << first;
  ASSERT_EQ(0u, second.rfind(ws_prefix, 0)) << second;
  // Both kinds of name draw on one counter: a plugin named BrowserConnection-7 is followed by
  // WebSocketConnection-8. Only the difference is checked, so the starting number does not matter.
  EXPECT_EQ(std::stoi(first.substr(prefix.size())) + 1,
            std::stoi(second.substr(ws_prefix.size())));

  // The plugin's handshake completes and its message is dispatched.
  ASSERT_TRUE(Wait([&] { return plugin.authorized(); }));
  ASSERT_TRUE(plugin.Send("[\"hello\",\"there\"]"));
  ASSERT_TRUE(Wait([&] { return !handler.events.empty(); }));
  // The recorder has no tag, hence the leading colon.
  EXPECT_EQ(":" + first + ":[\"hello\",\"there\"]", handler.events[0]);
  // The page connected but sent no handshake, so the only connection that can have opened is the
  // plugin's.
  EXPECT_EQ("opened:" + first, recorder.events[0]);
  // Set on the client before connecting and read here from the accepted socket, so it travelled
  // with the handshake.
  EXPECT_EQ("{\"url\":\"https://a.test/\"}",
            listener.connections().front()->socket()->host_description());

  listener.Stop();
  EXPECT_TRUE(listener.connections().empty());
  EXPECT_FALSE(IsFile(kPortFileName));
  EXPECT_FALSE(IsFile(kWebSocketPortFileName));
  // Stop emits nothing.
  EXPECT_EQ(std::string::npos,
            testing::PrintToString(recorder.events).find("closed:"));
}

// Real sockets that never finish: a WebSocket handshake that trickles in
// without ever completing, and a plugin socket that never sends its cookie.
// Both are closed at the time limit, and the listener is empty again.
TEST_F(BrowserListenerSocketTest, HandshakesThatNeverCompleteAreClosed) {
  BrowserListener listener(vesk_base::Thread::Current());
  // Shorter than the default so that the test ends quickly; set before Start so that it covers
  // each accepted connection.
  listener.set_auth_timeout_ms(300);
  Recorder recorder;
  recorder.Follow(&listener);
  ASSERT_TRUE(listener.Start());
  int ports[2] = {0, 0};
  std::string cookie;
  // Index 0 is the WebSocket port and index 1 the plugin port; the pages below use the same
  // indices. The cookie is read but not sent, so neither side can become authorised.
  ASSERT_TRUE(MessageSocket::ReadPortFile(folder_ + kWebSocketPortFileName,
                                          &ports[0], &cookie, nullptr));
  ASSERT_TRUE(MessageSocket::ReadPortFile(folder_ + kPortFileName, &ports[1],
                                          &cookie, nullptr));
  vesk_base::SocketServer* ss = vesk_base::Thread::Current()->socketserver();
  std::unique_ptr<vesk_base::AsyncSocket> pages[2];
  int closed = 0;
  struct CloseCounter : public sig::has_slots<> {
    // Counts closes seen from the client's end, which shows that the listener really ended the
    // connections and did not merely drop its records.
    void OnClose(vesk_base::AsyncSocket*, int) { ++*count; }
    int* count;
  } counter;
  counter.count = &closed;
  for (int i = 0; i < 2; ++i) {
    pages[i].reset(ss->CreateAsyncSocket(AF_INET, SOCK_STREAM));
    pages[i]->SignalCloseEvent.connect(&counter, &CloseCounter::OnClose);
    pages[i]->Connect(vesk_base::SocketAddress("127.0.0.1", ports[i]));
  }
  ASSERT_TRUE(Wait([&] { return listener.connections().size() == 2; }));
  // A byte of the request every 50 ms: never a complete handshake.
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const uint32_t start = vesk_base::Time();
  // The text is 33 bytes long, so at 50 ms each it would last about 1650 ms, well past the 300 ms
  // limit. It also lacks the blank line that ends a request, so even the whole of it is no
  // handshake. Steady traffic must not extend the deadline.
  for (size_t i = 0; i < request.size() && closed == 0; ++i) {
    pages[0]->Send(&request[i], 1);
    vesk_base::Thread::Current()->ProcessMessages(50);
  }
  ASSERT_TRUE(Wait([&] { return closed == 2; }));
  // The deadline starts at accept, slightly before |start| is taken, so the measured time can fall
  // a little short of 300 ms.
  EXPECT_GE(vesk_base::TimeDiff(vesk_base::Time(), start), 250);
  EXPECT_TRUE(listener.connections().empty());
  // Neither connection was authorised, so this comes from the removal of the last connection of
  // any kind.
  EXPECT_EQ("empty", recorder.events.back());
  listener.Stop();
}

TEST_F(BrowserListenerSocketTest, StartFailsWholeWhenOnePortCannotOpen) {
  NoWebSocketListener listener;
  LogCapture log;
  EXPECT_FALSE(listener.Start());
  EXPECT_TRUE(log.Has("Unable to start server socket."));
  // The plugin side has no fault of its own here, yet its port file must be gone too: a file left
  // behind would point plugins at a port on which nobody listens.
  EXPECT_FALSE(IsFile(kPortFileName));
  EXPECT_FALSE(IsFile(kWebSocketPortFileName));
}

}  // namespace
}  // namespace ostin
