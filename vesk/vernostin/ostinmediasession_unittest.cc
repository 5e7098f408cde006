/*
 * Drives sessions through a real channel manager, with a test engine, settings and network beneath
 * it, and checks what they send to the page, what they log and what state they keep. A recorder
 * connected to a session's send signal stands for its page; in the two-sided call it also hands
 * each side's candidates to the other, while the test passes the descriptions by hand. A session
 * is made, given its data channel if wanted, initiated, described and accepted, in that order.
 * Posted work arrives only while the main thread's queue runs, so the tests wait through that
 * thread.
 */
#include "vesk/vernostin/ostinmediasession.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "platform/desktop/windowlist.h"
#include "platform/testing/missing.h"
#include "vesk/base/json.h"
#include "vesk/base/thread.h"
#include "vesk/effects/commoneffectfactory.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/mediaprocessor.h"
#include "vesk/effects/tarselfacedetectorfactory.h"
#include "vesk/p2p/base/transport.h"
#include "vesk/p2p/base/waitfor_testutil.h"
#include "vesk/p2p/client/basicportallocator.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/fakevoicemediachannel_testutil.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/voicechannel.h"
#include "vesk/session/phone/win32devicemanager.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/jsontext_testutil.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/sessionportallocator.h"
#include "vesk/vernostin/simplerenderingmanager.h"
#include "vesk/vernostin/win32/win32windowpickerdialog.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

using testing_util::J;

// NudgeInput does nothing here, so a test run leaves the machine's input alone whatever the
// channel manager asks of its monitor.
class QuietIdleMonitor : public IdleMonitor {
 public:
  void NudgeInput() override {}
};

// An engine that makes no voice channel when told to refuse, and a
// recording one when asked for.
class RefusingEngine : public phone::NullMediaEngine {
 public:
  // Refusing wins over recording. A recorded channel is handed to the caller and never deleted
  // here, so |recorded| is valid only while that channel lives, and points to the latest one when
  // several are made.
  phone::VoiceMediaChannel* CreateChannel() override {
    if (refuse) return nullptr;
    if (!record) return NullMediaEngine::CreateChannel();
    recorded = new phone::FakeVoiceMediaChannel();
    return recorded;
  }
  // Keeps the level for the tests to read; it stays -1 until a first call.
  void SetVoiceLogging(int level, const char*) override { voice_level = level; }
  void SetVideoLogging(int level, const char*) override { video_level = level; }
  bool refuse = false;
  bool record = false;
  phone::FakeVoiceMediaChannel* recorded = nullptr;
  int voice_level = -1;
  int video_level = -1;
};

// What one session sent to its page.
struct PageRecorder : public sig::has_slots<> {
  // The three lists grow together, so index i is the same message in each. A test that clears
  // |messages| alone loses that pairing. Forwarding comes after recording, so the message is
  // stored before the other session reacts to it.
  void OnSend(const std::string& connection, const Json::Value& message,
              int severity) {
    connections.push_back(connection);
    messages.push_back(message);
    severities.push_back(severity);
    if (forward) forward(message);
  }
  // Slot 0 of a message is its name. The matches are copies in the order they were sent, so they
  // stay valid while more messages arrive.
  std::vector<Json::Value> Named(const std::string& name) const {
    std::vector<Json::Value> found;
    for (const Json::Value& m : messages) {
      if (m[0].asString() == name) found.push_back(m);
    }
    return found;
  }
  // Looks at the first entry of the list in slot 3, so an event that came second in one message
  // would not be counted.
  int LatencyCount(const std::string& key) const {
    int n = 0;
    for (const Json::Value& m : Named("latency-events")) {
      if (m[3][0]["key"].asString() == key) ++n;
    }
    return n;
  }
  std::vector<std::string> connections;
  std::vector<Json::Value> messages;
  std::vector<int> severities;
  // Empty unless a test sets it; the messages are then recorded and go nowhere else.
  std::function<void(const Json::Value&)> forward;
};

// A session whose transport notifications a test may raise.
class TestSession : public OstinMediaSession {
 public:
  using OstinMediaSession::OstinMediaSession;
  using OstinMediaSession::OnTransportRouteChange;
  // The folder does not exist, so a face detector asked for from it finds no models. When the path
  // is "not known", |path| is left untouched.
  bool GetDataPath(std::string* path) override {
    if (!data_path_known) return false;
    *path = "/nonexistent/data/";
    return true;
  }
  // With |no_picker| the session meets a failed creation; otherwise it gets the real picker.
  WindowPickerDialog* CreateWindowPicker() override {
    return no_picker ? nullptr : OstinMediaSession::CreateWindowPicker();
  }
  bool data_path_known = true;
  bool no_picker = false;
};

// The number of JSON texts that jq reads from |messages| written one a line
// as the page gets them; -1 when jq is not installed.
int JqReadCount(const std::vector<Json::Value>& messages) {
  // The shell's own lookup sets the exit status, so a missing jq is told apart from one that fails
  // on the input.
  if (std::system("command -v jq >/dev/null 2>&1") != 0) return -1;
  // The process id keeps test processes running side by side from writing to the same file.
  const std::string path = testing::TempDir() + "session_messages_" +
                           std::to_string(getpid()) + ".json";
  {
    // The inner block closes the stream before jq opens the file; without it the last lines could
    // still be in the buffer.
    std::ofstream out(path);
    for (const Json::Value& m : messages) {
      out << vesk_base::JsonValueToString(m) << "\n";
    }
  }
  // -2 stands for a failed run, so it can equal neither a real count nor the -1 of a missing jq.
  int count = -2;
  // With -s jq gathers the texts into one array, so three messages print 3. An error text also
  // comes through the pipe and would read as 0, which is why the exit status is checked below.
  if (FILE* pipe = popen(("jq -e -s length '" + path + "' 2>&1").c_str(), "r")) {
    char line[64] = {0};
    if (fgets(line, sizeof(line), pipe)) count = std::atoi(line);
    if (pclose(pipe) != 0) count = -2;
  }
  std::remove(path.c_str());
  return count;
}

// Base64 of 30 bytes: an SDES key and salt.
const char kOfferKey[] = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
// Differs from the offer's key, so the two sides' keys can be told apart. Its first 7 characters,
// "inline:", are skipped when the log is searched for it.
const char kAnswerKey[] = "inline:PS1uQCVeeCFCanVmcjkpPywjJDJUR0E0cHhFcVVr";

// Builds the four slots of a description message: method, jid, session id and contents. Audio is
// always there; |data| adds a data content with one stream named "chat".
std::string Description(const char* method, const char* key, bool data) {
  std::string text = std::string(R"([")") + method +
                     R"(","peer@example.org/x","s1",{"a":{"codecs":[[0,"PCMU",1,64000,8000]],"rtcp_mux":true,"crypto":[{"cs":"AES_CM_128_HMAC_SHA1_80","kp":")" +
                     key + R"(","tag":1}]})";
  if (data) {
    // The key is compared by address, not by text. Callers must pass kOfferKey itself to get SSRC
    // 1234; another pointer, even to equal text, gives 4321.
    text += std::string(R"(,"d":{"codecs":[[101,"orvane-data"]],"rtcp_mux":true,"streams":[{"name":"chat","ssrcs":[)") +
            (key == kOfferKey ? "1234" : "4321") + "]}]}";
  }
  // These last two characters close the contents and the message. A test that adds a content
  // inserts it just before them.
  return text + "}]";
}

