/*
 * Drives a JingleMessageHandler as a browser page would: JSON arrays are delivered to fake page
 * sockets, pass through a fake listener to the handler, and come back as recorded session calls,
 * log lines and JSON sent to the page. The fake handler overrides the factory hooks, so sessions,
 * allocators and checkers are test doubles, while the channel manager is real but runs on a null
 * media engine. Per-page state such as the port allocator, experiments and encoder configuration
 * lives in the listener's connection record, and calls are found by page name plus session id.
 * Settings are filled in before the handler starts, and the handler must go before the log manager
 * and channel manager it points to.
 */
#include "vesk/vernostin/jinglemessagehandler.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/json.h"
#include "vesk/base/pathname.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/client/connectivitychecker.h"
#include "vesk/p2p/client/httpportallocator.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/win32devicemanager.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/jsontext_testutil.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/ostinmediasession.h"
#include "vesk/vernostin/reportserver_testutil.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

using testing_util::J;

// NudgeInput does nothing, so a nudge sent through this monitor has no effect while the tests run.
class StillIdleMonitor : public IdleMonitor {
 public:
  void NudgeInput() override {}
};

// Records the encoder configurations the channel manager hands on.
class ConfigEngine : public phone::NullMediaEngine {
 public:
  // Accepts whatever arrives, so a configuration the tests see fail was turned down before it
  // reached the engine.
  bool SetDefaultVideoEncoderConfig(
      const phone::VideoEncoderConfig& config) override {
    configs.push_back(config);
    return true;
  }
  // Grows in call order and is never emptied here. Tests clear it after initializing the channel
  // manager, so that its size counts only what came later.
  std::vector<phone::VideoEncoderConfig> configs;
};

// Makes monitoring() callable from the tests, which read it to see whether the microphone monitor
// is on.
class TestChannelManager : public OstinChannelManager {
 public:
  using OstinChannelManager::OstinChannelManager;
  using phone::ChannelManager::monitoring;
};

// A session that records the operations the handler calls.
class FakeSession : public OstinMediaSession {
 public:
  using OstinMediaSession::OstinMediaSession;
  // Writes through the test's own flag, so that flag must outlive the session. The fixture
  // destroys the handler after a test's locals are gone, which means a test that sets the pointer
  // has to see its session deleted before it returns.
  ~FakeSession() override {
    if (deleted) *deleted = true;
  }

  // Recorded before the result is returned, so a failing start still shows up in the calls.
  bool Initiate() override {
    calls.push_back("Initiate");
    return initiate_result;
  }
  // Focus is a plain flag that tests may also set directly. That gives a call focus without a
  // "setcallfocus" message and without the handler announcing a new state.
  bool HasFocus() const override { return focus; }
  void SetFocus() override { focus = true; }
  void LoseFocus() override { focus = false; }
// Each recorded operation adds to both lists, but Initiate and Say add to calls only. After one
// Initiate the indexes are therefore shifted by one: the operation at calls[7] has its message at
// messages[6].
#define RECORD(Name)                                  \
  void Name(const Json::Value& message) override {    \
    calls.push_back(#Name);                            \
    messages.push_back(message);                       \
  }
  RECORD(OnAck)
  RECORD(OnCandidates)
  RECORD(OnTransport)
  RECORD(OnAccept)
  RECORD(OnLocalDescription)
  RECORD(OnRemoteDescription)
  RECORD(OnDataSend)
  RECORD(OnDebug)
  RECORD(OnMute)
  RECORD(OnSetCallOptions)
#undef RECORD

  // Sends a message and keeps using itself afterwards, as a session does.
  void Say(const Json::Value& message) {
    Send(message, 2);
    // Touches the object after Send has returned. Send can close the connection and end this very
    // call, so this line works only if the handler puts off deleting the session.
    calls.push_back("said");
  }

  // Copied from the handler's flag of the same name when the session is created.
  bool initiate_result = true;
  bool focus = false;
  // Null while no test is watching for the deletion.
  bool* deleted = nullptr;
  std::vector<std::string> calls;
  std::vector<Json::Value> messages;
};

// Answers every upload at once with a report id, or refuses to start it.
class FakeUploads : public LogManager {
 public:
  FakeUploads(SettingsStore* settings, VersionInfo* version)
      : LogManager(settings, version, "Orvane_Vesk_Plugin") {}
  // Starts nothing and reports nothing by itself: a test completes an upload by firing
  // SignalUploadComplete with the kept user_value. Tag and email are recorded for refused starts
  // too, the value only for accepted ones. After one refusal the lists no longer line up, for
  // example tags[3] belongs to values[2].
  int UploadLogs(const std::string& tag, const std::string& email,
                 int user_value) override {
    tags.push_back(tag);
    emails.push_back(email);
    if (refuse) return UPLOAD_FILE_ERROR;
    values.push_back(user_value);
    return UPLOAD_OK;
  }
  std::vector<std::string> tags;
  std::vector<std::string> emails;
  std::vector<int> values;
  bool refuse = false;
};

// Initialize succeeds and Start only sets a flag, so no check runs. The test ends it by firing
// SignalCheckDone itself.
class FakeChecker : public p2p::ConnectivityChecker {
 public:
  using p2p::ConnectivityChecker::ConnectivityChecker;
  bool Initialize() override { return true; }
  void Start() override { started = true; }
  bool started = false;
};

// Adds nothing but a distinct type, which lets a dynamic_cast tell the browser allocator from the
// plain one.
class MarkedBrowserAllocator : public p2p::HttpPortAllocator {
 public:
  using p2p::HttpPortAllocator::HttpPortAllocator;
};

// Replaces the handler's factory and scheduling hooks with ones that record or return fakes, and
// makes OnMessage public so that a timer message can be delivered by hand.
class TestHandler : public JingleMessageHandler {
 public:
  using JingleMessageHandler::JingleMessageHandler;
  using JingleMessageHandler::OnMessage;

  // The cast holds because CreateMediaSession below builds nothing but FakeSession objects. An
  // unknown name or id gives null.
  FakeSession* Session(const std::string& name, const std::string& sid) {
    return static_cast<FakeSession*>(FindSession(name, sid));
  }
  // Runs one ping pass synchronously. Since SchedulePingBrowser only counts, passes happen exactly
  // when a test asks for them and no test waits on a timer.
  void PingPass() {
    vesk_base::Message msg;
    msg.id = MSG_PING_BROWSER;
    OnMessage(&msg);
  }

  // Counts requests for a next pass, including the one made when the handler starts.
  int ping_schedules = 0;
  std::vector<std::string> user_agents;
  // The most recently created checker, kept for observation and not owned here. A test sets it to
  // null to find out whether another one gets created.
  FakeChecker* checker = nullptr;
  // Read when a session is created, so it must be set before the "jn" message it should affect.
  bool initiate_result = true;
  // While false, proxy detection is only recorded and no answer ever reaches the allocator.
  bool detect_proxies = false;

