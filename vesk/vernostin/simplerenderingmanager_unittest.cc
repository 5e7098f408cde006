/*
 * Plays the page, the call session and the camera around a real SimpleRenderingManager and checks
 * what reaches each of them. Requests are parsed from JSON text and handed to the manager; its
 * replies land in a recording listener, its pictures in a texture sink whose text lines are read
 * back, and its camera calls in a fake source. The fixture makes the manager on the test's thread,
 * so messages it posts to itself are handled only while a test pumps that thread. Tests that draw
 * start the sink, add a connection and register a stream before asking with "streamon".
 */
#include "vesk/vernostin/simplerenderingmanager.h"

#include <stdlib.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "vesk/base/crc32.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/i420testframe_testutil.h"
#include "vesk/vernostin/rendererfactory.h"
#include "vesk/vernostin/scratchhome_testutil.h"
#include "vesk/vernostin/texturesink_testutil.h"

namespace ostin {
namespace {

const char kConn[] = "conn1";
const char kRenderJid[] = "bob@example.com/r";

// Records what is sent to pages; knows the connections' "vn" arguments.
class RecordingListener : public BrowserListener {
 public:
  // Binds the listener to the test's thread, the same one the manager is made on.
  RecordingListener() : BrowserListener(vesk_base::Thread::Current()) {}
  // Appends without a lock, so a reply must come on the test's thread, where the tests also read
  // the list. The int argument is ignored.
  void SendToConnection(const std::string& name, const Json::Value& message, int) override {
    sent.emplace_back(name, message);
  }
  // Null for a name that was never added. The record stays owned by the map, so the pointer ends
  // when AddConnection replaces that name.
  BrowserConnection* FindConnection(const std::string& name) override {
    auto it = records.find(name);
    return it == records.end() ? nullptr : it->second.get();
  }
  void AddConnection(const std::string& name, const std::string& version) {
    auto record = std::make_unique<BrowserConnection>(name, nullptr);
    record->vn_args["lumetVersion"] = version;
    records[name] = std::move(record);
  }
  // Picks by element 0, the method name, and keeps the order of sending. The results are copies,
  // so they stay valid when a test clears the list.
  std::vector<Json::Value> SentWith(const std::string& method) const {
    std::vector<Json::Value> out;
    for (auto& entry : sent) {
      if (entry.second[0].asString() == method) out.push_back(entry.second);
    }
    return out;
  }
  std::vector<std::pair<std::string, Json::Value>> sent;
  std::map<std::string, std::unique_ptr<BrowserConnection>> records;
};

class FakeLocalSource : public LocalVideoSource {
 public:
  bool SetLocalRenderer(phone::VideoRenderer* renderer) override {
    this->renderer = renderer;
    return true;
  }
  // Only a start with result 0 sets the flag. With 1 (pending) or 2 (failure) the flag keeps its
  // old value, and a stop clears it and succeeds whatever the result is set to.
  int SetVideoCaptureState(bool on) override {
    if (on && capture_result == 0) capturing = true;
    if (!on) capturing = false;
    return on ? capture_result : 0;
  }
  phone::VideoRenderer* renderer = nullptr;
  bool capturing = false;
  int capture_result = 0;
};

Json::Value ParseRenderMessage(const std::string& text) {
  Json::Value value;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void; after a parse
  // failure the test goes on with whatever the value holds.
  EXPECT_TRUE(BrowserListener::ParseMessage(text, &value, nullptr)) << text;
  return value;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  // An empty indentation writes the value on one line, so a whole message compares with a literal,
  // including whether an element is the number 7 or the string "7".
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Splits a line of the sink at white space; runs of blanks give no empty fields, so the indexes
// used by the tests stay fixed.
std::vector<std::string> RenderFields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

class RenderingManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    home_ = scratch_.home();
    thread_ = vesk_base::Thread::Current();
    listener_ = std::make_unique<RecordingListener>();
    manager_ = std::make_unique<SimpleRenderingManager>(&source_);
    manager_->Attach(listener_.get());
  }
  void TearDown() override {
    // Shutdown comes while listener, source and sink still exist. The manager goes before the
    // listener, since it holds only a plain pointer to it.
    manager_->Shutdown();
    manager_.reset();
    listener_.reset();
    sink_.Stop();
  }
  // Runs the manager's messages for |ms|.
  void Pump(int ms) {
    // Each call may wait up to 10 ms, so the end can be passed by about that much.
    int64_t end = platform::RealMonotonicMillis() + ms;
    while (platform::RealMonotonicMillis() < end) thread_->ProcessMessages(10);
  }
  // Pushes |count| frames of |w| x |h| from another thread, pumping meanwhile.
  void PushFrames(phone::VideoRenderer* stream, int count, int w, int h) {
    std::atomic<bool> done{false};
    // SetSize and RenderFrame come from a second thread, as they do from the engines, while this
    // thread keeps handling messages; without that a posted stream-ready message would wait until
    // the feeder ended.
    std::thread feeder([&] {
      stream->SetSize(w, h, 0);
      I420TestFrame frame(w, h);
      for (int i = 0; i < count; ++i) {
        frame.Paint(i);
        stream->RenderFrame(&frame);
        // Spaces the frames so that the sink has time to take them: 30 frames last at least 450
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
      done = true;
    });
    while (!done) thread_->ProcessMessages(5);
    // The feeder uses locals of this function by reference, so it must end before they do. The
    // pump after it handles what the last frames posted.
    feeder.join();
    Pump(50);
  }
  testing_util::ScratchHome scratch_;
  std::string home_;
  vesk_base::Thread* thread_ = nullptr;
  // The manager keeps a pointer to this without owning it, so it must outlive the manager.
  FakeLocalSource source_;
  std::unique_ptr<RecordingListener> listener_;
  std::unique_ptr<SimpleRenderingManager> manager_;
  TextureSinkProcess sink_;
};

TEST_F(RenderingManagerTest, StreamIsDrawnIntoTheTextureAndReleased) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  listener_->AddConnection(kConn, "0.1.44.0");
  phone::VideoRenderer* stream = manager_->RegisterStream(kConn, kRenderJid, "s1", 1234);
  // Registering the same key twice gives the stream that is there already, not a second one.
  EXPECT_EQ(stream, manager_->RegisterStream(kConn, kRenderJid, "s1", 1234));
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "bob@example.com/r", "s1", "lumet-test",
                                        "7", "1234", "640", "480"])"));
  // An accepted request is not answered at once: "streamready" has to wait for a target that
  // draws.
  EXPECT_TRUE(listener_->sent.empty());
  EXPECT_EQ("hello", sink_.WaitFor("hello"));
  PushFrames(stream, 30, 1280, 720);

  // The expected pictures: each source frame scaled to 640 x 360.
  std::vector<std::string> expected;
  // Recomputes the pictures independently of the manager. The 1280 x 720 source must fit the 640 x
  // 480 asked for with its shape kept: the smaller scale is 640 / 1280 = 0.5, hence 640 x 360. The
  // checksum covers the 640 * 360 * 4 = 921600 ARGB bytes and is kept as text, as the sink prints
  // it.
  for (int i = 0; i < 30; ++i) {
    I420TestFrame frame(1280, 720);
    frame.Paint(i);
    std::unique_ptr<phone::VideoFrame> scaled(frame.Stretch(640, 360, true, false));
    std::vector<uint8_t> argb(640 * 360 * 4);
    scaled->ConvertToRgbBuffer(pixan::FOURCC_ARGB, argb.data(), argb.size(), 640 * 4);
    expected.push_back(std::to_string(vesk_base::UpdateCrc32(0, argb.data(), argb.size())));
  }
  size_t next = 0;
  int updates = 0;
  // Reads updates until none comes in time. The search index only moves forward, so a picture that
  // matches no remaining entry runs it to 30 and fails the test.
  for (std::string line = sink_.WaitFor("update", 500); !line.empty();
       line = sink_.WaitFor("update", 300)) {
    auto f = RenderFields(line);
    ASSERT_EQ(10u, f.size());
    EXPECT_EQ("56", f[1]);
    EXPECT_EQ("7", f[3]);
    EXPECT_EQ("640", f[4]);
    EXPECT_EQ("360", f[5]);
    // In order, none changed; a frame dropped for want of a buffer is skipped.
    while (next < expected.size() && expected[next] != f[8]) ++next;
    ASSERT_LT(next, expected.size()) << "unexpected picture " << line;
    ++next;
    ++updates;
  }
  // Dropped frames are allowed, but at least 20 of the 30 must arrive.
  EXPECT_GE(updates, 20);
  auto ready = listener_->SentWith("streamready");
  ASSERT_EQ(1u, ready.size());
  // Texture id and SSRC come back as numbers though the request had them as strings. The source
  // size 1280 x 720 precedes the drawn size 640 x 360.
  EXPECT_EQ(R"(["streamready","bob@example.com/r","s1","lumet-test",7,1234,1280,720,640,360,1,1])",
            Compact(ready[0]));
  EXPECT_TRUE(listener_->SentWith("streamfailed").empty());

  // Asking again for a ready target answers at once.
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "bob@example.com/r", "s1", "lumet-test",
                                        "7", "1234", "640", "480"])"));
  Pump(20);
  EXPECT_EQ(2u, listener_->SentWith("streamready").size());

  // Another stream cannot take the texture.
  manager_->RegisterStream(kConn, kRenderJid, "s1", 99);
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "bob@example.com/r", "s1", "lumet-test",
                                        "7", "99", "640", "480"])"));
  ASSERT_EQ(1u, listener_->SentWith("streamfailed").size());

  // A streamoff of another size still names the target.
  manager_->OnStreamOff(kConn, ParseRenderMessage(R"(["streamoff", "bob@example.com/r", "s1", "lumet-test",
                                         "7", "320", "240"])"));
  EXPECT_EQ("closed", sink_.WaitFor("closed"));
  EXPECT_EQ(0u, manager_->GetRendererFactory()->size());
  // Longer than kRemoteCheckDelayMs (3000), so the readiness checks of the earlier requests come
  // due here. The one failure counted is still that of SSRC 99.
  Pump(3100);
  EXPECT_EQ(1u, listener_->SentWith("streamfailed").size());  // no late check fires
}