// Holds what a call needs on both sides: a connection, an allocator and a page for each, and one
// channel manager shared by the sessions.
class OstinMediaSessionTest : public ::testing::Test {
 protected:
  OstinMediaSessionTest()
      : main_(vesk_base::Thread::Current()),
        connection_a_("conn-a", nullptr),
        connection_b_("conn-b", nullptr) {
    // Started before the channel manager below is given this thread.
    media_.Start();
    networks_.AddNetwork("vtest0", "127.0.0.1", 8);
    // With STUN, relay and TCP off, plain UDP on the loopback address is left, so a call needs no
    // server.
    for (auto* allocator : {&allocator_a_, &allocator_b_}) {
      allocator->reset(new p2p::BasicPortAllocator(&networks_));
      (*allocator)->set_flags(p2p::PORTALLOCATOR_DISABLE_STUN |
                              p2p::PORTALLOCATOR_DISABLE_RELAY |
                              p2p::PORTALLOCATOR_DISABLE_TCP);
    }
    // Handed to the channel manager and not deleted here. The plain pointer is kept for setting
    // its switches and reading what it recorded.
    engine_ = new RefusingEngine();
    cm_ = std::make_unique<OstinChannelManager>(
        engine_, new phone::RtpDataEngine(), new phone::Win32DeviceManager(),
        &media_, &settings_, &idle_);
  }
  // Sessions hold a plain pointer to the channel manager, and the manager uses the media thread,
  // so the order is sessions, manager, thread.
  ~OstinMediaSessionTest() override {
    a_.reset();
    b_.reset();
    cm_.reset();
    media_.Stop();
  }

  // Makes an audio session ready for Initiate but does not call it, so a test can still set
  // timeouts or engine switches. The two null arguments are the rendering manager and the log
  // manager.
  std::unique_ptr<TestSession> Make(BrowserConnection* connection,
                                    p2p::PortAllocator* allocator,
                                    const char* jid, const char* sid,
                                    const char* direction, PageRecorder* page,
                                    bool data = true) {
    auto session = std::make_unique<TestSession>(
        connection, jid, sid, "a", direction, allocator, cm_.get(), nullptr,
        nullptr, &settings_);
    if (data) session->EnableData();
    // Connected before Initiate, so the page misses nothing. The recorder must outlive the
    // session, whose destructor still sends "jmiend".
    session->SignalSendMessage.connect(page, &PageRecorder::OnSend);
    return session;
  }
  // Both sessions share the id "s1" and each carries the other's jid, as the two ends of one call
  // do.
  void MakeCall() {
    a_ = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b", "s1",
              "s", &page_a_);
    b_ = Make(&connection_b_, allocator_b_.get(), "peer@example.org/a", "s1",
              "r", &page_b_);
    // The pages relay each side's candidates to the other.
    page_a_.forward = [this](const Json::Value& m) {
      // Only candidates cross by themselves. The other session handles them inside the sender's
      // own call, on the same thread.
      if (m[0].asString() == "jc") b_->OnCandidates(m);
    };
    // The sessions are looked up when a candidate comes, not now, so both must exist as long as
    // candidates flow.
    page_b_.forward = [this](const Json::Value& m) {
      if (m[0].asString() == "jc") a_->OnCandidates(m);
    };
  }
  // The wait runs the main thread's queue, without which posted messages and timers would never
  // arrive; |ms| is the limit, not a fixed delay.
  bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    return p2p::WaitFor(main_, done, ms);
  }

  vesk_base::Thread* main_;
  vesk_base::Thread media_;
  p2p::FakeNetworkManager networks_;
  std::unique_ptr<p2p::BasicPortAllocator> allocator_a_, allocator_b_;
  testing_util::TableSettings settings_;
  QuietIdleMonitor idle_;
  RefusingEngine* engine_;
  std::unique_ptr<OstinChannelManager> cm_;
  BrowserConnection connection_a_, connection_b_;
  // Declared before the sessions, so by the reverse order of destruction the pages go after them.
  PageRecorder page_a_, page_b_;
  std::unique_ptr<TestSession> a_, b_;
};

TEST_F(OstinMediaSessionTest, CallSetsUpOverLoopbackAndTearsDown) {
  LogCapture log;
  // Has to be set before Initiate, because that is where the engine is asked for its voice
  // channel.
  engine_->record = true;
  MakeCall();
  EXPECT_FALSE(cm_->initialized());
  ASSERT_TRUE(a_->Initiate());
  ASSERT_TRUE(b_->Initiate());
  EXPECT_TRUE(cm_->initialized());  // started by the first voice channel
  EXPECT_EQ(nullptr, a_->ring_tone_clip());
  EXPECT_NE(nullptr, b_->ring_tone_clip());  // the responder rings
  ASSERT_EQ(1u, page_a_.Named("jmistart").size());

  // The offer is applied at the offerer first, then at the responder, who may describe itself only
  // after that.
  a_->OnLocalDescription(J(Description("jlrtp", kOfferKey, true)));
  EXPECT_EQ(p2p::BaseSession::STATE_SENTINITIATE, a_->state());
  b_->OnRemoteDescription(J(Description("jrtp", kOfferKey, true)));
  EXPECT_EQ(p2p::BaseSession::STATE_RECEIVEDINITIATE, b_->state());
  b_->OnLocalDescription(J(Description("jlrtp", kAnswerKey, true)));
  // The ack comes between offer and answer and starts the call timer anew.
  a_->OnAck(J(R"(["jack","peer@example.org/b","s1"])"));
  a_->OnRemoteDescription(J(Description("jrtp", kAnswerKey, true)));
  ASSERT_NE(nullptr, a_->local_description());
  ASSERT_NE(nullptr, a_->remote_description());

  a_->OnAccept(J(R"(["ja","peer@example.org/b","s1"])"));
  b_->OnAccept(J(R"(["ja","peer@example.org/a","s1"])"));
  EXPECT_EQ(nullptr, b_->ring_tone_clip());  // destroyed on accepting
  // The accepted state alone is not enough: the tones and data sent further down need writable
  // channels on both sides.
  ASSERT_TRUE(WaitFor([&] {
    return a_->state() == p2p::BaseSession::STATE_INPROGRESS &&
           b_->state() == p2p::BaseSession::STATE_INPROGRESS &&
           a_->AllChannelsWritable() && b_->AllChannelsWritable();
  }));
  // Lets messages already posted arrive, so the lists checked below are complete.
  main_->ProcessMessages(50);
  EXPECT_TRUE(log.Has("New state:STATE_INPROGRESS"));

  for (PageRecorder* page : {&page_a_, &page_b_}) {
    for (const std::string& c : page->connections) {
      EXPECT_EQ(page == &page_a_ ? "conn-a" : "conn-b", c);
    }
    // "trstate" only on change, the last one all writable.
    std::vector<Json::Value> states = page->Named("trstate");
    ASSERT_GE(states.size(), 2u);
    // Neighbours are compared, not all pairs: a state may return later, but must not be sent twice
    // running.
    for (size_t i = 1; i < states.size(); ++i) {
      EXPECT_NE(states[i - 1], states[i]);
    }
    EXPECT_FALSE(states.front()[3]["allWritable"].asBool());
    EXPECT_TRUE(states.back()[3]["allWritable"].asBool());
    EXPECT_TRUE(states.back()[3]["anyWritable"].asBool());
    EXPECT_EQ(100000000, states.back()[3]["smoothedBWSend"].asInt());
    // Candidates of ten strings, audio and data.
    std::vector<Json::Value> jc = page->Named("jc");
    ASSERT_FALSE(jc.empty());
    // Slot 2 of a candidate names its channel. Both flags must end up true, so candidates for one
    // content alone would fail.
    bool audio = false, data = false;
    for (const Json::Value& m : jc) {
      for (const Json::Value& c : m[3]) {
        // Numbers such as the port are sent as strings too, hence the type check on each field.
        ASSERT_EQ(10u, c.size());
        for (const Json::Value& field : c) EXPECT_TRUE(field.isString());
        audio |= c[2].asString() == "rtp";
        data |= c[2].asString() == "data_rtp";
      }
    }
    EXPECT_TRUE(audio);
    EXPECT_TRUE(data);
    // Several candidates go each way, yet each key must appear once, because a latency event is
    // reported the first time only.
    for (const char* key : {"send initiate", "recv local description",
                            "transport writable", "transport readable",
                            "send candidate local", "recv candidate local"}) {
      EXPECT_EQ(1, page->LatencyCount(key)) << key;
    }
    // Every message is plain JSON text with the session's head.
    for (const Json::Value& m : page->messages) {
      // Written out and parsed again, so a value that cannot survive as JSON text fails here even
      // though the in-memory message looked right.
      Json::Value back;
      ASSERT_TRUE(vesk_base::ParseJson(vesk_base::JsonValueToString(m), &back,
                                       nullptr));
      EXPECT_EQ("s1", m[2].asString());
    }
  }
  EXPECT_EQ(1, page_b_.LatencyCount("recv remote description"));

  // DTMF on the responder's writable voice channel (the last one made).
  b_->OnTone(J(R"(["jtone","j","s1","5"])"));
  b_->OnTone(J(R"(["jtone","j","s1",7])"));  // a number is no tone name
  b_->OnDtmf(J(R"(["dtmf","j","s1","#"])"));
  b_->OnDtmf(J(R"(["dtmf","j","s1","A"])"));
  // "5" gives 5 and "#" gives 11. The number 7 and the letter "A" add nothing, so two entries
  // remain of four requests.
  EXPECT_EQ(std::vector<int>({5, 11}), engine_->recorded->dtmf);

  // Data on the stream named "chat", both ways; peer bytes that are not
  // UTF-8 still reach the page as valid text.
  a_->OnDataSend(J(R"(["data-send","peer@example.org/b","s1",{"streamName":"chat"},"hello"])"));
  ASSERT_TRUE(WaitFor([&] { return !page_b_.Named("data-receive").empty(); }));
  Json::Value received = page_b_.Named("data-receive")[0];
  EXPECT_EQ("", received[3]["nick"].asString());
  EXPECT_EQ("chat", received[3]["streamName"].asString());
  // 1234 is the SSRC of the offer's "chat" stream; the receiver finds the stream's name from it.
  EXPECT_EQ(1234u, received[3]["ssrc"].asUInt());
  EXPECT_TRUE(received[3].isMember("seqnum"));
  EXPECT_TRUE(received[3].isMember("timestamp"));
  EXPECT_EQ("hello", received[4].asString());
  Json::Value bad = J(R"(["data-send","peer@example.org/a","s1",{"streamName":"chat"},""])");
  // Put in after parsing, because these bytes are not valid in JSON text. The "b" is a separate
  // string since it is a hex digit and would be read as part of the escape before it.
  bad[4] = std::string("a\xff\xfe") + "b";
  b_->OnDataSend(bad);
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("data-receive").empty(); }));
  // Each of the two bad bytes becomes one U+FFFD, which is EF BF BD in UTF-8, and the good bytes
  // around them stay.
  EXPECT_EQ("a\xEF\xBF\xBD\xEF\xBF\xBD" "b",
            page_a_.Named("data-receive")[0][4].asString());
  EXPECT_EQ(4321u, page_a_.Named("data-receive")[0][3]["ssrc"].asUInt());
  EXPECT_TRUE(log.Has("OstinMediaSession::OnAccept: audio, data"));

  // "jt": the handler deletes the session, which terminates it.
  a_.reset();
  b_.reset();
  for (PageRecorder* page : {&page_a_, &page_b_}) {
    std::vector<Json::Value> end = page->Named("jmiend");
    ASSERT_EQ(1u, end.size());
    // Counted from the end of the message: the last slot is the error code, the one before it
    // whether the call was ever connected.
    EXPECT_TRUE(end[0][end[0].size() - 2].asBool());  // connected
    EXPECT_EQ(0, end[0][end[0].size() - 1].asInt());  // no error
    EXPECT_TRUE(page->Named("fe").empty());
  }
  EXPECT_FALSE(cm_->initialized());  // stopped with the last voice channel
  // An independent parser reads every message of both pages.
  std::vector<Json::Value> all = page_a_.messages;
  all.insert(all.end(), page_b_.messages.begin(), page_b_.messages.end());
  const int jq_count = JqReadCount(all);
  // Only a missing jq leaves the check out. A run that failed gives -2 and so fails the comparison
  // below.
  if (jq_count == -1) {
    VESK_TEST_LEFT_OUT() << "jq is not installed: the messages are checked by our own parser only";
  } else {
    EXPECT_EQ(static_cast<int>(all.size()), jq_count);
  }
  // Searching from the eighth character looks for the key itself, so a log line that merely holds
  // "inline:" does not count.
  EXPECT_EQ(std::string::npos, log.text().find(kOfferKey + 7));
  EXPECT_EQ(std::string::npos, log.text().find(kAnswerKey + 7));
}