 protected:
  OstinMediaSession* CreateMediaSession(
      BrowserConnection* connection, const std::string& jid,
      const std::string& session_id, const std::string& session_type,
      const std::string& direction,
      p2p::PortAllocator* port_allocator) override {
    // Kept so that a test can check that the call gathers through the allocator of its own page's
    // connection.
    last_allocator = port_allocator;
    auto* session = new FakeSession(connection, jid, session_id, session_type,
                                    direction, port_allocator, cm, nullptr,
                                    nullptr, nullptr);
    // Set before the session is returned, because the handler calls Initiate only once it has the
    // object.
    session->initiate_result = initiate_result;
    return session;
  }
  void SchedulePingBrowser() override { ++ping_schedules; }
  p2p::ConnectivityChecker* CreateConnectivityChecker(
      const std::string& jid, const std::string& session_id,
      const std::string& name) override {
    checker = new FakeChecker(vesk_base::Thread::Current(), jid, session_id,
                              "oveskplugin", "", name);
    return checker;
  }
  p2p::HttpPortAllocatorBase* CreateBrowserPortAllocator(
      const std::string&) override {
    return new MarkedBrowserAllocator(network_manager(), "oveskplugin");
  }
  void StartProxyDetection(const std::string& user_agent,
                           const std::string& name) override {
    // Recorded whether or not detection really runs, so the list shows how often and with which
    // user agent it was requested.
    user_agents.push_back(user_agent);
    if (detect_proxies) JingleMessageHandler::StartProxyDetection(user_agent, name);
  }

 public:
  // Passed to each new session, so it has to be set before the first "jn" arrives. StartHandler
  // does that before it starts the handler.
  OstinChannelManager* cm = nullptr;
  p2p::PortAllocator* last_allocator = nullptr;
};

// A listener whose sends to a page that stopped reading close it, as the
// real socket does when its output limit is passed.
class ClosingListener : public FakeBrowserListener {
 public:
  void SendToConnection(const std::string& name, const Json::Value& message,
                        int severity) override {
    // The message is recorded first, so it can still be read from the page after the close. The
    // close then runs inside the sender's own call, which is the reentrancy the "overflow" test
    // needs.
    FakeBrowserListener::SendToConnection(name, message, severity);
    if (message[0].asString() == "overflow") CloseConnection(name);
  }
};

class JingleMessageHandlerTest : public ::testing::Test {
 protected:
  JingleMessageHandlerTest() {
    media_.Start();
    // Kept as a raw pointer to look at the recorded configurations; the fixture never deletes it.
    engine_ = new ConfigEngine();
    cm_ = std::make_unique<TestChannelManager>(
        engine_, new phone::RtpDataEngine(), new phone::Win32DeviceManager(),
        &media_, &settings_, &idle_);
  }
  ~JingleMessageHandlerTest() override {
    // The handler goes first because it holds pointers to the channel manager, the settings and
    // the listener. Messages still queued are run while the channel manager exists, and the media
    // thread stops last because the channel manager was built on it.
    handler_.reset();
    listener_.Stop();
    RunPendingMessages();
    cm_.reset();
    media_.Stop();
  }

  // Fills of the settings table belong before this call, since encoder overrides have already been
  // applied or refused when it returns. To start a second handler in one test, reset the first and
  // stop the listener beforehand.
  void StartHandler(LogManager* log_manager = nullptr) {
    handler_ = std::make_unique<TestHandler>(cm_.get(), &settings_,
                                             log_manager, &idle_, &version_);
    handler_->cm = cm_.get();
    handler_->Start(&listener_);
  }
  // A page that has given its cookie, and its name.
  FakePageSocket* Open(const std::string& url = "", bool websocket = false) {
    std::string description;
    if (!url.empty()) description = R"({"url":")" + url + R"("})";
    FakePageSocket* page = listener_.AddPage(websocket, description);
    page->Authorize();
    return page;
  }
  std::string Name(FakePageSocket* page) { return listener_.NameOf(page); }
  void Say(FakePageSocket* page, const std::string& text) {
    page->Deliver(text);
  }
  // Returns copies in the order they were sent, so at(0) is the first message with that method
  // name and back() the latest.
  static std::vector<Json::Value> Named(FakePageSocket* page,
                                        const std::string& method) {
    std::vector<Json::Value> found;
    for (const Json::Value& m : page->SentJson()) {
      if (m[0].asString() == method) found.push_back(m);
    }
    return found;
  }