// Frames flow, but the sink's replies never make the target ready, so the delayed readiness check
// has to report the failure.
TEST_F(RenderingManagerTest, AFailingPluginGetsOneStreamFailed) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--reply", "zero"}));
  listener_->AddConnection(kConn, "0.1.44.0");
  phone::VideoRenderer* stream = manager_->RegisterStream(kConn, kRenderJid, "s1", 1234);
  int64_t start = platform::RealMonotonicMillis();
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "bob@example.com/r", "s1", "lumet-test",
                                        "7", "1234", "640", "480"])"));
  PushFrames(stream, 20, 320, 240);
  while (listener_->SentWith("streamfailed").empty() &&
         platform::RealMonotonicMillis() - start < 4000) {
    thread_->ProcessMessages(20);
  }
  int64_t took = platform::RealMonotonicMillis() - start;
  auto failed = listener_->SentWith("streamfailed");
  ASSERT_EQ(1u, failed.size());
  // The check is due after 3000 ms; 100 ms are left for timer tolerance. An earlier failure would
  // mean that it did not come from the check.
  EXPECT_GE(took, 2900);
  EXPECT_EQ(R"(["streamfailed","bob@example.com/r","s1","lumet-test",7,1234])",
            Compact(failed[0]));
  // Handles messages a little longer to show that the failure is not reported twice.
  Pump(200);
  EXPECT_EQ(1u, listener_->SentWith("streamfailed").size());
  EXPECT_TRUE(listener_->SentWith("streamready").empty());
}