// Two calls on one connection: each keeps its own relay and credential
// flags, applied to the allocator sessions of its own transports; the
// connection's allocator is left as it was.
TEST_F(OstinMediaSessionTest, AllocatorFlagsArePerCall) {
  // Taken before any change, as the yardstick for what the calls may and may not alter.
  const uint32_t connection_flags = allocator_a_->flags();
  // The fixture turned the relay off for everyone. It is turned on again here, or the difference
  // between the two calls could not show.
  allocator_a_->set_flags(connection_flags &
                          ~static_cast<uint32_t>(p2p::PORTALLOCATOR_DISABLE_RELAY));
  // Set before either Initiate, because the experiments are read when the call is planned.
  connection_a_.experiments.Update(J(R"(["gii"])"));
  PageRecorder conference_page, direct_page;
  auto conference =
      Make(&connection_a_, allocator_a_.get(), "room@conference.example.org/x",
           "c1", "s", &conference_page, false);
  // The conference goes first on purpose of the check: had it written its flags to the shared
  // allocator, the direct call would come out without a relay too.
  ASSERT_TRUE(conference->Initiate());
  auto direct = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                     "c2", "s", &direct_page, false);
  ASSERT_TRUE(direct->Initiate());
  EXPECT_EQ(connection_flags &
                ~static_cast<uint32_t>(p2p::PORTALLOCATOR_DISABLE_RELAY),
            allocator_a_->flags());

  struct Case {
    TestSession* session;
    bool relay_disabled;
  } cases[] = {{conference.get(), true}, {direct.get(), false}};
  for (const Case& c : cases) {
    // Makes an allocator session as a transport would and reads the flags it was given; the smart
    // pointer frees it at the end of the round.
    std::unique_ptr<p2p::PortAllocatorSession> made(
        c.session->session_allocator()->CreateSession(c.session->id(), "audio",
                                                      1, "u", "p"));
    ASSERT_NE(nullptr, made);
    // The conference call must have the relay off and the direct call must keep it.
    EXPECT_EQ(c.relay_disabled,
              (made->flags() & p2p::PORTALLOCATOR_DISABLE_RELAY) != 0);
    EXPECT_NE(0u, made->flags() & p2p::PORTALLOCATOR_ENABLE_SHARED_UFRAG);
    // A flag that neither call touches is passed on from the connection's allocator.
    EXPECT_EQ(connection_flags & p2p::PORTALLOCATOR_DISABLE_TCP,
              made->flags() & p2p::PORTALLOCATOR_DISABLE_TCP);
  }
}

// A route through a relay counts until its transport goes: a local
// description without data destroys the data channel and its transport,
// and the transport state is rebuilt without that route.
TEST_F(OstinMediaSessionTest, DestroyedTransportDropsItsRoutes) {
  auto session = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                      "s1", "s", &page_a_);
  ASSERT_TRUE(session->Initiate());
  ASSERT_NE(nullptr, session->data_channel());
  session->SpeculativelyConnectAllTransportChannels();
  p2p::TransportProxy* data = session->GetTransportProxy("data");
  ASSERT_NE(nullptr, data);
  // Type and protocol are what the route checks look at, so the address can stay unset.
  p2p::Candidate relay;
  relay.set_type("relay");
  relay.set_protocol("udp");
  // Raised by hand, since no relay is on this network; 1 is the component the route is stored
  // under, together with the content's name.
  session->OnTransportRouteChange(data->impl(), 1, relay);
  EXPECT_TRUE(session->AnyRelayRoute());
  EXPECT_TRUE(page_a_.Named("trstate").back()[3]["anyRelay"].asBool());

  // The offer leaves out the data content, which is what makes the session drop that channel.
  session->OnLocalDescription(J(Description("jlrtp", kOfferKey, false)));
  EXPECT_EQ(nullptr, session->data_channel());
  EXPECT_EQ(nullptr, session->GetTransportProxy("data"));
  EXPECT_FALSE(session->AnyRelayRoute());
  EXPECT_FALSE(page_a_.Named("trstate").back()[3]["anyRelay"].asBool());
}