  vesk_base::Thread media_;
  testing_util::TableSettings settings_;
  StillIdleMonitor idle_;
  testing_util::FixedVersionInfo version_;
  ConfigEngine* engine_;
  std::unique_ptr<TestChannelManager> cm_;
  ClosingListener listener_;
  std::unique_ptr<TestHandler> handler_;
};

TEST_F(JingleMessageHandlerTest, CallMessagesReachTheirSession) {
  StartHandler();
  FakePageSocket* page = Open();
  const std::string name = Name(page);
  BrowserConnection* record = listener_.RecordOf(page);
  ASSERT_NE(nullptr, record->port_allocator);

  // The arguments are peer, session id, session type and direction, in that order.
  Say(page, R"(["jn","peer@example.org/b","s1","v","s"])");
  FakeSession* session = handler_->Session(name, "s1");
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(record->port_allocator.get(), handler_->last_allocator);
  EXPECT_TRUE(session->data_enabled());
  EXPECT_EQ(std::vector<std::string>{"Initiate"}, session->calls);

  for (const char* text :
       {R"(["jtr","peer@example.org/b","s1",{}])",
        R"(["jc","peer@example.org/b","s1",[]])",
        R"(["jlrtp","peer@example.org/b","s1",{}])",
        R"(["jrtp","peer@example.org/b","s1",{}])",
        R"(["data-send","peer@example.org/b","s1",{"streamName":"chat"},"hi"])",
        R"(["mute","peer@example.org/b","s1",true])",
        R"(["jack","s1"])",
        R"(["jack","s1",7])",
        R"(["jc","peer@example.org/b","other",[]])",
        R"(["ja","peer@example.org/b","s1"])"}) {
    // Nine of the ten messages reach the session. The "jc" for session "other" matches no call and
    // leaves no trace, so with Initiate the list below has ten entries.
    Say(page, text);
  }
  EXPECT_EQ((std::vector<std::string>{
                "Initiate", "OnTransport", "OnCandidates", "OnLocalDescription",
                "OnRemoteDescription", "OnDataSend", "OnMute", "OnAck", "OnAck",
                "OnAccept"}),
            session->calls);
  // The older acknowledgement names no peer.
  EXPECT_EQ(J(R"(["jack","","s1"])"), session->messages[6]);
  // The trailing 7 is gone: both short forms are rewritten to the same three elements, with an
  // empty peer put in front of the session id.
  EXPECT_EQ(J(R"(["jack","","s1"])"), session->messages[7]);

  // Focus and the state every page is told.
  Say(page, R"(["setcallfocus","peer@example.org/b","s1"])");
  EXPECT_TRUE(session->focus);
  // The state names the focused call by its type and id. It is compared with the copy the handler
  // keeps, and then with the last one the page received.
  EXPECT_EQ(J(R"(["fs",{"callType":"v","callId":"s1","pr":"a"}])"),
            handler_->last_focus_state());
  EXPECT_EQ(handler_->last_focus_state(), Named(page, "fs").back());

  {
    LogCapture log;
    // Same page and same id as the running call, so the call goes on and no second session is
    // made. The unknown type below is refused as well, which leaves the count at one.
    Say(page, R"(["jn","peer@example.org/b","s1","v","s"])");
    EXPECT_TRUE(log.Has("Ignoring redundant initiate."));
    Say(page, R"(["jn","peer@example.org/b","s2","x","s"])");
    EXPECT_TRUE(log.Has("Unknown session type: x"));
  }
  EXPECT_EQ(1u, handler_->session_count());
  // The same id from another page is another call.
  FakePageSocket* other = Open();
  Say(other, R"(["jn","peer@example.org/b","s1","a","r"])");
  EXPECT_EQ(2u, handler_->session_count());
  // A new page gets the last focus state.
  EXPECT_EQ(handler_->last_focus_state(), Named(other, "fs").front());

  // This call ends from an outside message, not from inside one of its own signals, so the session
  // is deleted before Say returns.
  bool deleted = false;
  session->deleted = &deleted;
  Say(page, R"(["jt","peer@example.org/b","s1"])");
  EXPECT_TRUE(deleted);
  EXPECT_EQ(nullptr, handler_->Session(name, "s1"));
  // The ended call had the focus, so its type and id disappear from the state.
  EXPECT_EQ(J(R"(["fs",{"pr":"a"}])"), handler_->last_focus_state());
}

TEST_F(JingleMessageHandlerTest, MalformedAndStrayMessagesAreLoggedAndDropped) {
  StartHandler();
  FakePageSocket* page = Open();
  // Arguments are checked in order and the first bad one is named: a "jn" holding only peer and id
  // complains about the type, although the direction is missing too. For "debug", a missing
  // command is reported before the session is looked up.
  const struct {
    const char* message;
    const char* line;
  } cases[] = {
      {R"(["jn"])", "couldn't get jid from array ("},
      {R"(["jn",5,"s1","a","s"])", "couldn't get jid from array ("},
      {R"(["jn","p@x","s1"])", "couldn't get session type from array ("},
      {R"(["jn","p@x",true,"a","s"])", "couldn't get session id from array ("},
      {R"(["jn","p@x","s1","a",{}])",
       "couldn't get session direction from array ("},
      {R"(["jn","p@x","s1","x","s"])", "Unknown session type: x"},
      {R"(["ja","p@x","none"])", "Ignoring accept for non-existing session"},
      {R"(["jt","p@x","none"])", "Ignoring terminate for non-existing session."},
      {R"(["setcallfocus","p@x","none"])",
       "Ignoring set call focus for non-existing session"},
      {R"(["losecallfocus","p@x","none"])",
       "Ignoring lose call focus for non-existing session"},
      {R"(["setcalloptions","p@x","none",{}])",
       "JingleMessageHandler::OnSetCallOptions with no session."},
      {R"(["debug","p@x","none","log"])",
       "Debug command received outside of call."},
      {R"(["debug","p@x","none"])", "OnDebug, no debug command"},
      {R"(["jec","p@x"])", "Failed to set encoder config."},
      {R"(["jec",[["x"]]])", "Failed to set encoder config."},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps a line logged by one message from satisfying the next.
    LogCapture log;
    Say(page, c.message);
    EXPECT_TRUE(log.Has(c.line)) << c.message << "\n" << log.text();
  }
  EXPECT_EQ(0u, handler_->session_count());
  // Such mistakes stay in the log; the page is sent no "fe" message about them.
  EXPECT_TRUE(Named(page, "fe").empty());
}

TEST_F(JingleMessageHandlerTest, FocusMovesBetweenCallsUnlessConcurrent) {
  for (bool concurrent : {false, true}) {
    SCOPED_TRACE(concurrent);
    // The settings outlive a round of the loop, so the round without the setting has to come
    // first.
    if (concurrent) settings_.ints["allow_concurrent_calls"] = 1;
    StartHandler();
    FakePageSocket* page = Open();
    const std::string name = Name(page);
    Say(page, R"(["jn","p@x","v1","v","r"])");
    Say(page, R"(["jn","p@x","v2","v","r"])");
    handler_->Session(name, "v1")->focus = true;
    Say(page, R"(["setcallfocus","p@x","v2"])");
    // Without the setting, focusing v2 takes the focus from v1; with it, v1 keeps the focus and
    // both calls have it.
    EXPECT_EQ(!concurrent, !handler_->Session(name, "v1")->focus);
    EXPECT_TRUE(handler_->Session(name, "v2")->focus);
    if (concurrent) {
      // With two focused calls the state names neither, just as if no call had the focus.
      EXPECT_EQ(J(R"(["fs",{"pr":"a"}])"), handler_->last_focus_state());
    } else {
      EXPECT_EQ(J(R"(["fs",{"callType":"v","callId":"v2","pr":"a"}])"),
                handler_->last_focus_state());
    }
    // An unchanged state is not sent again.
    const size_t sent = Named(page, "fs").size();
    handler_->SendFocusState();
    EXPECT_EQ(sent, Named(page, "fs").size());
    LogCapture log;
    // In the concurrent round v1 still has the focus, so the request is valid there and the
    // complaint is expected only in the other round.
    Say(page, R"(["losecallfocus","p@x","v1"])");
    if (!concurrent) {
      EXPECT_TRUE(log.Has(
          "Ignoring lose call focus for session v1 since it does not have "
          "focus."));
    }
    // The next round builds its own handler on the same listener, so both have to be wound down
    // here.
    handler_.reset();
    listener_.Stop();
  }
}

TEST_F(JingleMessageHandlerTest, GracefulShutdown) {
  int ready = 0;
  struct Counter : public sig::has_slots<> {
    explicit Counter(int* n) : n(n) {}
    void Count() { ++*n; }
    int* n;
  } counter(&ready);

  // Without calls the helper may go at once, and no page is asked.
  StartHandler();
  handler_->SignalReadyToExit.connect(&counter, &Counter::Count);
  FakePageSocket* idle_page = Open();
  handler_->BeginGracefulShutdown();
  // With nothing to wait for, the signal fires before BeginGracefulShutdown returns.
  EXPECT_EQ(1, ready);
  EXPECT_TRUE(Named(idle_page, "jaup").empty());
  handler_.reset();
  listener_.Stop();

  ready = 0;
  StartHandler();
  handler_->SignalReadyToExit.connect(&counter, &Counter::Count);
  FakePageSocket* a = Open();
  FakePageSocket* b = Open();
  Say(a, R"(["jn","p@x","s1","a","s"])");
  Say(b, R"(["jn","p@x","s2","a","s"])");
  handler_->BeginGracefulShutdown();
  EXPECT_EQ(0, ready);
  // Each page with a call is asked once; the signal has to wait for their calls.
  EXPECT_EQ(1u, Named(a, "jaup").size());
  EXPECT_EQ(1u, Named(b, "jaup").size());
  {
    LogCapture log;
    // A new call is refused during shutdown: the page gets "jkre" and the number of sessions stays
    // at two.
    Say(a, R"(["jn","p@x","s3","a","s"])");
    EXPECT_TRUE(log.Has("Received initiate while trying to terminate"));
  }
  EXPECT_EQ(J(R"(["jkre"])"), Named(a, "jkre").at(0));
  EXPECT_EQ(2u, handler_->session_count());
  Say(a, R"(["jt","p@x","s1"])");
  // One call is still running on the other page. Only the end of the last one fires the signal,
  // and it fires once.
  EXPECT_EQ(0, ready);
  Say(b, R"(["jt","p@x","s2"])");
  EXPECT_EQ(1, ready);
}

TEST_F(JingleMessageHandlerTest, MicrophoneMonitorPairs) {
  StartHandler();
  FakePageSocket* a = Open();
  FakePageSocket* b = Open();
  Say(a, R"(["micon","p@x","m1"])");
  EXPECT_TRUE(cm_->monitoring());
  Say(a, R"(["micon","p@x","m2"])");
  // Each id holds the monitor on its own: m1 is released but m2 keeps it running. An unknown id
  // releases nothing.
  Say(a, R"(["micoff","p@x","m1"])");
  EXPECT_TRUE(cm_->monitoring());
  Say(a, R"(["micoff","p@x","unknown"])");
  Say(a, R"(["micon"])");  // no id: ignored
  EXPECT_EQ(1u, handler_->microphone_monitors().size());
  // The same id from another page is a separate entry, so closing page a removes a's m2 and leaves
  // this one in place.
  Say(b, R"(["micon","p@x","m1"])");
  LogCapture log;
  a->PeerCloses();
  EXPECT_TRUE(log.Has("Terminating micon m2 for dead connection"));
  EXPECT_TRUE(cm_->monitoring());  // b still listens
  b->PeerCloses();
  EXPECT_FALSE(cm_->monitoring());
  EXPECT_TRUE(handler_->microphone_monitors().empty());
}

TEST_F(JingleMessageHandlerTest, SilentPageOfFocusedCallIsDropped) {
  StartHandler();
  // Starting the handler asks for the first pass. The five passes below ask for one more each,
  // which makes six.
  EXPECT_EQ(1, handler_->ping_schedules);
  FakePageSocket* page = Open();
  FakePageSocket* quiet = Open();  // no "pingbrowser": never pinged
  const std::string name = Name(page);
  // A page is pinged only if it announced the "pingbrowser" experiment and the call has the focus.
  // Here s1 meets both conditions, s2 lacks the focus and q1's page lacks the experiment.
  Say(page, R"(["vn",2,{"exps":["pingbrowser"],"useragent":"ua"}])");
  Say(page, R"(["jn","p@x","s1","a","s"])");
  Say(page, R"(["jn","p@x","s2","a","s"])");  // no focus: never pinged
  Say(quiet, R"(["jn","p@x","q1","a","s"])");
  handler_->Session(name, "s1")->focus = true;
  handler_->Session(Name(quiet), "q1")->focus = true;

  for (int i = 0; i < 5; ++i) handler_->PingPass();
  EXPECT_EQ(6, handler_->ping_schedules);
  EXPECT_EQ(5u, Named(page, "ping").size());
  EXPECT_EQ(J(R"(["ping","p@x","s1"])"), Named(page, "ping").at(0));
  EXPECT_TRUE(Named(quiet, "ping").empty());
  // Counts pings since the last message from the page, kept per page and session.
  EXPECT_EQ(5, handler_->ping_count(name, "s1"));
  // Any message answers.
  Say(page, R"(["pong"])");
  EXPECT_EQ(0, handler_->ping_count(name, "s1"));

  bool deleted = false;
  handler_->Session(name, "s1")->deleted = &deleted;
  LogCapture log;
  for (int i = 0; i < 5; ++i) handler_->PingPass();
  // Five unanswered pings are still tolerated, so the connection must exist at this point. The
  // sixth pass ends it.
  ASSERT_NE(nullptr, listener_.FindConnection(name));
  handler_->PingPass();  // the sixth unanswered
  // The page is told about the failed call before its connection is closed.
  EXPECT_EQ(J(R"(["fe","p@x","s1","102"])"), Named(page, "fe").at(0));
  EXPECT_TRUE(log.Has("Destroy connection" + name +
                      ": The browser has not responded since 6 pings."));
  EXPECT_EQ(nullptr, listener_.FindConnection(name));
  EXPECT_TRUE(deleted);
  // Closing the connection also ended s2, which was on the same page though never pinged.
  EXPECT_EQ(1u, handler_->session_count());  // the quiet page's call stays
}

TEST_F(JingleMessageHandlerTest, SessionEndedInsideItsOwnSendIsDeletedLater) {
  StartHandler();
  FakePageSocket* page = Open();
  const std::string name = Name(page);
  Say(page, R"(["jn","p@x","s1","a","s"])");
  FakeSession* session = handler_->Session(name, "s1");
  bool deleted = false;
  session->deleted = &deleted;
  // The page stops reading: this send closes its connection, which ends
  // the call while the session is still inside its own signal.
  session->Say(J(R"(["overflow"])"));
  // The call leaves the handler's table at once, but the object stays alive until the thread
  // handles its queue. That is why the session pointer may still be read below.
  EXPECT_EQ(nullptr, listener_.FindConnection(name));
  EXPECT_EQ(0u, handler_->session_count());
  EXPECT_FALSE(deleted);
  EXPECT_EQ("said", session->calls.back());
  // Deleted on a later turn of the thread.
  for (int i = 0; i < 1000 && !deleted; ++i)
    vesk_base::Thread::Current()->ProcessMessages(1);
  // The wait is bounded to 1000 turns, so a session that is never deleted fails here instead of
  // hanging the test.
  EXPECT_TRUE(deleted);
}

TEST_F(JingleMessageHandlerTest, FailedInitiateEndsTheSession) {
  StartHandler();
  // The flag belongs to the handler, so it can only be set after StartHandler, and it must be set
  // before the "jn" below.
  handler_->initiate_result = false;
  FakePageSocket* page = Open();
  Say(page, R"(["jn","p@x","s1","a","s"])");
  // A call that could not start is removed again without the page having to send "jt".
  EXPECT_EQ(0u, handler_->session_count());
}

TEST_F(JingleMessageHandlerTest, VnSetsUpTheConnectionsAllocator) {
  settings_.strings["exps"] = R"(["fromsettings"])";
  StartHandler();
  const struct {
    const char* args;
    bool browser;
  } cases[] = {
      {R"({"useBrowserHttp":true,"pluginversion":"1.3.0.9","useragent":"u"})",
       false},
      {R"({"useBrowserHttp":true,"pluginversion":"1.3.1.0","useragent":"u"})",
       true},
      {R"({"useBrowserHttp":true,"pluginversion":"2.0.0.0","useragent":"u"})",
       true},
      {R"({"useBrowserHttp":"true","pluginversion":"2.0.0.0"})", false},
      {R"({"useBrowserHttp":true,"pluginversion":"1.3.1"})", false},
      {R"({"useBrowserHttp":false,"pluginversion":"9.0.0.0"})", false},
  };
  for (const auto& c : cases) {
    FakePageSocket* page = Open();
    BrowserConnection* record = listener_.RecordOf(page);
    Say(page, std::string(R"(["vn",2,)") + c.args + "]");
    EXPECT_EQ(c.browser, dynamic_cast<MarkedBrowserAllocator*>(
                             record->port_allocator.get()) != nullptr)
        << c.args;
    // A second "vn" never switches again.
    p2p::HttpPortAllocatorBase* first = record->port_allocator.get();
    Say(page, std::string(R"(["vn",2,)") + c.args + "]");
    EXPECT_EQ(first, record->port_allocator.get());
    EXPECT_FALSE(record->first_vn_pending);
  }
  // Twelve "vn" messages gave six entries, so proxy detection is requested only for the first "vn"
  // of a connection. A missing user agent is passed on as an empty string.
  EXPECT_EQ((std::vector<std::string>{"u", "u", "u", "", "", ""}),
            handler_->user_agents);

  // A call already gathers through the plain allocator: it is kept.
  FakePageSocket* busy = Open();
  Say(busy, R"(["jn","p@x","s1","a","s"])");
  p2p::HttpPortAllocatorBase* plain = listener_.RecordOf(busy)->port_allocator.get();
  // This is the page's first "vn" and it meets every condition for the switch, but replacing the
  // allocator would take it away from the running call.
  Say(busy, R"(["vn",2,{"useBrowserHttp":true,"pluginversion":"2.0.0.0"}])");
  EXPECT_EQ(plain, listener_.RecordOf(busy)->port_allocator.get());

  // Port range, experiments, IPv6.
  FakePageSocket* page = Open();
  BrowserConnection* record = listener_.RecordOf(page);
  {
    LogCapture log;
    Say(page, R"(["vn",2,{"min_port":0,"max_port":40100}])");
    EXPECT_TRUE(log.Has("Failed to get user agent from vn message."));
    EXPECT_TRUE(log.Has("Unable to parse experiments json."));
  }
  // A minimum port of zero is not taken as a range, so the allocator keeps its default.
  EXPECT_EQ(0, record->port_allocator->min_port());
  {
    LogCapture log;
    // A minimum above the maximum is turned down by the allocator. Neither failed attempt counts
    // as having set the range, so the next message can still do so.
    Say(page, R"(["vn",2,{"min_port":40100,"max_port":40000}])");
    EXPECT_TRUE(log.Has("Portallocator rejected specified port range of "
                        "40100 - 40000"));
  }
  Say(page, R"(["vn",2,{"min_port":40000,"max_port":40100,
                        "exps":["a","b","-a","v6"]}])");
  EXPECT_EQ(40000, record->port_allocator->min_port());
  EXPECT_EQ(40100, record->port_allocator->max_port());
  // "-a" removes the "a" added earlier in the same list, and the experiment from the settings is
  // merged in.
  EXPECT_EQ("b fromsettings v6", record->experiments.ToString());
  EXPECT_TRUE(record->port_allocator->flags() & p2p::PORTALLOCATOR_ENABLE_IPV6);
  // A range that was accepted once is final, while experiments can still change: "-v6" removes the
  // experiment and clears the IPv6 flag with it.
  Say(page, R"(["vn",2,{"min_port":50000,"max_port":50100,"exps":["-v6"]}])");
  EXPECT_EQ(40000, record->port_allocator->min_port());  // kept
  EXPECT_FALSE(record->port_allocator->flags() &
               p2p::PORTALLOCATOR_ENABLE_IPV6);
  {
    LogCapture log;
    Say(page, R"(["vn",2,{"exps":"b"}])");
    EXPECT_TRUE(log.Has("Unable to parse experiments json."));
  }
  // A string where a list is expected changes nothing; the experiments from before stay.
  EXPECT_EQ("b fromsettings", record->experiments.ToString());
}

