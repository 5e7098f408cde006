/*
 * Drives the handler with JSON texts from fake browser pages and checks the replies, the
 * connection records and the log. Deliver passes a page's message to the registered handlers, and
 * what the page gets back gathers in its sent list, which the tests clear between steps.
 * Capability replies are built from the fixture's fake channel manager and fake version, so a test
 * sets their public fields before it triggers a reply. Order matters: experiments have to be set
 * before the "vn" that reports them, and a page belongs to a user once its "vn" has carried a JID.
 */
#include "vesk/vernostin/utilitymessagehandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pixan/cpuid.h"
#include "vesk/base/json.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {
namespace {

// Returns a reference to a public field, so a test can change the version between two replies of
// the same handler.
class FakeVersionInfo : public VersionInfo {
 public:
  const std::string& ProductVersion() const override { return version; }
  std::string version = "3.3.3.8675";
};

// Hands out whatever the test has put into the public fields. The base class gets a null pointer
// because the queries used here are overridden.
class FakeChannelManager : public phone::ChannelManager {
 public:
  FakeChannelManager() : phone::ChannelManager(nullptr) {}
  int GetCapabilities() override { return caps; }
  void GetSupportedAudioCodecs(std::vector<phone::AudioCodec>* out) override {
    *out = audio;
  }
  void GetSupportedVideoCodecs(std::vector<phone::VideoCodec>* out) override {
    *out = video;
  }
  bool GetVideoCaptureDevices(std::vector<std::string>* names) override {
    *names = cameras;
    return true;
  }
  bool GetCaptureDevice(std::string* name) override {
    // Without a camera the call fails and leaves *name alone; the Capabilities test expects
    // "Unknown Camera" in that case.
    if (cameras.empty()) return false;
    *name = cameras.front();
    return true;
  }