TEST_F(OstinMediaSessionTest, SetupTimerSendsTimeOut) {
  auto session = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                      "s1", "s", &page_a_);
  // Set before Initiate, so each arming of the timer in this test uses 40 ms and not the default
  // 30000.
  session->set_setup_timeout(40);
  ASSERT_TRUE(session->Initiate());
  session->OnLocalDescription(J(Description("jlrtp", kOfferKey, true)));
  // If the first timer were still running after this, it would send a second "fe".
  session->OnAck(J(R"(["jack","peer@example.org/b","s1"])"));  // re-armed
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("fe").empty(); }, 5000));
  // More than twice the timeout, enough for a leftover 40 ms timer to fire and be counted.
  main_->ProcessMessages(100);
  std::vector<Json::Value> fe = page_a_.Named("fe");
  ASSERT_EQ(1u, fe.size());  // disarmed before re-arming
  // The code is the string "1", not a number.
  EXPECT_EQ(J(R"(["fe","peer@example.org/b","s1","1"])"), fe[0]);
  EXPECT_EQ(1, session->error());
  // The same error set again is reported again.
  session->SetError(1);
  EXPECT_EQ(2u, page_a_.Named("fe").size());
  // Ended without being connected, with the error.
  session.reset();
  std::vector<Json::Value> end = page_a_.Named("jmiend");
  ASSERT_EQ(1u, end.size());
  // Slot 4 tells whether the call was connected and slot 5 carries the last error set.
  EXPECT_FALSE(end[0][4].asBool());
  EXPECT_EQ(1, end[0][5].asInt());
}

TEST_F(OstinMediaSessionTest, RefusedChannelFailsInitiate) {
  LogCapture log;
  // Must precede Initiate, which asks for the voice channel and gives up when it gets none.
  engine_->refuse = true;
  auto session = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                      "s1", "s", &page_a_);
  EXPECT_FALSE(session->Initiate());
  EXPECT_TRUE(log.Has("Failed to create voice channel"));
  // "101" is kErrorChannelCreation. The checked access at(0) throws when no error was sent, where
  // an index would read past the end.
  EXPECT_EQ(J(R"(["fe","peer@example.org/b","s1","101"])"),
            page_a_.Named("fe").at(0));
  EXPECT_TRUE(page_a_.Named("jmistart").empty());
  session.reset();
  EXPECT_TRUE(page_a_.Named("jmiend").empty());  // statistics never started
}

// Messages in a wrong state or that do not parse: a warning, nothing sent,
// the stored descriptions unchanged.
TEST_F(OstinMediaSessionTest, BadInputIsIgnoredWithAWarning) {
  MakeCall();
  ASSERT_TRUE(a_->Initiate());
  ASSERT_TRUE(b_->Initiate());
  struct Case {
    TestSession* session;
    std::string method, message, warning;
  } cases[] = {
      {nullptr, "ja", R"(["ja","j","s1"])", "Ignoring invalid Accept."},
      {nullptr, "jack", R"(["jack","j","s1"])", "Ignoring invalid Ack."},
      {nullptr, "jtr", R"(["jtr","j","s1","i"])", "Ignoring invalid Transport."},
      {nullptr, "jrtp", Description("jrtp", kOfferKey, true),
       "Ignoring invalid remote description."},
      {nullptr, "jup", Description("jup", kOfferKey, true),
       "Ignoring invalid remote description update."},
      {nullptr, "jlrtp", R"(["jlrtp","j","s1",[],{}])",
       "Failed to parse local description."},
      {nullptr, "jrtp", R"(["jrtp","j","s1",[],{}])",
       "Failed to parse remote description."},
      {nullptr, "jc", R"(["jc","j","s1",[["127.0.0.1","5000","video_rtp","u","p","1.0","udp","0","local","eth0"]]])",
       "Ignoring candidate for unknown channel name: video_rtp"},
  };
  for (const Case& c : cases) {
    // A new capture in each round, so a warning from an earlier case cannot satisfy this one.
    LogCapture log(vesk_base::LS_WARNING);
    // What follows looks only at messages sent after this point, not at those of Initiate.
    const size_t sent = page_a_.messages.size();
    Json::Value message = J(c.message);
    if (c.method == "ja") a_->OnAccept(message);
    if (c.method == "jack") a_->OnAck(message);
    if (c.method == "jtr") a_->OnTransport(message);
    if (c.method == "jrtp") a_->OnRemoteDescription(message);
    if (c.method == "jup") a_->OnRemoteDescriptionUpdate(message);
    if (c.method == "jlrtp") a_->OnLocalDescription(message);
    if (c.method == "jc") a_->OnCandidates(message);
    EXPECT_TRUE(log.Has(c.warning)) << c.message << "\n" << log.text();
    // Latency events may go out even for bad input, since they mark arrival; another message here
    // would mean the input had an effect.
    for (size_t i = sent; i < page_a_.messages.size(); ++i) {
      EXPECT_EQ("latency-events", page_a_.messages[i][0].asString())
          << c.message;
    }
    // Checked after each case, which also guarantees that the next one starts from the same
    // untouched state.
    EXPECT_EQ(nullptr, a_->local_description()) << c.message;
    EXPECT_EQ(nullptr, a_->remote_description()) << c.message;
    EXPECT_EQ(p2p::BaseSession::STATE_INIT, a_->state()) << c.message;
  }
  // The responder takes no local description before the remote one.
  LogCapture log(vesk_base::LS_WARNING);
  // Well-formed but too early: the warning is about the order, unlike the parse failures in the
  // table.
  b_->OnLocalDescription(J(Description("jlrtp", kAnswerKey, true)));
  EXPECT_TRUE(log.Has("Ignoring invalid local description."));
  EXPECT_EQ(nullptr, b_->local_description());
  // An unknown transport type in the right state is only named.
  b_->OnRemoteDescription(J(Description("jrtp", kOfferKey, true)));
  // Taken now because the offer just applied has moved the responder out of its first state;
  // before that the same message would be refused as invalid.
  b_->OnTransport(J(R"(["jtr","j","s1","x"])"));
  EXPECT_TRUE(log.Has("Unknown transport type: \"x\"."));
  // A terminated session is not terminated again on destruction.
  EXPECT_TRUE(b_->Terminate());
  b_.reset();
  // One "jmiend" from Terminate and none from the destructor.
  EXPECT_EQ(1u, page_b_.Named("jmiend").size());
}

// Starts each test with one initiated audio call whose voice channel records what it is told. No
// second session exists, so its transports do not become writable.
class CallControlsTest : public OstinMediaSessionTest {
 protected:
  CallControlsTest() {
    // Runs after the base constructor has made the engine and before Initiate asks it for a
    // channel.
    engine_->record = true;
    session_ = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                    "s1", "s", &page_a_);
    // A fatal assertion cannot be used in a constructor, so a failure here is recorded and the
    // constructor goes on; the first test therefore checks voice_ itself.
    EXPECT_TRUE(session_->Initiate());
    voice_ = engine_->recorded;
  }
  // Ends the session while the base's channel manager, connection and page are still there.
  ~CallControlsTest() override { session_.reset(); }
  void Connect() {
    session_->OnLocalDescription(J(Description("jlrtp", kOfferKey, true)));
    session_->OnRemoteDescription(J(Description("jrtp", kAnswerKey, true)));
    session_->OnAccept(J(R"(["ja","j","s1"])"));
  }
  std::unique_ptr<TestSession> session_;
  phone::FakeVoiceMediaChannel* voice_ = nullptr;
};