TEST_F(JingleMessageHandlerTest, DetectedProxyReachesTheAllocator) {
  // No proxy in the environment: the detection finds none, contacting
  // nothing.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "http_proxy", "HTTP_PROXY"}) {
    unsetenv(name);
  }
  settings_.strings["relay_host"] = "relay.example.test";
  FakeUploads logs(&settings_, &version_);
  StartHandler(&logs);
  // Lets the real detection run; its answer arrives later through this thread's message queue.
  handler_->detect_proxies = true;
  FakePageSocket* page = Open();
  BrowserConnection* record = listener_.RecordOf(page);
  Say(page, R"(["vn",2,{"useragent":"browser-agent"}])");
  // The user agent stays empty until the answer is applied. The loop gives up after 3000 turns of
  // up to 10 ms, about 30 seconds.
  for (int i = 0; i < 3000 && record->port_allocator->user_agent().empty(); ++i)
    vesk_base::Thread::Current()->ProcessMessages(10);
  // The allocator gets the plugin's own name here, not the user agent that the page reported.
  EXPECT_EQ("oveskplugin", record->port_allocator->user_agent());
  EXPECT_EQ(vesk_base::PROXY_TYPE_NONE, record->port_allocator->proxy().type);

  // A page that leaves before the answer.
  LogCapture log;
  FakePageSocket* brief = Open();
  const std::string name = Name(brief);
  Say(brief, R"(["vn",2,{"useragent":"browser-agent"}])");
  // The connection is gone before detection finishes. The answer is matched to a connection by
  // name, finds none and is only logged.
  brief->PeerCloses();
  const std::string line = "Proxy detection for " + name +
                           " took longer than connection's lifetime";
  for (int i = 0; i < 3000 && !log.Has(line); ++i)
    vesk_base::Thread::Current()->ProcessMessages(10);
  EXPECT_TRUE(log.Has(line));
  // The log manager is a local of this test, while the fixture would keep the handler beyond it.
  handler_.reset();
}