TEST_F(RenderingManagerTest, BadRequests) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  listener_->AddConnection(kConn, "0.1.44.0");
  manager_->RegisterStream(kConn, kRenderJid, "s1", 1234);
  // Refused after parsing: answered with the request as "streamfailed", and
  // nothing reaches the plugin.
  const char* refused[] = {
      R"(["streamon", "j", "s1", "lumet-test", "7", "1234", "0", "480"])",
      R"(["streamon", "j", "s1", "lumet-test", "7", "1234", "640", "-5"])",
      R"(["streamon", "j", "s1", "lumet-test", "7", "1234", "4097", "480"])",
      R"(["streamon", "j", "s1", "lumet-test", "7", "1234", "65536", "65536"])",
      R"(["streamon", "j", "s1", "lumet-test", "2147483648", "1234", "640", "480"])",
      R"(["streamon", "j", "s1", "lumet-test", "99999999999", "1234", "640", "480"])",
      R"(["streamon", "j", "s1", "lumet-test", "0", "1234", "640", "480"])",
  };
  // The cases cover sizes that are zero, negative or too large, and texture ids that are zero or
  // too large. 65536 x 65536 is 2^32, which would wrap to 0 in a 32-bit product; 2147483648 is one
  // more than the largest signed 32-bit value.
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    listener_->sent.clear();
    Json::Value request = ParseRenderMessage(text);
    manager_->OnStreamOn(kConn, request);
    ASSERT_EQ(1u, listener_->sent.size());
    // The reply is the request with only element 0 replaced, so numbers sent as strings stay
    // strings, unlike in a failure built from a target.
    request[0] = "streamfailed";
    EXPECT_EQ(Compact(request), Compact(listener_->sent[0].second));
  }
  // Not even the "hello" that an accepted request brings may show up.
  EXPECT_EQ("", sink_.ReadLine(300));

  // An SSRC no session registered.
  listener_->sent.clear();
  manager_->OnStreamOn(kConn,
                       ParseRenderMessage(R"(["streamon", "j", "s1", "lumet-test", "8", "555", "64", "64"])"));
  ASSERT_EQ(1u, listener_->SentWith("streamfailed").size());
  EXPECT_EQ(R"(["streamfailed","j","s1","lumet-test","8","555","64","64"])",
            Compact(listener_->sent[0].second));

  // Missing or malformed elements: a log line, no answer.
  struct Case {
    const char* text;
    const char* line;
  } dropped[] = {
      {R"(["streamon"])", "Could not extract jid from JSON candidate string"},
      {R"(["streamon", "j"])", "Could not extract id from JSON candidate string"},
      {R"(["streamon", "j", "s1", 5, "7"])",
       "Received a tevrak streamon, which is no longer supported."},
      {R"(["streamon", "j", "s1", "a"])", "Could not extract texture_id_str"},
      {R"(["streamon", "j", "s1", "a", "7", 1234])", "Could not extract ssrc_str"},
      {R"(["streamon", "j", "s1", "a", "7", "1234"])", "Could not extract texture_width_str"},
      {R"(["streamon", "j", "s1", "a", "7", "1234", "6"])",
       "Could not extract texture_height_str"},
      {R"(["streamoff", "j", "s1", ["x"], "7"])",
       "Received a tevrak streamoff, which is no longer supported."},
  };
  // The capture is made anew in each round, so a line logged for an earlier case cannot satisfy a
  // later one.
  for (const Case& c : dropped) {
    SCOPED_TRACE(c.text);
    listener_->sent.clear();
    LogCapture log(vesk_base::LS_ERROR);
    Json::Value request = ParseRenderMessage(c.text);
    if (request[0].asString() == "streamon") {
      manager_->OnStreamOn(kConn, request);
    } else {
      manager_->OnStreamOff(kConn, request);
    }
    EXPECT_TRUE(listener_->sent.empty());
    EXPECT_TRUE(log.Has(c.line)) << log.text();
  }
}