TEST_F(CallControlsTest, MuteTogglesAndVideoMuteNeedsAVideoChannel) {
  ASSERT_NE(nullptr, voice_);
  session_->OnMute(J(R"(["mute","j","s1"])"));
  EXPECT_TRUE(voice_->muted);
  EXPECT_TRUE(session_->microphone_muted());
  session_->OnMute(J(R"(["mute","j","s1"])"));
  EXPECT_FALSE(voice_->muted);
  // With a bool the value is set: two requests for true leave the microphone muted, where two
  // toggles would undo each other.
  session_->OnMute(J(R"(["mute","j","s1",true])"));
  session_->OnMute(J(R"(["mute","j","s1",true])"));
  EXPECT_TRUE(voice_->muted);
  // Without a video channel the request is dropped and the camera state does not change.
  session_->OnVideoMute(J(R"(["vmute","j","s1",true])"));  // audio call
  EXPECT_FALSE(session_->camera_muted());
}

// DTMF needs a writable call: see the loopback call.
TEST_F(CallControlsTest, TonesAndVolume) {
  LogCapture log(vesk_base::LS_WARNING);
  // The rounds share one channel, so the ringback state carries over: on, off, on, and then it
  // stays on through the last three, which are refused or ignored.
  struct Case {
    const char* message;
    // Empty throughout, because a tone reaches the channel only when the call is writable.
    std::vector<int> dtmf;
    bool ringback;
    bool warned;
  } cases[] = {
      {R"(["jtone","j","s1","ringback"])", {}, true, false},
      {R"(["jtone","j","s1",""])", {}, false, false},
      {R"(["jtone","j","s1","ringback",0,3])", {}, true, false},
      {R"(["jtone","j","s1","",0,1])", {}, true, true},
      {R"(["jtone","j","s1","busy"])", {}, true, true},
      {R"(["jtone","j","s1",7])", {}, true, false},
  };
  for (const Case& c : cases) {
    log.Clear();
    voice_->dtmf.clear();
    Json::Value message = J(c.message);
    if (message[0].asString() == "dtmf") {
      session_->OnDtmf(message);
    } else {
      session_->OnTone(message);
    }
    EXPECT_EQ(c.dtmf, voice_->dtmf) << c.message;
    EXPECT_EQ(c.ringback, voice_->ringback_playing) << c.message;
    EXPECT_EQ(c.warned, log.Has("Ignoring invalid tone parameters."))
        << c.message;
  }
  // The two numbers are the left and the right volume, set together for SSRC 0.
  session_->OnScaleVolume(J(R"(["scalevolume","j","s1",0.5,0.25])"));
  double left = 0, right = 0;
  ASSERT_TRUE(voice_->GetOutputScaling(0, &left, &right));
  EXPECT_EQ(0.5, left);
  EXPECT_EQ(0.25, right);
  // One value that is not a number spoils the whole request, so the earlier 0.5 stays.
  session_->OnScaleVolume(J(R"(["scalevolume","j","s1","x",0.1])"));
  ASSERT_TRUE(voice_->GetOutputScaling(0, &left, &right));
  EXPECT_EQ(0.5, left);
}

TEST_F(CallControlsTest, FocusOnlyOnceConnected) {
  LogCapture log;
  // The number in the log is the session's state, 0 before the offer and 1 once it has been sent.
  session_->SetFocus();  // not yet offered
  EXPECT_TRUE(log.Has(
      "OstinMediaSession::SetFocus received set focus while in bad state: 0"));
  session_->OnLocalDescription(J(Description("jlrtp", kOfferKey, true)));
  session_->SetFocus();  // ringing
  EXPECT_TRUE(log.Has(
      "OstinMediaSession::SetFocus received set focus while in bad state: 1"));
  session_->OnRemoteDescription(J(Description("jrtp", kAnswerKey, true)));
  session_->OnAccept(J(R"(["ja","j","s1"])"));
  // The focus comes with the accept; SetFocus was not needed for it.
  EXPECT_TRUE(session_->HasFocus());
  session_->LoseFocus();
  EXPECT_FALSE(session_->HasFocus());
  // Losing the focus reaches the data channel as well, and regaining it turns the channel on
  // again.
  EXPECT_FALSE(session_->data_channel()->enabled());
  EXPECT_TRUE(log.Has("Call s1 losing focus"));
  session_->SetFocus();
  EXPECT_TRUE(session_->HasFocus());
  EXPECT_TRUE(session_->data_channel()->enabled());
  EXPECT_TRUE(log.Has("Call s1 gaining focus"));
}

TEST_F(CallControlsTest, CallOptionsAndDebugCommands) {
  LogCapture log;
  session_->OnSetCallOptions(J(R"(["setcalloptions","j","s1"])"));
  EXPECT_TRUE(log.Has(R"(setcalloptions with no options: ["setcalloptions","j","s1"])"));
  {
    // The page is declared before the session, so it is still there when the session ends.
    PageRecorder page;
    auto idle = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                     "s9", "s", &page);  // never initiated: no channels
    idle->OnSetCallOptions(
        J(R"(["setcalloptions","j","s9",{"audio_echo_cancellation":true}])"));
    EXPECT_TRUE(log.Has("setcalloptions with no voice channel."));
    EXPECT_TRUE(page.messages.empty());
  }
  // A true, a false and a string: the first two are applied, the string is no bool and leaves its
  // option unset.
  session_->OnSetCallOptions(J(
      R"(["setcalloptions","j","s1",{"audio_echo_cancellation":true,"audio_noise_suppression":false,"audio_highpass_filter":"yes"}])"));
  EXPECT_TRUE(log.Has("AudioOptions {aec: 1, ns: 0, conference: 0, }"));
  bool aec = false;
  EXPECT_TRUE(voice_->options.echo_cancellation.Get(&aec));
  EXPECT_TRUE(aec);
  // Unset differs from false: an option that was not given leaves the engine's choice alone.
  EXPECT_FALSE(voice_->options.highpass_filter.IsSet());

  // The levels carry over from round to round. "av" sets both to 1, "a" raises voice to 2 and
  // leaves video at 1, "v" brings video to 2; the refused commands after that must leave 2 and 2.
  struct Case {
    const char* message;
    int voice_level, video_level;
    const char* warning;
  } cases[] = {
      {R"(["debug","j","s1","log",{"type":"av","level":"LS_VERBOSE"}])", 1, 1,
       nullptr},
      {R"(["debug","j","s1","log",{"type":"a","level":"9"}])", 2, 1, nullptr},
      {R"(["debug","j","s1","log",{"type":"v","level":"loud"}])", 2, 2, nullptr},
      {R"(["debug","j","s1","log",{"type":"v"}])", 2, 2,
       "OnDebug/log has no type or level"},
      {R"(["debug","j","s1"])", 2, 2,
       "OstinMediaSession::OnDebug, no debug command"},
      {R"(["debug","j","s1","record",{"type":"a","direction":"in"}])", 2, 2,
       "Log mananger failed to record media"},
      {R"(["debug","j","s1","mgl",{"type":"a"}])", 2, 2,
       "OnDebug/mgl has no type or direction"},
      {R"(["debug","j","s1","dance"])", 2, 2,
       "Unsupported debug command:dance"},
  };
  for (const Case& c : cases) {
    log.Clear();
    session_->OnDebug(J(c.message));
    EXPECT_EQ(c.voice_level, engine_->voice_level) << c.message;
    EXPECT_EQ(c.video_level, engine_->video_level) << c.message;
    if (c.warning) {
      EXPECT_TRUE(log.Has(c.warning)) << c.message;
    }
  }
}

// Audio levels go out as "jai" when they change, and with the periodic
// "jmidata" at info once the statistics interval has passed.
TEST_F(CallControlsTest, LevelsAndStatisticsReports) {
  LogCapture log(vesk_base::LS_WARNING);
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("jai").empty(); }));
  main_->ProcessMessages(350);  // three more unchanged monitor reports
  // The first report differs from nothing and is sent; the later equal ones are not.
  EXPECT_EQ(1u, page_a_.Named("jai").size());
  EXPECT_TRUE(page_a_.Named("jmidata").empty());
  EXPECT_TRUE(log.Has("Don't know API version for connection conn-a, assuming 2"));
  // Makes the statistics due at the next monitor report, so the test need not sit through the
  // default interval.
  session_->set_stats_interval(0);
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("jmidata").empty(); }));
  main_->ProcessMessages(150);
  bool info_levels = false;
  // Relies on messages and severities having the same index, so neither list may be cleared in
  // this test.
  for (size_t i = 0; i < page_a_.messages.size(); ++i) {
    if (page_a_.messages[i][0].asString() == "jai" &&
        page_a_.severities[i] == vesk_base::LS_INFO) {
      info_levels = true;
    }
  }
  EXPECT_TRUE(info_levels);
}