TEST_F(JingleMessageHandlerTest, SettingsShapeEveryNewAllocator) {
  settings_.ints["portallocator_flags"] = 0x02;
  settings_.ints["portallocator_range_min"] = 41000;
  settings_.ints["portallocator_range_max"] = 41050;
  StartHandler();
  // Succeeds because the handler is started, and applies to the allocator of the page opened
  // afterwards.
  EXPECT_TRUE(handler_->SetAllowTcpListen(false));
  FakePageSocket* page = Open();
  BrowserConnection* record = listener_.RecordOf(page);
  EXPECT_EQ(0x02u, record->port_allocator->flags());
  EXPECT_FALSE(record->port_allocator->allow_tcp_listen());
  Say(page, R"(["vn",2,{"min_port":40000,"max_port":40100}])");
  // The range from the settings wins over the one the page asks for.
  EXPECT_EQ(41000, record->port_allocator->min_port());
  // The flags a call decides on stay with its own allocator.
  Say(page, R"(["jn","p@x","s1","a","s"])");
  EXPECT_EQ(0x02u, record->port_allocator->flags());
}

TEST_F(JingleMessageHandlerTest, JfSetsStunRelayAndToken) {
  StartHandler();
  FakePageSocket* page = Open();
  const std::string name = Name(page);
  p2p::HttpPortAllocatorBase* allocator =
      listener_.RecordOf(page)->port_allocator.get();
  const std::string token = "c2VjcmV0dG9r";  // 12 characters
  LogCapture log;
  // The first list holds STUN host and port pairs, the second begins with the relay token and the
  // relay hosts. Ports may be strings or numbers; "34x78" and "-1" are refused, so two of the four
  // servers remain.
  handler_->OnJingleFlags(
      name, J(R"(["jf",[["127.0.0.1","3478"],["stun.test",19302],)"
              R"(["bad.test","34x78"],["neg.test","-1"]],)"
              R"(["c2VjcmV0dG9r",["relay.test"],[7]]])"));
  ASSERT_EQ(2u, allocator->stun_hosts().size());
  EXPECT_EQ(vesk_base::SocketAddress("127.0.0.1", 3478),
            allocator->stun_hosts()[0]);
  EXPECT_EQ(19302, allocator->stun_hosts()[1].port());
  EXPECT_EQ(std::vector<std::string>{"relay.test"}, allocator->relay_hosts());
  EXPECT_EQ(token, allocator->relay_token());
  EXPECT_TRUE(log.Has("Ignoring STUN server with a bad host or port: "
                      R"(["bad.test","34x78"])"));
  EXPECT_TRUE(log.Has(R"(["neg.test","-1"])"));
  // The relay token is a credential and must not show up in the log, not even when other parts of
  // the message are complained about.
  EXPECT_FALSE(log.Has(token));

  // Empty lists keep what there is; the token is always replaced, with its
  // padding restored.
  handler_->OnJingleFlags(name, J(R"(["jf",[],["c2VjcmV0dG"]])"));
  // Ten characters are filled up with two "=" to twelve, the next multiple of four.
  EXPECT_EQ("c2VjcmV0dG==", allocator->relay_token());
  EXPECT_EQ(2u, allocator->stun_hosts().size());
  EXPECT_EQ(std::vector<std::string>{"relay.test"}, allocator->relay_hosts());
  EXPECT_FALSE(log.Has("c2VjcmV0dG"));

  // A "jf" without a token clears the old one.
  for (const char* text : {R"(["jf",[],[]])", R"(["jf",[]])",
                           R"(["jf",[],[7,["relay2.test"]]])"}) {
    // Puts a token in place before each case, so that an empty one afterwards proves it was
    // cleared.
    handler_->OnJingleFlags(name, J(R"(["jf",[],["c2VjcmV0dG9r"]])"));
    ASSERT_EQ(token, allocator->relay_token());
    handler_->OnJingleFlags(name, J(text));
    EXPECT_EQ("", allocator->relay_token()) << text;
  }
  // The number 7 is no usable token, yet the relay list next to it is still taken.
  EXPECT_EQ(std::vector<std::string>{"relay2.test"}, allocator->relay_hosts());
}