  int caps = 15;
  std::vector<phone::AudioCodec> audio;
  std::vector<phone::VideoCodec> video;
  std::vector<std::string> cameras;
};

// Uses the listener's own parser, so an expected value has the same form as a message the handler
// receives. Text that doesn't parse marks the test as failed but still returns the value.
Json::Value ParseUtilityMessage(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(BrowserListener::ParseMessage(text, &value, nullptr)) << text;
  return value;
}

// Takes element 1 of each codec array and keeps the order, since the "pc" experiment is tested by
// the order of the names.
std::vector<std::string> CodecNames(const Json::Value& codecs) {
  std::vector<std::string> names;
  for (const Json::Value& codec : codecs) names.push_back(codec[1].asString());
  return names;
}

// Derives from has_slots so that its own OnSetExps can be registered with the listener next to the
// real handler's methods.
class UtilityMessageHandlerTest : public ::testing::Test,
                                  public sig::has_slots<> {
 protected:
  UtilityMessageHandlerTest() : handler_(&channel_manager_, &version_) {
    // The session handler's "vn" fills the experiments first; in these tests
    // a "setexps" message stands in for it.
    listener_.RegisterHandler("setexps", this,
                              &UtilityMessageHandlerTest::OnSetExps);
    handler_.RegisterHandlers(&listener_);
  }

  // Element 1 is the array of experiment names, as in ["setexps", ["wv"]]. The connection is
  // looked up without a null check, so the message has to come from a page that is still open.
  void OnSetExps(const std::string& name, const Json::Value& message) {
    listener_.FindConnection(name)->experiments.Update(message[1]);
  }

  // A page that greeted with |jid| (none when empty).
  FakePageSocket* PageOf(const std::string& jid) {
    FakePageSocket* page = listener_.AddPage();
    if (!jid.empty()) page->Deliver("[\"vn\", 2, {\"jid\": \"" + jid + "\"}]");
    // Drops the "vn" reply and any sticky broadcasts that came with the JID, so that a test sees
    // just what is sent afterwards.
    page->sent.clear();
    return page;
  }

  // Returns the capability object for |experiments|, the text of a JSON array such as ["hc"]. A
  // new page for each call keeps the experiments of an earlier call out of the result. The single
  // message expected is the "vn" reply, as "setexps" sends none, and its element 4 holds the
  // capabilities.
  Json::Value Caps(const std::string& experiments) {
    FakePageSocket* page = listener_.AddPage();
    page->Deliver("[\"setexps\", " + experiments + "]");
    page->Deliver("[\"vn\", 2, {}]");
    EXPECT_EQ(1u, page->sent.size());
    return page->SentJson().back()[4];
  }

  // The order of these members matters: handler_ keeps pointers to the ones above it, so it must
  // be built after them and destroyed before them.
  FakeVersionInfo version_;
  FakeChannelManager channel_manager_;
  FakeBrowserListener listener_;
  UtilityMessageHandler handler_;
};

TEST_F(UtilityMessageHandlerTest, VnReply) {
  FakePageSocket* page = listener_.AddPage();
  BrowserConnection* record = listener_.RecordOf(page);
  LogCapture log;
  page->Deliver("[\"vn\", 5, {\"jid\": \"u@example.test\"}]");
  ASSERT_EQ(1u, page->sent.size());
  Json::Value reply = page->SentJson()[0];
  ASSERT_EQ(5u, reply.size());
  EXPECT_EQ("vn", reply[0].asString());
  EXPECT_EQ("vn3.3", reply[1].asString());
  EXPECT_EQ("3.3.3.8675", reply[2].asString());
  // The page asked for version 5 and is answered with 2; the record keeps the 2 as well, not the
  // number that was asked for.
  EXPECT_EQ(2, reply[3].asInt());
  EXPECT_TRUE(reply[4].isObject());
  EXPECT_EQ(2, record->api_version);
  EXPECT_EQ("u@example.test", record->vn_args["jid"].asString());
  // The record holds the whole five-element reply, not just its capability object.
  EXPECT_EQ(reply, record->caps_reply);
  EXPECT_FALSE(log.Has("old API"));

  // A later greeting with an old version is warned about and answered.
  page->Deliver("[\"vn\", 1, {}]");
  ASSERT_EQ(2u, page->sent.size());
  EXPECT_EQ(1, page->SentJson()[1][3].asInt());
  EXPECT_EQ(1, record->api_version);
  EXPECT_TRUE(log.Has("Using old API version 1 on connection " + record->name()));
  EXPECT_TRUE(log.Has(
      "API version 1 is supposed to be extinct; functionality may be broken"));

  const struct {
    const char* version;
    const char* tag;
  } kVersions[] = {{"3.3", "vn"}, {"3", "vn"}, {"", "vn"}, {"10.2.0.1", "vn10.2"}};
  for (const auto& v : kVersions) {
    version_.version = v.version;
    Json::Value out;
    handler_.BuildVnResponse(2, record, &out);
    EXPECT_EQ(v.tag, out[1].asString()) << v.version;
    EXPECT_EQ(v.version, out[2].asString());
  }
}

// A version that converts to an int is taken over: true becomes 1, 2.7 becomes 2, null or a
// missing element becomes 0, and -3 stays. Strings, even "2", are refused, as are arrays, objects
// and 1e20, which is too large for an int. A refused greeting leaves the record untouched, so its
// arguments stay null even where {} was sent. The arguments themselves may be of another type,
// such as 5.
TEST_F(UtilityMessageHandlerTest, OddVnMessages) {
  const struct {
    const char* message;
    bool answered;
    int api_version;
    const char* vn_args;
  } kCases[] = {
      {"[\"vn\"]", true, 0, "null"},
      {"[\"vn\", 2, 5]", true, 2, "5"},
      {"[\"vn\", true, {}]", true, 1, "{}"},
      {"[\"vn\", 2.7, {}]", true, 2, "{}"},
      {"[\"vn\", null, {}]", true, 0, "{}"},
      {"[\"vn\", -3, {}]", true, -3, "{}"},
      // Not an integer at all: refused without an answer.
      {"[\"vn\", \"x\"]", false, 0, "null"},
      {"[\"vn\", \"2\", {}]", false, 0, "null"},
      {"[\"vn\", 1e20, {}]", false, 0, "null"},
      {"[\"vn\", [2], {}]", false, 0, "null"},
      {"[\"vn\", {\"v\": 2}]", false, 0, "null"},
  };
  for (const auto& c : kCases) {
    // A new page for each case, so that a refused message is checked against the defaults of a
    // fresh record.
    FakePageSocket* page = listener_.AddPage();
    page->Deliver(c.message);
    BrowserConnection* record = listener_.RecordOf(page);
    ASSERT_EQ(c.answered ? 1u : 0u, page->sent.size()) << c.message;
    EXPECT_EQ(c.api_version, record->api_version) << c.message;
    EXPECT_EQ(c.vn_args, vesk_base::JsonValueToString(record->vn_args))
        << c.message;
    if (c.answered) {
      EXPECT_EQ(c.api_version, page->SentJson()[0][3].asInt()) << c.message;
    }
  }
}

TEST_F(UtilityMessageHandlerTest, Capabilities) {
  channel_manager_.cameras = {"Front Camera", "Back"};
  Json::Value caps = Caps("[]");
  // The complete set of keys when no experiment is on. Both lists are sorted before the
  // comparison, so a key that is added or lost fails the test while the order of members doesn't
  // matter. "vsVersion" is absent because it depends on experiments.
  const std::vector<std::string> kKeys = {
      "caps",         "cpus",          "cpuArchitecture", "cpusPhysical",
      "cpuSpeed",     "cpuVendor",     "cpuFamily",       "cpuModel",
      "cpuStepping",  "cpuHasSSE2",    "cpuFlags",        "cpuCacheSize",
      "machineModel", "renderer",      "camDeviceName",   "cryptoSuites",
      "rtcpMux",      "audioCodecs",   "videoCodecs",     "transports",
      "screencast",   "effectsVersion", "dataChannelVersion"};
  std::vector<std::string> members = caps.getMemberNames();
  std::vector<std::string> expected = kKeys;
  std::sort(members.begin(), members.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, members);

  EXPECT_EQ(15, caps["caps"].asInt());
  // The expected value comes from the CPU itself, so the test holds on machines with and without
  // SSE2. The "sse2" entry of the flag list has to agree with it.
  EXPECT_EQ(pixan::TestCpuFlag(pixan::kCpuFlagSSE2), caps["cpuHasSSE2"].asBool());
  std::vector<std::string> flags;
  for (const Json::Value& flag : caps["cpuFlags"]) flags.push_back(flag.asString());
  EXPECT_EQ(pixan::TestCpuFlag(pixan::kCpuFlagSSE2),
            std::find(flags.begin(), flags.end(), "sse2") != flags.end());
  EXPECT_EQ(flags.end(), std::find(flags.begin(), flags.end(), "neon"));
  EXPECT_EQ(2, caps["renderer"].asInt());
  EXPECT_EQ("Front Camera", caps["camDeviceName"].asString());
  EXPECT_EQ("[\"AES_CM_128_HMAC_SHA1_80\",\"AES_CM_128_HMAC_SHA1_32\"]",
            vesk_base::JsonValueToString(caps["cryptoSuites"]));
  EXPECT_TRUE(caps["rtcpMux"].asBool());
  EXPECT_EQ("[\"i\"]", vesk_base::JsonValueToString(caps["transports"]));
  EXPECT_EQ(2, caps["screencast"].asInt());
  EXPECT_EQ(6, caps["effectsVersion"].asInt());
  EXPECT_EQ(1, caps["dataChannelVersion"].asInt());

  channel_manager_.cameras.clear();
  FakeChannelManager no_camera;
  UtilityMessageHandler other(&no_camera, &version_);
  Json::Value reply;
  // The connection may be null: the reply is then built without any experiments. This handler was
  // not registered with a listener either, which building a reply doesn't need.
  other.BuildVnResponse(2, nullptr, &reply);
  EXPECT_EQ("Unknown Camera", reply[4]["camDeviceName"].asString());
}

TEST_F(UtilityMessageHandlerTest, ExperimentsShapeTheCodecLists) {
  // The spellings differ in case on purpose of the lists below: "celt" and "CELT" are dropped or
  // kept together, and so are "vp8", "red" and "ULPFEC". Of the two CELT entries just 110 has two
  // channels, and that is the one "pc" moves.
  channel_manager_.audio = {
      phone::AudioCodec(103, "ISAC", 16000, 32000, 1, 0),
      phone::AudioCodec(111, "celt", 32000, 32000, 1, 0),
      phone::AudioCodec(110, "CELT", 32000, 64000, 2, 0),
      phone::AudioCodec(0, "PCMU", 8000, 64000, 1, 0)};
  channel_manager_.video = {phone::VideoCodec(100, "vp8", 640, 400, 30, 0),
                            phone::VideoCodec(116, "red", 0, 0, 0, 0),
                            phone::VideoCodec(117, "ULPFEC", 0, 0, 0, 0),
                            phone::VideoCodec(97, "H264-SVC", 1280, 720, 30, 0)};
  // "wv" lets vp8, red and ULPFEC through, and "hc" does the same for both CELT entries. "pc"
  // changes nothing alone, but with "hc" it moves the two-channel CELT to the front. "ric" adds
  // the transport "ice". "msv" brings "vsVersion" when "wv" is on too, which is why it appears in
  // two rows with different results.
  const struct {
    const char* experiments;
    std::vector<std::string> audio;
    std::vector<std::string> video;
    const char* transports;
    bool vs_version;
  } kCases[] = {
      {"[]", {"ISAC", "PCMU"}, {"H264-SVC"}, "[\"i\"]", false},
      {"[\"wv\"]", {"ISAC", "PCMU"}, {"vp8", "red", "ULPFEC", "H264-SVC"},
       "[\"i\"]", false},
      {"[\"hc\"]", {"ISAC", "celt", "CELT", "PCMU"}, {"H264-SVC"}, "[\"i\"]",
       false},
      {"[\"pc\"]", {"ISAC", "PCMU"}, {"H264-SVC"}, "[\"i\"]", false},
      {"[\"hc\", \"pc\"]", {"CELT", "ISAC", "celt", "PCMU"}, {"H264-SVC"},
       "[\"i\"]", false},
      {"[\"ric\", \"msv\"]", {"ISAC", "PCMU"}, {"H264-SVC"}, "[\"i\",\"ice\"]",
       false},
      {"[\"wv\", \"msv\"]", {"ISAC", "PCMU"}, {"vp8", "red", "ULPFEC", "H264-SVC"},
       "[\"i\"]", true},
  };
  for (const auto& c : kCases) {
    Json::Value caps = Caps(c.experiments);
    EXPECT_EQ(c.audio, CodecNames(caps["audioCodecs"])) << c.experiments;
    EXPECT_EQ(c.video, CodecNames(caps["videoCodecs"])) << c.experiments;
    EXPECT_EQ(c.transports, vesk_base::JsonValueToString(caps["transports"]))
        << c.experiments;
    EXPECT_EQ(c.vs_version, caps.isMember("vsVersion")) << c.experiments;
    if (c.vs_version) {
      EXPECT_EQ(1, caps["vsVersion"].asInt());
    }
  }
  // Codec arrays: audio [id, name, channels, bit rate, clock rate], video
  // [id, name, width, height, frame rate].
  Json::Value caps = Caps("[\"hc\", \"pc\", \"wv\"]");
  // The order differs from the constructor's, which takes the clock rate 32000 before the bit rate
  // 64000 and the channels last of the three.
  EXPECT_EQ("[110,\"CELT\",2,64000,32000]",
            vesk_base::JsonValueToString(caps["audioCodecs"][0]));
  EXPECT_EQ("[100,\"vp8\",640,400,30]",
            vesk_base::JsonValueToString(caps["videoCodecs"][0]));
}

TEST_F(UtilityMessageHandlerTest, Ping) {
  FakePageSocket* page = listener_.AddPage();
  // The extra elements are ignored and not echoed in the answer.
  page->Deliver("[\"ping\", 1, 2]");
  EXPECT_EQ((std::vector<std::string>{"[\"pong\"]"}), page->sent);
}

TEST_F(UtilityMessageHandlerTest, BroadcastReachesTheSameUserOnly) {
  FakePageSocket* a = PageOf("u@example.test");
  FakePageSocket* b = PageOf("u@example.test");
  FakePageSocket* c = PageOf("v@example.test");
  FakePageSocket* anonymous = PageOf("");
  FakePageSocket* b2 = PageOf("u@example.test");
  // Without blanks and with its keys in alphabetical order, this is also the text JsonCpp writes
  // for the parsed message, so it can be compared directly with what the recipients get.
  const std::string message =
      "[\"connection-broadcast\",{\"type\":\"same-jid\",\"x\":1}]";
  {
    LogCapture log(vesk_base::LS_SENSITIVE);
    a->Deliver(message);
    // Logged once for both recipients.
    const std::string line = "Sending " + message + " to ";
    // Searching again from just past the first hit shows that one log line names both recipients,
    // rather than one line for each.
    const size_t first = log.text().find(line);
    ASSERT_NE(first, std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(line, first + 1), std::string::npos) << log.text();
    EXPECT_TRUE(log.Has(listener_.NameOf(b) + ", " + listener_.NameOf(b2)));
  }
  EXPECT_EQ((std::vector<std::string>{message}), b->sent);
  EXPECT_EQ((std::vector<std::string>{message}), b2->sent);
  EXPECT_TRUE(a->sent.empty());
  EXPECT_TRUE(c->sent.empty());
  EXPECT_TRUE(anonymous->sent.empty());
  // A broadcast without "sticky" is relayed but not kept in the sender's record.
  EXPECT_TRUE(listener_.RecordOf(a)->sticky_broadcast.isNull());

  // Messages that must reach nobody: an unknown, missing or non-string type, a body that isn't an
  // object, and a valid broadcast from a page that gave no JID.
  const struct {
    FakePageSocket* sender;
    std::string message;
    const char* logged;
  } kNowhere[] = {
      {a, "[\"connection-broadcast\",{\"type\":\"other\"}]",
       "Ignoring ostin broadcast with unknown type:other"},
      {a, "[\"connection-broadcast\"]", "Ignoring ostin broadcast with unknown type."},
      {a, "[\"connection-broadcast\",{\"type\":7}]", ""},
      {a, "[\"connection-broadcast\",\"same-jid\"]", ""},
      {anonymous, message, "Not broadcasting because sender doesn't have a JID."},
  };
  for (const auto& n : kNowhere) {
    b->sent.clear();
    LogCapture log;
    n.sender->Deliver(n.message);
    EXPECT_TRUE(b->sent.empty()) << n.message;
    EXPECT_TRUE(c->sent.empty()) << n.message;
    EXPECT_TRUE(log.Has(n.logged)) << log.text();
  }
}

TEST_F(UtilityMessageHandlerTest, StickyBroadcastOutlivesItsSender) {
  FakePageSocket* a = PageOf("u@example.test");
  FakePageSocket* other_user = PageOf("v@example.test");
  FakePageSocket* not_yet = PageOf("");
  const std::string sticky =
      "[\"connection-broadcast\",{\"sticky\":true,\"type\":\"same-jid\",\"s\":1}]";
  a->Deliver(sticky);
  // A later broadcast that is not sticky leaves the sticky one in place.
  a->Deliver("[\"connection-broadcast\",{\"sticky\":false,\"type\":\"same-jid\"}]");
  // Compared as parsed values, so the order of the keys in the text plays no part.
  EXPECT_EQ(ParseUtilityMessage(sticky), listener_.RecordOf(a)->sticky_broadcast);

  // The user's next page gets it with its first JID, after its reply.
  FakePageSocket* b = listener_.AddPage();
  b->Deliver("[\"vn\", 2, {\"jid\": \"u@example.test\"}]");
  ASSERT_EQ(2u, b->sent.size());
  EXPECT_EQ("vn", b->SentJson()[0][0].asString());
  EXPECT_EQ(ParseUtilityMessage(sticky), b->SentJson()[1]);
  // Only the first JID of a connection brings them.
  b->Deliver("[\"vn\", 2, {\"jid\": \"u@example.test\"}]");
  // Two messages from the first greeting plus the reply to this one; a second copy of the sticky
  // broadcast would make it four.
  EXPECT_EQ(3u, b->sent.size());
  // This page has greeted nobody so far, so this is its first JID. It gets its reply alone,
  // because the sticky broadcast belongs to another user.
  not_yet->Deliver("[\"vn\", 2, {\"jid\": \"w@example.test\"}]");
  EXPECT_EQ(1u, not_yet->sent.size());
  EXPECT_TRUE(other_user->sent.empty());

  // When the sender goes, the user's other pages hear it is dead.
  b->sent.clear();
  // Closing relays the stored sticky broadcast once more with "dead" set to true. Its other
  // fields, such as "s", stay, so the receiver can tell which broadcast has ended.
  a->PeerCloses();
  ASSERT_EQ(1u, b->sent.size());
  Json::Value dead = ParseUtilityMessage(b->sent[0]);
  EXPECT_TRUE(dead[1]["dead"].asBool());
  EXPECT_EQ(1, dead[1]["s"].asInt());
  EXPECT_TRUE(other_user->sent.empty());
  RunPendingMessages();

  // A page that closes without a sticky broadcast sends nothing.
  b->sent.clear();
  other_user->PeerCloses();
  EXPECT_TRUE(b->sent.empty());
  RunPendingMessages();
}

TEST_F(UtilityMessageHandlerTest, DeviceChangeSendsChangedCapabilitiesOnly) {
  FakePageSocket* a = PageOf("u@example.test");
  FakePageSocket* b = PageOf("");
  // A connection that never gave its cookie hears nothing.
  FakePageSocket* stranger = listener_.AddPage();
  // Updates go to authorized connections. Page b has sent no "vn" at all and still gets them, so a
  // greeting isn't required.
  a->Authorize();
  b->Authorize();
  // The update always speaks API version 2.
  a->Deliver("[\"vn\", 1, {\"jid\": \"u@example.test\"}]");
  a->sent.clear();

  // The first signal sends each of the two pages an update. The second finds the same capabilities
  // and sends nothing, so one message per page is expected.
  channel_manager_.SignalDevicesChange();
  channel_manager_.SignalDevicesChange();
  ASSERT_EQ(1u, a->sent.size());
  ASSERT_EQ(1u, b->sent.size());
  EXPECT_EQ(2, a->SentJson()[0][3].asInt());
  // The last update is kept in the record, apart from the "vn" reply, for the next change to be
  // compared with.
  EXPECT_EQ(a->SentJson()[0], listener_.RecordOf(a)->caps_update);

  channel_manager_.cameras = {"New Camera"};
  // Gives b a different set of experiments from a, so the two pages' updates are built from
  // different settings. The new camera alone is enough to change both.
  listener_.RecordOf(b)->experiments.Update(ParseUtilityMessage("[\"ric\"]"));
  channel_manager_.SignalDevicesChange();
  EXPECT_EQ(2u, a->sent.size());
  EXPECT_EQ("New Camera", a->SentJson()[1][4]["camDeviceName"].asString());
  EXPECT_EQ(2u, b->sent.size());
  EXPECT_TRUE(stranger->sent.empty());
}

}  // namespace
}  // namespace ostin