TEST_F(CallControlsTest, MediaErrorsGoOutAsWarnings) {
  // Raised on the recorded channel itself, as a media channel would; the report comes through the
  // session and is waited for.
  voice_->SignalMediaError(7, phone::VoiceMediaChannel::ERROR_OTHER);
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("fw").empty(); }));
  // "t" is the kind of media, here "a" for audio, "s" the SSRC and "c" the numeric error.
  Json::Value fw = page_a_.Named("fw")[0];
  EXPECT_EQ("a", fw[3]["t"].asString());
  EXPECT_EQ(7u, fw[3]["s"].asUInt());
  EXPECT_EQ(static_cast<int>(phone::VoiceMediaChannel::ERROR_OTHER),
            fw[3]["c"].asInt());
}

// Records the streams a session binds to renderers.
class RecordingRenderingManager : public RenderingManager {
 public:
  void Attach(BrowserListener*) override {}
  void Shutdown() override {}
  // Notes the binding as connection, sign and SSRC, such as "conn-a +55". It returns no renderer,
  // so the session has to cope with null.
  phone::VideoRenderer* RegisterStream(const std::string& connection,
                                       const std::string&, const std::string&,
                                       uint32_t ssrc) override {
    events.push_back(connection + " +" + std::to_string(ssrc));
    return nullptr;
  }
  void UnregisterStream(const std::string& connection, const std::string&,
                        const std::string&, uint32_t ssrc) override {
    events.push_back(connection + " -" + std::to_string(ssrc));
  }
  // The whole session goes at once, so the session id stands where the SSRC would: "conn-a -s1".
  void UnregisterSessionStreams(const std::string& connection,
                                const std::string&,
                                const std::string& sid) override {
    events.push_back(connection + " -" + sid);
  }
  RendererFactory* GetRendererFactory() override { return nullptr; }
  std::vector<std::string> events;
};

TEST_F(OstinMediaSessionTest, VideoCallBindsStreamsToRenderers) {
  // Declared before the sessions, which still call it while they are being destroyed.
  RecordingRenderingManager renderers;
  // The same setup with type "a", to show that the bindings below come from the video type.
  auto audio_only = std::make_unique<TestSession>(
      &connection_a_, "peer@example.org/b", "s0", "a", "s", allocator_a_.get(),
      cm_.get(), &renderers, nullptr, &settings_);
  ASSERT_TRUE(audio_only->Initiate());
  EXPECT_EQ(nullptr, audio_only->video_channel());
  EXPECT_TRUE(renderers.events.empty());

  auto session = std::make_unique<TestSession>(
      &connection_a_, "peer@example.org/b", "s1", "v", "s", allocator_a_.get(),
      cm_.get(), &renderers, nullptr, &settings_);
  session->SignalSendMessage.connect(&page_a_, &PageRecorder::OnSend);
  ASSERT_TRUE(session->Initiate());
  ASSERT_NE(nullptr, session->video_channel());  // even without video codecs
  // Initiate binds SSRC 0 before a remote stream is known.
  EXPECT_EQ(std::vector<std::string>{"conn-a +0"}, renderers.events);
  ASSERT_NE(nullptr, session->GetTransportProxy("video"));

  // A partial video content is an update only once the call is connected.
  const char* update =
      R"(["jrtp","j","s1",{"v":{"partial":"true","streams":[{"ssrcs":[55]}]}}])";
  session->OnLocalDescription(J(Description("jlrtp", kOfferKey, false)));
  // The call is still ringing, so the partial content must leave no remote description behind.
  session->OnRemoteDescription(J(update));
  EXPECT_EQ(nullptr, session->remote_description());
  session->OnRemoteDescription(J(Description("jrtp", kAnswerKey, false)));
  session->OnAccept(J(R"(["ja","j","s1"])"));
  // Cleared so that the next check sees the update's binding alone.
  renderers.events.clear();
  session->OnRemoteDescription(J(update));
  EXPECT_EQ(std::vector<std::string>{"conn-a +55"}, renderers.events);
  ASSERT_NE(nullptr, phone::GetFirstVideoContent(session->remote_description()));

  // "jsr" removes the video stream without an audio SSRC; "jsa" without
  // one adds nothing.
  renderers.events.clear();
  session->OnStreamRemove(J(R"(["jsr","j","s1",0,55])"));
  // An audio SSRC of 0 stops the adding, so 77 does not appear in the list below.
  session->OnStreamAdd(J(R"(["jsa","j","s1",0,77])"));
  EXPECT_EQ(std::vector<std::string>{"conn-a -55"}, renderers.events);
  // The same video SSRC with an audio SSRC of 5 is taken.
  session->OnStreamAdd(J(R"(["jsa","j","s1",5,77])"));
  EXPECT_EQ("conn-a +77", renderers.events.back());
  renderers.events.clear();
  session.reset();
  EXPECT_EQ(std::vector<std::string>{"conn-a -s1"}, renderers.events);

  // A whole description's further video streams are registered as the
  // channel takes them, its first is not: SSRC 0 stands for it. The
  // answerer's channels take the offer at once, the offerer's the answer
  // once accepted.
  std::string two = Description("jrtp", kAnswerKey, false);
  // Goes in before the closing "}]", which makes the video content a neighbour of the audio one
  // inside the same object.
  two.insert(two.size() - 2,
             R"(,"v":{"codecs":[[100,"VP8",640,400,30]],"rtcp_mux":true,)"
             R"("streams":[{"name":"video","ssrcs":[60]},)"
             R"({"name":"video-screencast","ssrcs":[61]}]})");
  for (const char* direction : {"s", "r"}) {
    SCOPED_TRACE(direction);
    const bool offerer = std::string(direction) == "s";
    auto call = std::make_unique<TestSession>(
        offerer ? &connection_a_ : &connection_b_, "peer@example.org/b", "s2", "v",
        direction, offerer ? allocator_a_.get() : allocator_b_.get(), cm_.get(), &renderers,
        nullptr, &settings_);
    ASSERT_TRUE(call->Initiate());
    const std::string conn = offerer ? "conn-a" : "conn-b";
    // Drops the binding of SSRC 0 that Initiate has just made.
    renderers.events.clear();
    if (offerer) {
      call->OnLocalDescription(J(Description("jlrtp", kOfferKey, false)));
      call->OnRemoteDescription(J(two));
      // The answer is stored but not yet applied to the offerer's channels, so nothing is bound
      // before the accept.
      EXPECT_TRUE(renderers.events.empty());
      call->OnAccept(J(R"(["ja","j","s2"])"));
    } else {
      call->OnRemoteDescription(J(two));
    }
    // Of the two SSRCs in the description, 60 is the first stream and is not registered; 61 is.
    EXPECT_EQ(std::vector<std::string>{conn + " +61"}, renderers.events);
  }
}

// A session of type "t" neither rings nor keeps statistics.
TEST_F(OstinMediaSessionTest, SessionWithoutRinging) {
  auto session = std::make_unique<TestSession>(
      &connection_b_, "peer@example.org/a", "t1", "t", "r", allocator_b_.get(),
      cm_.get(), nullptr, nullptr, &settings_);
  session->SignalSendMessage.connect(&page_b_, &PageRecorder::OnSend);
  ASSERT_TRUE(session->Initiate());
  EXPECT_NE(nullptr, session->voice_channel());
  // The voice channel is made even so, but stays disabled.
  EXPECT_FALSE(session->voice_channel()->enabled());
  EXPECT_EQ(nullptr, session->ring_tone_clip());
  EXPECT_FALSE(session->stats().started());
  session.reset();
  EXPECT_TRUE(page_b_.Named("jmistart").empty());
  EXPECT_TRUE(page_b_.Named("jmiend").empty());
  // The transport state sent by Initiate is the one thing such a session still reports of the
  // calls' usual messages.
  EXPECT_EQ(1u, page_b_.Named("trstate").size());
}