TEST_F(JingleMessageHandlerTest, EncoderConfigOfThePageAndOfTheSettings) {
  ASSERT_TRUE(cm_->EnsureInitialized());
  // Drops whatever initialization handed to the engine, so the sizes checked below count only what
  // the handler causes.
  engine_->configs.clear();
  StartHandler();
  EXPECT_FALSE(handler_->encoder_override_applied());
  FakePageSocket* page = Open();
  // The codec entry carries name, width, height and frame rate after its first number, here VP8 at
  // 640x360 and 30. Options left out keep -1, as cpu_profile does.
  Say(page, R"(["jec",[[100,"VP8",640,360,30]],{"num_threads":2}])");
  const phone::VideoEncoderConfig& stored =
      listener_.RecordOf(page)->encoder_config;
  EXPECT_EQ("VP8", stored.max_codec.name);
  EXPECT_EQ(2, stored.num_threads);
  EXPECT_EQ(-1, stored.cpu_profile);
  LogCapture log;
  // "jec" only stores the configuration in the connection record; it is handed to the engine when
  // a video call starts.
  Say(page, R"(["jn","p@x","s1","v","s"])");
  EXPECT_TRUE(log.Has("Setting max video codec VP8/640x360x30 num_threads=2 "
                      "cpu_profile=-1"));
  ASSERT_EQ(1u, engine_->configs.size());
  EXPECT_EQ(640, engine_->configs[0].max_codec.width);
  handler_.reset();
  listener_.Stop();

  // Settings come first; of the two, only the encoder configuration.
  const struct {
    const char* encoder;
    const char* maxcodec;
    const char* line;
    bool applied;
    // In the first case both settings are present and the width of 320 shows that the encoder
    // configuration beat the 1280 of the codec setting.
    int width;
  } cases[] = {
      {R"(["jec",[[100,"VP8",320,180,15]],{"cpu_profile":1}])",
       R"([100,"VP8",1280,720,30])", "Using encoder config override: ", true,
       320},
      {R"(["jec",[]])", nullptr, "Failed to apply encoder config override: ",
       false, 0},
      {nullptr, R"([100,"VP8",1280,720,30])", "Using max codec override: ",
       true, 1280},
      {nullptr, "[1,", "Failed to apply max codec override: [1,", false, 0},
  };
  for (const auto& c : cases) {
    // Removes the override of the previous case, which would otherwise still be in force.
    settings_.strings.clear();
    if (c.encoder) settings_.strings["video_encoderconfig"] = c.encoder;
    if (c.maxcodec) settings_.strings["video_maxcodec"] = c.maxcodec;
    ASSERT_TRUE(cm_->EnsureInitialized());
    engine_->configs.clear();
    // Captured from before the start, because the override is applied and logged while the handler
    // starts.
    LogCapture log;
    StartHandler();
    EXPECT_TRUE(log.Has(c.line)) << c.line;
    EXPECT_EQ(c.applied, handler_->encoder_override_applied());
    if (c.applied) {
      ASSERT_EQ(1u, engine_->configs.size());
      EXPECT_EQ(c.width, engine_->configs[0].max_codec.width);
      // The page's configuration then stays unused.
      FakePageSocket* p = Open();
      Say(p, R"(["jec",[[100,"VP8",640,360,30]]])");
      Say(p, R"(["jn","p@x","s1","v","s"])");
      // Still the single configuration from the settings: the page's own was not handed on at the
      // start of the call.
      EXPECT_EQ(1u, engine_->configs.size());
    }
    handler_.reset();
    listener_.Stop();
  }
}