TEST_F(RenderingManagerTest, LocalCameraRunsWhileItHasTargets) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  listener_->AddConnection(kConn, "0.1.44.0");
  // A null SSRC asks for the local camera, so no stream needs registering first.
  manager_->OnStreamOn(kConn,
                       ParseRenderMessage(R"(["streamon", "j", "s0", "lumet-test", "3", null, "64", "64"])"));
  EXPECT_TRUE(listener_->sent.empty());
  EXPECT_TRUE(source_.capturing);
  EXPECT_EQ(manager_->local_stream(), source_.renderer);
  // The sizes may be missing here. With the last local target gone, capture stops and the source's
  // renderer is set to null.
  manager_->OnStreamOff(kConn, ParseRenderMessage(R"(["streamoff", "j", "s0", "lumet-test", "3"])"));
  EXPECT_FALSE(source_.capturing);
  EXPECT_EQ(nullptr, source_.renderer);

  // A camera that cannot start: "streamfailed", and nothing is left behind.
  source_.capture_result = 2;
  // The start fails within the call, so the target and its renderer must be undone before it
  // returns.
  manager_->OnStreamOn(kConn,
                       ParseRenderMessage(R"(["streamon", "j", "s0", "lumet-test", "3", null, "64", "64"])"));
  ASSERT_EQ(1u, listener_->SentWith("streamfailed").size());
  EXPECT_TRUE(manager_->local_stream()->targets().empty());
  EXPECT_FALSE(source_.capturing);
  EXPECT_EQ(nullptr, source_.renderer);
  EXPECT_EQ(0u, manager_->GetRendererFactory()->size());

  // A capture failure reported later turns every local target into
  // "streamfailed".
  source_.capture_result = 1;
  listener_->sent.clear();
  manager_->OnStreamOn(kConn,
                       ParseRenderMessage(R"(["streamon", "j", "s0", "lumet-test", "3", null, "64", "64"])"));
  EXPECT_TRUE(listener_->sent.empty());
  source_.SignalCaptureResult(2);
  auto failed = listener_->SentWith("streamfailed");
  ASSERT_EQ(1u, failed.size());
  // Built from the target rather than echoed: the texture id is now the number 3, and null stands
  // where a remote stream has its SSRC.
  EXPECT_EQ(R"(["streamfailed","j","s0","lumet-test",3,null])", Compact(failed[0]));
  // The connection closing removes the local target and stops the camera.
  source_.capturing = true;
  manager_->OnConnectionClosed(kConn);
  EXPECT_FALSE(source_.capturing);
  EXPECT_TRUE(manager_->local_stream()->targets().empty());
}