TEST_F(OstinMediaSessionTest, DataSendAndSharingNeedTheirChannels) {
  LogCapture log(vesk_base::LS_WARNING);
  auto session = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                      "s1", "s", &page_a_);
  ASSERT_TRUE(session->Initiate());
  // Leaves out what Initiate sent, so the check further down covers the refused requests alone.
  const size_t sent = page_a_.messages.size();
  // No description has been set yet, so even a well-formed data request finds no data content.
  struct Case {
    const char* message;
    const char* warning;
  } cases[] = {
      {R"(["data-send","j","s1"])", "Failed to get params from data-send."},
      {R"(["data-send","j","s1",{"streamName":"chat"},5])",
       "Failed to get data from data-send."},
      {R"(["data-send","j","s1",{"streamName":"chat"},"x"])",
       "Not sending data because this session has no data content."},
      {R"(["jv","j","s1",{"v":[]}])",
       "Ignore view request since we have no video channel."},
      {R"(["share-dialog-result","j","s1"])",
       "Message not expected for non-halvexos: "},
  };
  for (const Case& c : cases) {
    log.Clear();
    Json::Value message = J(c.message);
    if (message[0].asString() == "data-send") session->OnDataSend(message);
    if (message[0].asString() == "jv") session->OnViewRequest(message);
    if (message[0].asString() == "share-dialog-result")
      session->OnShareDialogResult(message);
    EXPECT_TRUE(log.Has(c.warning)) << c.message << log.text();
  }
  // Now the "chat" stream is known, and the next request fails on the name instead of on the
  // missing content.
  session->OnLocalDescription(J(Description("jlrtp", kOfferKey, true)));
  log.Clear();
  session->OnDataSend(
      J(R"(["data-send","j","s1",{"streamName":"other"},"x"])"));
  EXPECT_TRUE(log.Has("Not sending data because of unknown stream: other"));
  // Neither the refused sends nor the share request may have answered the page.
  for (size_t i = sent; i < page_a_.messages.size(); ++i) {
    EXPECT_EQ("latency-events", page_a_.messages[i][0].asString());
  }
  // Without a data content the data channel goes and data-send has none.
  session->OnRemoteDescription(J(Description("jrtp", kAnswerKey, false)));
  // The offer had data, but the answer decides: without it there the channel goes.
  EXPECT_EQ(nullptr, session->data_channel());
  log.Clear();
  session->OnDataSend(J(R"(["data-send","j","s1",{"streamName":"chat"},"x"])"));
  EXPECT_TRUE(log.Has("No data channel to send data on."));
}

// The media processor is made by the first effect command, once, and
// starts with the mute states; its notifications from another thread reach
// the page on the session's thread.
TEST_F(CallControlsTest, MediaEffectsMakeTheProcessorOnce) {
  LogCapture log;
  session_->OnMediaEffects(J(R"(["mediaeffects","j","s1"])"));
  EXPECT_TRUE(log.Has("Media Effect Needs additional params"));
  // Without the data folder the processor cannot be made. The failure is not remembered, so the
  // later command succeeds.
  session_->data_path_known = false;
  session_->OnMediaEffects(J(R"(["mediaeffects","j","s1",[]])"));
  EXPECT_TRUE(log.Has("Orvane Vesk Plugin installation path not found."));
  EXPECT_TRUE(log.Has("Failed Initializing MediaProcessor"));
  EXPECT_EQ(nullptr, session_->media_processor());

  session_->data_path_known = true;
  // Muted while no processor exists, to show that the one made next takes over the state.
  session_->OnMute(J(R"(["mute","j","s1",true])"));
  {
    // A former processor goes first, and says so also when there was none.
    LogCapture verbose(vesk_base::LS_VERBOSE);
    session_->OnMediaEffects(J(R"(["mediaeffects","j","s1",[]])"));
    const std::string made = verbose.text();
    const size_t destroying = made.find("Destroying media processor.");
    ASSERT_NE(std::string::npos, destroying) << made;
    EXPECT_LT(destroying, made.find("Creating new media processor."));
  }
  vesk_effects::MediaProcessor* processor = session_->media_processor();
  ASSERT_NE(nullptr, processor);
  EXPECT_TRUE(processor->mic_muted());
  EXPECT_FALSE(processor->camera_muted());
  // The processor makes its effects with the call's factory, whose face
  // detector comes from the data folder once an effect asks for it.
  ASSERT_NE(nullptr, session_->effect_factory());
  EXPECT_EQ(session_->effect_factory(), processor->factory());
  ASSERT_NE(nullptr, session_->face_detector_handle());
  EXPECT_EQ(session_->face_detector_handle(),
            session_->effect_factory()->detector_handle());
  // The cast is right only as long as the session makes this kind of detector factory.
  auto* detectors = static_cast<vesk_effects::TarselFaceDetectorFactory*>(
      session_->face_detector_handle()->factory());
  EXPECT_EQ("/nonexistent/data/", detectors->data_path());
  // Making the processor does not take a reference to a detector; that waits until an effect asks
  // for one.
  EXPECT_EQ(0, detectors->ref_count());
  EXPECT_EQ(nullptr, session_->effect_factory()->GetFaceDetector());  // no models
  EXPECT_TRUE(log.Has("Detector Initialization failed. data_path: /nonexistent/data/"));
  session_->OnMediaEffects(J(R"(["mediaeffects","j","s1",[]])"));
  EXPECT_EQ(processor, session_->media_processor());
  // Changes made later reach the processor that exists already.
  session_->OnMute(J(R"(["mute","j","s1",false])"));
  EXPECT_FALSE(processor->mic_muted());

  std::thread effects([processor] {
    processor->SignalNotification(J(R"({"effect":"done"})"));
  });
  // After the join the signal has certainly been raised, so an empty list shows that delivery
  // waits for this thread's queue.
  effects.join();
  EXPECT_TRUE(page_a_.Named("effect-notify").empty());  // not yet: posted
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("effect-notify").empty(); }));
  EXPECT_EQ(J(R"(["effect-notify","peer@example.org/b","s1",{"effect":"done"}])"),
            page_a_.Named("effect-notify")[0]);
  EXPECT_TRUE(session_->Terminate());
  EXPECT_EQ(nullptr, session_->media_processor());
  EXPECT_EQ(nullptr, session_->effect_factory());
  EXPECT_EQ(nullptr, session_->face_detector_handle());
}

// Values are compared as text because jsoncpp treats a signed 9 and an unsigned 9 as different; a
// parsed message holds the first, while an SSRC is sent as the second.
std::string Text(const Json::Value& value) {
  return vesk_base::JsonValueToString(value);
}