TEST_F(JingleMessageHandlerTest, DebugRecordOnlyFromTheCallPageOverHttps) {
  settings_.strings["maker_domain"] = "maker.test";
  StartHandler();
  // Recording needs the call page, https, and both peer and own address in the maker domain; each
  // of the first five cases breaks one of these. The last case is allowed over plain http with
  // outside addresses, on account of its host.
  const struct {
    const char* url;
    bool websocket;
    const char* peer;
    const char* own;
    const char* refusal;  // null: allowed
  } cases[] = {
      {"https://mail.example.test/mail/x", false, "a@maker.test",
       "b@maker.test", "Debug record command not enabled for front end '1'"},
      {"", true, "a@maker.test", "b@maker.test",
       "Debug record command not enabled for front end '0'"},
      {"http://call.example.test/call", false, "a@maker.test", "b@maker.test",
       "Debug record command only enabled over https."},
      {"https://call.example.test/call", false, "a@other.test",
       "b@maker.test", "Debug record command only enabled over https."},
      {"https://call.example.test/call", false, "a@maker.test",
       "b@other.test", "Debug record command only enabled over https."},
      {"https://call.example.test/call", false, "a@maker.test",
       "b@maker.test", nullptr},
      {"http://x.orvane.test/call", false, "a@other.test", "b@other.test",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FakePageSocket* page = Open(c.url, c.websocket);
    // The utility handler keeps the arguments of "vn".
    listener_.RecordOf(page)->vn_args = J(std::string(R"({"jid":")") + c.own + R"("})");
    Say(page, std::string(R"(["jn",")") + c.peer + R"(","s1","a","s"])");
    FakeSession* session = handler_->Session(Name(page), "s1");
    ASSERT_NE(nullptr, session);
    // The "log" command is accepted from every page here, so each session starts with one recorded
    // message. A refused "record" leaves the count at one.
    Say(page, std::string(R"(["debug",")") + c.peer + R"(","s1","log",1])");
    LogCapture log;
    Say(page, std::string(R"(["debug",")") + c.peer + R"(","s1","record"])");
    if (c.refusal) {
      EXPECT_TRUE(log.Has(c.refusal)) << log.text();
      EXPECT_EQ(1u, session->messages.size());
    } else {
      ASSERT_EQ(2u, session->messages.size());
      // Element 3 is the command, after the method name, the peer and the session id.
      EXPECT_EQ("record", session->messages[1][3].asString());
    }
  }
}

TEST_F(JingleMessageHandlerTest, UploadLogNowOrWhenTheCallEnds) {
  FakeUploads uploads(&settings_, &version_);
  StartHandler(&uploads);
  FakePageSocket* page = Open();
  // The "jid" from these arguments becomes the email of the upload.
  listener_.RecordOf(page)->vn_args = J(R"({"jid":"me@example.org"})");
  Say(page, R"(["jn","p@x","s1","a","s"])");
  {
    LogCapture log;
    // The call is still running, so the request is only remembered and nothing is uploaded before
    // "jt".
    Say(page, R"(["uploadlog","chat@x","s1"])");
    EXPECT_TRUE(log.Has("session in progress; log will be uploaded when the "
                        "session terminates."));
  }
  EXPECT_TRUE(uploads.tags.empty());
  Say(page, R"(["jt","p@x","s1"])");
  ASSERT_EQ(std::vector<std::string>{"s1"}, uploads.tags);
  EXPECT_EQ("me@example.org", uploads.emails[0]);
  // The user value given to UploadLogs is what ties this completion to the waiting request, and so
  // to the page that gets the answer.
  uploads.SignalUploadComplete(0, "report-1", uploads.values[0]);
  // The chat JID of a deferred upload is the call's peer.
  EXPECT_EQ(J(R"(["uploadlogresponse","p@x","s1",0,"report-1"])"),
            Named(page, "uploadlogresponse").at(0));
  // An unknown id uploads at once; a refused start is answered at once.
  Say(page, R"(["uploadlog","chat@x","old"])");
  ASSERT_EQ(2u, uploads.tags.size());
  // A failure status is passed to the page unchanged, with an empty report id.
  uploads.SignalUploadComplete(1500, "", uploads.values[1]);
  EXPECT_EQ(J(R"(["uploadlogresponse","chat@x","old",1500,""])"),
            Named(page, "uploadlogresponse").at(1));
  uploads.refuse = true;
  // Missing arguments become empty strings. The refusal is answered with status 2 straight away,
  // without any completion signal.
  Say(page, R"(["uploadlog"])");
  EXPECT_EQ(J(R"(["uploadlogresponse","","",2,""])"),
            Named(page, "uploadlogresponse").at(2));
  // A session that is not a call keeps no log: its upload is not deferred.
  uploads.refuse = false;
  Say(page, R"(["jn","p@x","t1","t","s"])");
  Say(page, R"(["uploadlog","chat@x","t1"])");
  // Uses back() because the refused start added a tag but no value, so the two lists differ in
  // length.
  EXPECT_EQ("t1", uploads.tags.back());
  uploads.SignalUploadComplete(2, "", uploads.values.back());
  EXPECT_EQ(J(R"(["uploadlogresponse","chat@x","t1",2,""])"),
            Named(page, "uploadlogresponse").at(3));
  // An answer nobody waits for is dropped.
  uploads.SignalUploadComplete(0, "x", 999);
  EXPECT_EQ(4u, Named(page, "uploadlogresponse").size());
  // The handler points to the local uploads object and would outlive it in the fixture.
  handler_.reset();
}

// The call's log goes to the loopback report server once the call ends.
TEST(JingleMessageHandlerUploadTest, UploadAtTheEndOfTheCall) {
  if (vesk_base::testing_util::FindProgram("python3").empty())
    VESK_TEST_MISSING() << "python3 is not installed";
  // The upload goes over a real loopback connection, so this thread needs a socket server that
  // waits on real sockets.
  vesk_base::PhysicalSocketServer ss;
  vesk_base::ScopedSocketServer scope(&ss);
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/vesk-sesshandler-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string home = folder;
  const char* old_home = getenv("VESK_HOME");
  // Copied before setenv, which may invalidate the string that getenv returned. Afterwards
  // old_home serves only to tell whether the variable was set.
  const std::string saved_home = old_home ? old_home : "";
  setenv("VESK_HOME", home.c_str(), 1);
  vesk_base::Filesystem::default_filesystem()->SetOrganizationName("Orvane");
  vesk_base::Filesystem::default_filesystem()->SetApplicationName(
      "Orvane Vesk Plugin");
  {
    // The inner scope closes the server, the logs and the threads before the environment is
    // restored and the folder removed.
    testing_util::ReportServer server;
    ASSERT_TRUE(server.Start(home + "/summary.jsonl"));
    testing_util::TableSettings settings;
    settings.strings["report_server_host"] = "127.0.0.1";
    // The port is known only once the server has started.
    settings.ints["report_server_port"] = server.port();
    settings.ints["report_server_secure"] = 0;
    testing_util::FixedVersionInfo version;
    StillIdleMonitor idle;
    vesk_base::Thread media;
    media.Start();
    TestChannelManager cm(new phone::NullMediaEngine(),
                          new phone::RtpDataEngine(),
                          new phone::Win32DeviceManager(), &media, &settings,
                          &idle);
    LogManager logs(&settings, &version, "Orvane_Vesk_Plugin");
    ASSERT_TRUE(logs.OpenAppLog("", vesk_base::LS_ERROR, false));
    FakeBrowserListener listener;
    {
      // A scope of its own, so the handler is gone before the listener stops and the log manager
      // shuts down.
      TestHandler handler(&cm, &settings, &logs, &idle, &version);
      handler.cm = &cm;
      handler.Start(&listener);
      FakePageSocket* page = listener.AddPage();
      page->Authorize();
      listener.RecordOf(page)->vn_args = J(R"({"jid":"me@example.org"})");
      page->Deliver(R"(["jn","p@example.org","call7","a","s"])");
      page->Deliver(R"(["uploadlog","p@example.org","call7"])");
      // Written while the call is running and after the upload was requested, so it falls within
      // the call's own log.
      LOG(LS_INFO) << "a call worth reporting";
      page->Deliver(R"(["jt","p@example.org","call7"])");
      std::vector<Json::Value> answers;
      // Waits up to 6000 turns of at most 10 ms, about a minute, and leaves as soon as an answer
      // has arrived.
      for (int i = 0; i < 6000 && answers.empty(); ++i) {
        vesk_base::Thread::Current()->ProcessMessages(10);
        for (const Json::Value& m : page->SentJson()) {
          if (m[0].asString() == "uploadlogresponse") answers.push_back(m);
        }
      }
      ASSERT_EQ(1u, answers.size());
      EXPECT_EQ(J(R"(["uploadlogresponse","p@example.org","call7",0,"report-1"])"),
                answers[0]);
      const std::vector<Json::Value> requests = server.Requests();
      ASSERT_EQ(1u, requests.size());
      const Json::Value& parts = requests[0]["parts"];
      ASSERT_TRUE(parts.isArray());
      // Without this flag a report lacking the log part would pass, since the checks in the loop
      // run only for parts that are there.
      bool log_part = false;
      for (const Json::Value& part : parts) {
        if (part["name"].asString() == "email") {
          EXPECT_EQ("me@example.org", part["value"].asString());
        }
        if (part["name"].asString() == "log") {
          log_part = true;
          // The session id becomes part of the name of the compressed log.
          EXPECT_EQ("oveskplugin-call7.log.bz2", part["filename"].asString());
        }
      }
      EXPECT_TRUE(log_part);
      handler.Stop();
    }
    listener.Stop();
    RunPendingMessages();
    logs.Shutdown();
    media.Stop();
  }
  // An unset variable is removed again rather than set to an empty string, which other code could
  // tell apart.
  if (old_home) {
    setenv("VESK_HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("VESK_HOME");
  }
  vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
  std::string command = "rm -rf '" + home + "'";
  EXPECT_EQ(0, system(command.c_str()));
}

TEST_F(JingleMessageHandlerTest, ConnectivityCheckOnRequest) {
  StartHandler();
  FakePageSocket* plain = Open();
  Say(plain, R"(["checkconnectivity","p@x","c1"])");
  EXPECT_EQ(nullptr, handler_->checker);  // no "cc" experiment

  FakePageSocket* page = Open();
  // The check is available only to pages that announced the "cc" experiment.
  Say(page, R"(["vn",2,{"exps":["cc"]}])");
  // The id must be a string, so the number 7 starts no check.
  Say(page, R"(["checkconnectivity","p@x",7])");
  EXPECT_EQ(nullptr, handler_->checker);
  Say(page, R"(["checkconnectivity","p@x","c1"])");
  FakeChecker* checker = handler_->checker;
  ASSERT_NE(nullptr, checker);
  EXPECT_TRUE(checker->started);
  // Cleared so that a second checker, if one were created, would be noticed.
  handler_->checker = nullptr;
  Say(page, R"(["checkconnectivity","p@x","c2"])");
  EXPECT_EQ(nullptr, handler_->checker);  // one at a time

  checker->SignalCheckDone(checker);
  // The answer carries the peer and id of the request; the list is empty because the fake checker
  // gathered no results.
  EXPECT_EQ(J(R"(["checkconnectivity","p@x","c1",[]])"),
            Named(page, "checkconnectivity").at(0));
  // Released on a later turn of the thread, outside its own signal.
  EXPECT_NE(nullptr, handler_->connectivity_checker());
  // Waits for the release, after which the local checker pointer must not be used. The slot is
  // then free and the next request creates a new checker.
  for (int i = 0; i < 1000 && handler_->connectivity_checker(); ++i)
    vesk_base::Thread::Current()->ProcessMessages(1);
  EXPECT_EQ(nullptr, handler_->connectivity_checker());
  Say(page, R"(["checkconnectivity","p@x","c3"])");
  EXPECT_NE(nullptr, handler_->checker);
}

TEST_F(JingleMessageHandlerTest, StopEndsEveryCall) {
  StartHandler();
  FakePageSocket* page = Open();
  Say(page, R"(["jn","p@x","s1","a","s"])");
  Say(page, R"(["jn","p@x","s2","t","s"])");
  Say(page, R"(["micon","p@x","m1"])");
  handler_->Stop();
  // One for each of the two sessions, although both belong to the same page; the microphone
  // monitor adds none.
  EXPECT_EQ(2u, Named(page, "termall").size());
  EXPECT_EQ(0u, handler_->session_count());
  EXPECT_FALSE(cm_->monitoring());
  EXPECT_FALSE(handler_->started());
  // Refused once the handler is stopped, whereas the same call succeeds on a started one.
  EXPECT_FALSE(handler_->SetAllowTcpListen(true));
}

}  // namespace
}  // namespace ostin