TEST_F(RenderingManagerTest, UnregisteringReleasesOnlyUnusedRenderers) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  listener_->AddConnection(kConn, "0.1.44.0");
  manager_->RegisterStream(kConn, kRenderJid, "s1", 1);
  manager_->RegisterStream(kConn, kRenderJid, "s1", 2);
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "j", "s1", "lumet-test", "1", "1", "64", "64"])"));
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "j", "s1", "lumet-test", "2", "2", "64", "64"])"));
  EXPECT_TRUE(listener_->sent.empty());
  EXPECT_EQ(2u, manager_->GetRendererFactory()->size());
  // Only texture 1 was drawn by this stream; texture 2 still has a target and keeps its renderer.
  manager_->UnregisterStream(kConn, kRenderJid, "s1", 1);
  EXPECT_EQ(1u, manager_->GetRendererFactory()->size());
  manager_->UnregisterStream(kConn, kRenderJid, "s1", 1);  // logged, nothing else
  // The stream was registered under another jid and still goes: connection and session id decide.
  manager_->UnregisterSessionStreams(kConn, "other", "s1");
  EXPECT_EQ(0u, manager_->GetRendererFactory()->size());
}

TEST_F(RenderingManagerTest, ShutdownDropsPendingMessages) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  listener_->AddConnection(kConn, "0.1.44.0");
  phone::VideoRenderer* stream = manager_->RegisterStream(kConn, kRenderJid, "s1", 1234);
  manager_->OnStreamOn(kConn, ParseRenderMessage(R"(["streamon", "j", "s1", "lumet-test", "7", "1234", "64", "64"])"));
  // Readiness checks are pending; stream-ready messages are posted by the
  // frames. Shutdown deletes both kinds with their payloads (the leak
  // checker sees the rest).
  I420TestFrame frame(64, 64);
  // Nothing pumps messages in this loop, so whatever the frames post stays queued for Shutdown to
  // find.
  for (int i = 0; i < 20 && listener_->sent.empty(); ++i) {
    stream->RenderFrame(&frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // TearDown calls Shutdown again, so a second call must do no harm.
  manager_->Shutdown();
  Pump(50);
  EXPECT_TRUE(listener_->SentWith("streamready").empty());
  EXPECT_EQ(0u, manager_->GetRendererFactory()->size());
}

}  // namespace
}  // namespace ostin