// A static view request reaches the video channel, which sets the format
// of the local stream it names and warns of the SSRCs it has not; the
// camera mute needs a bool.
TEST_F(OstinMediaSessionTest, VideoChannelTakesViewRequestsAndCameraMute) {
  auto session = std::make_unique<TestSession>(
      &connection_a_, "peer@example.org/b", "s1", "v", "s", allocator_a_.get(),
      cm_.get(), nullptr, nullptr, &settings_);
  session->SignalSendMessage.connect(&page_a_, &PageRecorder::OnSend);
  ASSERT_TRUE(session->Initiate());
  // Gives the video channel its one local stream, SSRC 77, which the requests below name or miss.
  session->OnLocalDescription(J(
      R"(["jlrtp","peer@example.org/b","s1",{"a":{"codecs":[[0,"PCMU",1,64000,8000]]},"v":{"codecs":[[100,"VP8",640,480,30]],"streams":[{"name":"cam","ssrcs":[77]}]}}])"));
  // SSRC 77 is applied silently and 99 is parsed but not found. A type other than "static", or an
  // extra slot, already fails in parsing.
  struct Case {
    const char* message;
    const char* warning;  // null: applied without a word
  } cases[] = {
      {R"(["jv","j","s1",{"v":[{"type":"static","ssrc":77,"width":320,"height":180,"framerate":15}]}])",
       nullptr},
      {R"(["jv","j","s1",{"v":[{"type":"static","ssrc":99,"width":320,"height":180,"framerate":15}]}])",
       "View request's SSRC 99 is not in the local streams."},
      {R"(["jv","j","s1",{"v":[{"type":"dynamic","ssrc":77}]}])",
       "Failed to parse view request "},
      {R"(["jv","j","s1",{"v":[]},5])", "Failed to parse view request "},
  };
  for (const Case& c : cases) {
    // Captured from warnings up, so the empty text expected of the good request means that nothing
    // was amiss.
    LogCapture log(vesk_base::LS_WARNING);
    session->OnViewRequest(J(c.message));
    if (c.warning) {
      EXPECT_TRUE(log.Has(c.warning)) << c.message << "\n" << log.text();
    } else {
      EXPECT_EQ("", log.text()) << c.message;
    }
    EXPECT_FALSE(log.Has("Failed to ApplyViewRequest.")) << c.message;
  }
  // Four requests came in, two of them unreadable, and the page still gets one event.
  EXPECT_EQ(1, page_a_.LatencyCount("recv view request"));

  session->OnVideoMute(J(R"(["vmute","j","s1"])"));
  EXPECT_FALSE(session->camera_muted());
  session->OnVideoMute(J(R"(["vmute","j","s1",true])"));
  EXPECT_TRUE(session->camera_muted());
  // The processor is made after the camera was muted and has to start from that state.
  session->OnMediaEffects(J(R"(["mediaeffects","j","s1",{"action":"init"}])"));
  ASSERT_NE(nullptr, session->media_processor());
  EXPECT_TRUE(session->media_processor()->camera_muted());
  session->OnVideoMute(J(R"(["vmute","j","s1",false])"));
  EXPECT_FALSE(session->media_processor()->camera_muted());
}

// Sharing: the headless picker answers by the stored choice; the picked
// window is captured and its closing reported.
TEST_F(OstinMediaSessionTest, SharePickStartsAScreencast) {
  namespace desk = platform::desktop;
  // The simulated desktop is shared by the whole process, so it is cleared before use and again at
  // the end.
  desk::Reset();
  desk::WindowSpec spec;
  spec.title = u"Quarterly notes";
  spec.class_name = u"AppFrame";
  platform::HWND hwnd = desk::AddWindow(spec);
  // The same window has to exist twice, for the picker's list and for the capture. The window
  // handle serves as the capture's id, so a pick in the one finds the window in the other.
  platform::DezVirtualWindow captured;
  captured.id = reinterpret_cast<uintptr_t>(hwnd);
  captured.title = "Quarterly notes";
  platform::DezSetDesktopForTesting({platform::DezVirtualScreen()}, {captured});

  LogCapture log(vesk_base::LS_WARNING);
  auto audio = Make(&connection_a_, allocator_a_.get(), "peer@example.org/b",
                    "a1", "s", &page_b_, false);
  ASSERT_TRUE(audio->Initiate());
  audio->OnSharePick(J(R"(["share-pick","j","a1"])"));
  EXPECT_TRUE(log.Has("Error parsing ssrc from json: "));
  EXPECT_TRUE(page_b_.Named("share-result").empty());
  // The request is well formed, but an audio call has no video channel to share on, hence the
  // answer 2.
  audio->OnSharePick(J(R"(["share-pick","j","a1",9])"));
  EXPECT_EQ(Text(J(R"(["share-result","peer@example.org/b","a1",9,2])")),
            Text(page_b_.Named("share-result").at(0)));

  settings_.strings[kWindowPickerChoiceSetting] = "preselected:20";
  auto session = std::make_unique<TestSession>(
      &connection_a_, "peer@example.org/b", "s1", "v", "s", allocator_a_.get(),
      cm_.get(), nullptr, nullptr, &settings_);
  session->SignalSendMessage.connect(&page_a_, &PageRecorder::OnSend);
  ASSERT_TRUE(session->Initiate());
  // A picker that cannot be made is answered with 2 at once, so the page is not left waiting.
  session->no_picker = true;
  session->OnSharePick(J(R"(["share-pick","j","s1",4])"));
  EXPECT_TRUE(log.Has("Error creating the window picker dialog."));
  EXPECT_EQ(Text(J(R"(["share-result","peer@example.org/b","s1",4,2])")),
            Text(page_a_.Named("share-result").at(0)));
  page_a_.messages.clear();
  session->no_picker = false;
  // The answer comes through the queue, so the picker is still open in the lines that follow.
  session->OnSharePick(
      J(R"(["share-pick","j","s1",7,{"titleHint":"Quarterly"}])"));
  ASSERT_NE(nullptr, session->window_picker());
  session->OnSharePick(J(R"(["share-pick","j","s1",8])"));  // one at a time
  EXPECT_TRUE(log.Has("Ignoring redundant share-pick request."));
  ASSERT_TRUE(WaitFor([&] { return page_a_.Named("share-result").size() == 2; }));
  // The refusal of 8 comes first although 7 was asked for earlier, because 7 waits for its picker.
  EXPECT_EQ(Text(J(R"(["share-result","peer@example.org/b","s1",8,2])")),
            Text(page_a_.Named("share-result")[0]));
  EXPECT_EQ(Text(J(R"(["share-result","peer@example.org/b","s1",7,0])")),
            Text(page_a_.Named("share-result")[1]));
  EXPECT_EQ(nullptr, session->window_picker());

  // The event names the window; the session turns it into the SSRC that shares it, here 7.
  platform::DezVirtualWindowEvent(captured.id, phone::WE_CLOSE);
  ASSERT_TRUE(WaitFor([&] { return !page_a_.Named("share-notify").empty(); }));
  EXPECT_EQ(Text(J(R"(["share-notify","peer@example.org/b","s1",7,{"event":"window-close"}])")),
            Text(page_a_.Named("share-notify")[0]));
  // The same stream cannot be shared twice at once.
  settings_.strings[kWindowPickerChoiceSetting] = "entry:1";
  log.Clear();
  // The closed window has not ended the share, so SSRC 7 is still taken and the pick ends in 2.
  session->OnSharePick(J(R"(["share-pick","j","s1",7])"));
  ASSERT_TRUE(WaitFor([&] { return page_a_.Named("share-result").size() == 3; }));
  EXPECT_EQ(2, page_a_.Named("share-result")[2][4].asInt());
  EXPECT_TRUE(log.Has("Failed to start screencast."));
  page_a_.messages.clear();
  // Removing the share frees the SSRC, and the same pick then succeeds.
  session->OnShareRemove(J(R"(["share-remove","j","s1",7])"));
  session->OnSharePick(J(R"(["share-pick","j","s1",7])"));
  ASSERT_TRUE(WaitFor([&] { return page_a_.Named("share-result").size() == 1; }));
  EXPECT_EQ(0, page_a_.Named("share-result")[0][4].asInt());
  session->OnShareRemove(J(R"(["share-remove","j","s1",7])"));
  page_a_.messages.clear();

  settings_.strings[kWindowPickerChoiceSetting] = "cancel";
  session->OnSharePick(J(R"(["share-pick","j","s1",5])"));
  ASSERT_TRUE(WaitFor([&] { return page_a_.Named("share-result").size() == 1; }));
  // 1 tells a cancelled picker from the failures, which give 2.
  EXPECT_EQ(1, page_a_.Named("share-result")[0][4].asInt());

  // A picker still open when the call ends is closed without a result.
  settings_.strings[kWindowPickerChoiceSetting] = "never";
  session->OnSharePick(J(R"(["share-pick","j","s1",6])"));
  ASSERT_NE(nullptr, session->window_picker());
  session.reset();
  // Runs what is still queued, so a result posted by the closing picker would show up in the count
  // below.
  main_->ProcessMessages(0);
  // The one result is that of the cancelled pick for SSRC 5.
  EXPECT_EQ(1u, page_a_.Named("share-result").size());
  platform::DezSetDesktopForTesting({}, {});
  desk::Reset();
}

}  // namespace
}  // namespace ostin
