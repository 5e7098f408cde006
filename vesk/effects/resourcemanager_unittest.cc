/*
 * Checks the manager from command to stored resource, first without a network and then against a
 * local server. RmRequestRecorder overrides RequestResource, so LoadResource runs in full while
 * server loads are just noted down. ResourceManagerHttpTest runs a real manager against a python
 * server on the loopback address, and the test thread has to pump its messages for completions to
 * arrive. RmResults turns the manager's signal into a list of strings that both kinds of test
 * compare, and the captured log shows which check or parser refused a load.
 */
#include "vesk/effects/resourcemanager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/base/json.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/effects/datauridecoder.h"
#include "vesk/effects/resource_testutil.h"
#include "vesk/effects/resourceloader.h"
#include "vesk/effects/resourcelock.h"

namespace vesk_effects {
namespace {

using ResourceManagerLog = vesk_base::testing_util::LogCapture;

using vesk_base::testing_util::J;

// A small opaque picture as PNG bytes.
std::string RmPngBytes(int width, int height) {
  EffectImage image;
  image.Create(width, height);
  // Four bytes a pixel, so a 2 by 2 picture fills 16. The cast keeps the low eight bits: byte 20
  // would be 260 and is stored as 4.
  for (int i = 0; i < width * height * 4; ++i) image.data()[i] = static_cast<uint8_t>(i * 13);
  std::string png;
  EncodePng(&image, &png);
  return png;
}

// Both ends of the 16-bit range are among the five samples, so clipping or a sign error would show
// when they are compared.
std::string RmWaveBytes() { return TestWaveOfSamples(8000, {1, -2, 300, -32768, 32767}); }

// Every result of the manager's signal, as "key+" or "key-".
class RmResults : public sig::has_slots<> {
 public:
  explicit RmResults(ResourceManager* manager) {
    manager->SignalResult.connect(this, &RmResults::On);
  }
  // Results stand in order of arrival; tests with several requests under way sort the list before
  // comparing it.
  void On(const std::string& key, bool success) { seen.push_back(key + (success ? "+" : "-")); }
  std::vector<std::string> seen;
};

// Records the server requests it would start instead of starting them.
class RmRequestRecorder : public ResourceManager {
 public:
  struct Request {
    std::string key, host, path;
    uint16_t port;
    bool secure;
    int kind;
    int refresh_interval;
  };
  void RequestResource(const std::string& key, const std::string& host, const std::string& path,
                       uint16_t port, bool secure, int kind, int refresh_interval) override {
    // Filled by position, so the order has to match the members of Request. The base class's
    // requests_ stays empty, and repeated loads of one key are therefore recorded again instead of
    // being dropped as duplicates.
    requests.push_back({key, host, path, port, secure, kind, refresh_interval});
  }
  std::vector<Request> requests;
};

// Each command is refused by LoadResource or the decoder beneath it and must leave its warning,
// exactly one failed result and no server request.
TEST(ResourceManagerTest, RefusedLoadsReportTheirKeyAsFailed) {
  const std::string png = RmPngBytes(2, 2);
  const std::string png_uri = TestDataUri("image/png", png);
  struct Case {
    std::string command;
    std::string key;
    std::string warning;
  };
  const Case cases[] = {
      {R"({})", "", "Cannot load a resource with missing key"},
      {R"({"key": 5, "data_uri": "x"})", "", "Cannot load a resource with missing key"},
      {R"({"key": ""})", "", "Resource key cannot be empty."},
      {R"({"key": "k", "data_uri": ""})", "k", "Resource uri cannot be empty."},
      {R"({"key": "k", "data_uri": "http://a/b.png"})", "k",
       "The uri does not start with \"data:\"."},
      {R"({"key": "k", "data_uri": "data:image/webp;base64,UklGRg=="})", "k",
       "Cannot load a resource with an invalid data uri."},
      {R"({"key": "k", "data_uri": "data:image/png;base64"})", "k",
       "The format of uri is incorrect or it is not encoded by base64."},
      {R"({"key": "k", "data_uri": "data:image/png;base64,AAAAAAAA"})", "k",
       "Cannot parse the byte stream for image resource."},
      {R"({"key": "k", "data_uri": "data:audio/wav;base64,AAAAAAAA"})", "k",
       "Cannot parse the audio resource from decoded byte stream."},
      {R"({"key": "k", "host": "h", "path": "/p"})", "k",
       "Cannot load a resource with missing host, path or type"},
      {R"({"key": "k", "host": "h", "path": 7, "type": "image"})", "k",
       "Cannot load a resource with missing host, path or type"},
      {R"({"key": "k", "host": "", "path": "/p", "type": "image"})", "k",
       "Resource host and path cannot be empty."},
      {R"({"key": "k", "host": "h\r\nX-Injected: 1", "path": "/p", "type": "image"})", "k",
       "Resource host and path cannot hold control characters."},
      {R"({"key": "k", "host": "h", "path": "/p HTTP/1.1\r\nHost: x", "type": "image"})", "k",
       "Resource host and path cannot hold control characters."},
      {R"({"key": "k", "host": "h", "path": "/p\u007f", "type": "image"})", "k",
       "Resource host and path cannot hold control characters."},
      {R"({"key": "k", "host": "h", "path": "/p", "type": "Image"})", "k",
       "Unrecognized resource type: Image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RmRequestRecorder manager;
    RmResults results(&manager);
    ResourceManagerLog log(vesk_base::LS_INFO);
    std::string key = "unchanged";
    EXPECT_FALSE(manager.LoadResource(J(c.command), &key));
    EXPECT_TRUE(log.Contains(c.warning)) << log.text();
    EXPECT_EQ(std::vector<std::string>{c.key + "-"}, results.seen);
    EXPECT_TRUE(manager.requests.empty());
  }
  // A data URI beyond the bound is refused before it is decoded.
  RmRequestRecorder manager;
  RmResults results(&manager);
  ResourceManagerLog log(vesk_base::LS_INFO);
  Json::Value command;
  command["key"] = "huge";
  // The front is a picture that would decode; with 67108864 letters behind it, the text passes the
  // bound by the length of that front. The absence of the decoder's PNG line then shows that it
  // was not reached.
  command["data_uri"] = png_uri + std::string(ResourceManager::kMaxResourceBytes, 'A');
  EXPECT_FALSE(manager.LoadResource(command, nullptr));
  EXPECT_TRUE(log.Contains("Cannot load a resource whose data uri exceeds 67108864 characters."));
  EXPECT_FALSE(log.Contains("PNG format for resource with key: huge"));
  EXPECT_EQ(std::vector<std::string>{"huge-"}, results.seen);
}

TEST(ResourceManagerTest, DataUrisDecodeByMediaTypeAndMarker) {
  const std::string png = RmPngBytes(3, 2);
  const std::string base64 = vesk_base::Base64Encode(png);
  struct Case {
    const char* name;
    std::string uri;
    bool decodes;
  };
  // "data:image/png" is 14 characters: parameters move the marker.
  const std::string to_50(50 - 15, 'x');
  // The 14 characters, a semicolon and 35 letters make 50, so ";base64," starts at offset 50 and
  // is found; one letter more puts it at 51, outside the search. In the row with two markers,
  // starting at the first would feed the letters of the second into the payload and spoil the PNG.
  const Case cases[] = {
      {"plain", "data:image/png;base64," + base64, true},
      {"parameters before the marker", "data:image/png;charset=x;base64," + base64, true},
      {"marker at 50", "data:image/png;" + to_50 + ";base64," + base64, true},
      {"marker at 51", "data:image/png;" + to_50 + "x;base64," + base64, false},
      {"line breaks and stray characters skipped",
       "data:image/png;base64," + base64.substr(0, 10) + "\r\n*" + base64.substr(10), true},
      {"the last marker in the window", "data:image/png;base64,;base64," + base64, true},
      {"jpeg media type, png bytes", "data:image/jpeg;base64," + base64, false},
      {"media type in capitals", "data:IMAGE/PNG;base64," + base64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Resource> resource = DataUriDecoder::Decode("pic", c.uri);
    // Null is the right result for the rows that must not decode: the media type picks the parser
    // and is compared with case, so neither PNG bytes called jpeg nor a type in capitals pass.
    ASSERT_EQ(c.decodes, resource != nullptr);
    if (!resource) continue;
    ASSERT_EQ(Resource::kImage, resource->kind());
    auto* image = static_cast<ImageResource*>(resource.get());
    EXPECT_EQ(3, image->image()->width());
    EXPECT_EQ(2, image->image()->height());
    EXPECT_EQ("pic", image->key());
  }
  std::unique_ptr<Resource> sound =
      DataUriDecoder::Decode("tune", TestDataUri("audio/wav", RmWaveBytes()));
  ASSERT_NE(nullptr, sound);
  ASSERT_EQ(Resource::kAudio, sound->kind());
  auto* audio = static_cast<AudioResource*>(sound.get());
  EXPECT_EQ(8000u, audio->sampling_frequency);
  EXPECT_EQ((std::vector<int16_t>{1, -2, 300, -32768, 32767}), audio->samples);
}

TEST(ResourceManagerTest, ServerRequestsTakeTheirPortSecurityAndEscapedPath) {
  struct Case {
    const char* fields;
    uint16_t port;
    bool secure;
  };
  // Each row is text added behind the type field, hence the leading comma. The port decides about
  // security just when "secure" is missing: 443 alone is secure, 443 with secure false stays
  // plain.
  const Case cases[] = {
      {"", 443, true},
      {R"(, "port": 8080)", 8080, false},
      {R"(, "port": 443)", 443, true},
      {R"(, "secure": true)", 443, true},
      {R"(, "secure": false)", 80, false},
      {R"(, "port": 8443, "secure": true)", 8443, true},
      {R"(, "port": 443, "secure": false)", 443, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    RmRequestRecorder manager;
    RmResults results(&manager);
    std::string key;
    EXPECT_TRUE(manager.LoadResource(
        J(std::string(R"({"key": "k", "host": "127.0.0.1", "path": "/a b/c d.png",)"
                           R"( "type": "audio")") +
               c.fields + "}"),
        &key));
    EXPECT_EQ("k", key);
    EXPECT_TRUE(results.seen.empty());  // the completion reports
    ASSERT_EQ(1u, manager.requests.size());
    const RmRequestRecorder::Request& r = manager.requests[0];
    EXPECT_EQ(c.port, r.port);
    EXPECT_EQ(c.secure, r.secure);
    EXPECT_EQ("/a%20b/c%20d.png", r.path);
    EXPECT_EQ(Resource::kAudio, r.kind);
    EXPECT_EQ(-1, r.refresh_interval);
  }
  // The escaped path stops before a "%20" that would pass 4095 characters.
  RmRequestRecorder manager;
  Json::Value command = J(R"({"key": "k", "host": "h", "type": "image",
                                   "refresh_interval": 5000})");
  // A slash and 4092 letters are 4093 characters; the blank needs three more, which makes 4096 and
  // ends the copy. "tail" is lost with it, although two more letters would have fitted.
  command["path"] = "/" + std::string(4092, 'p') + " tail";
  manager.LoadResource(command, nullptr);
  ASSERT_EQ(1u, manager.requests.size());
  EXPECT_EQ("/" + std::string(4092, 'p'), manager.requests[0].path);
  EXPECT_EQ(5000, manager.requests[0].refresh_interval);
}

TEST(ResourceManagerTest, LoadedKeyIsKeptUnlessReloadedAndDeleteWaitsForUsers) {
  RmRequestRecorder manager;
  RmResults results(&manager);
  Json::Value command;
  command["key"] = "pic";
  command["data_uri"] = TestDataUri("image/png", RmPngBytes(2, 2));
  ASSERT_TRUE(manager.LoadResource(command, nullptr));
  Json::Value server = J(R"({"key": "pic", "host": "h", "path": "/p.png", "type": "image"})");
  {
    ResourceManagerLog log(vesk_base::LS_INFO);
    EXPECT_TRUE(manager.LoadResource(server, nullptr));
    EXPECT_TRUE(log.Contains("LoadResource(): Skipping reload; we already have a resource with "
                             "key 'pic' and reload is false."));
  }
  EXPECT_TRUE(manager.requests.empty());
  // Passes over the check for a stored resource, so the load goes on to RequestResource. A started
  // request signals at its completion, which the recorder never brings, so the results stay at
  // two.
  server["reload"] = true;
  EXPECT_TRUE(manager.LoadResource(server, nullptr));
  EXPECT_EQ(1u, manager.requests.size());
  EXPECT_EQ((std::vector<std::string>{"pic+", "pic+"}), results.seen);

  // A replacement and a deletion wait for the effect that reads the
  // resource; a miss is logged once until another key is asked for.
  ResourceLock held;
  manager.GetResource("pic", &held);
  ASSERT_NE(nullptr, held.image());
  EXPECT_EQ(nullptr, held.audio());
  std::atomic<bool> replaced{false};
  // AddResource puts the sound into the map at once and then waits for the old picture's lock, so
  // the flag is set after the reader has let go.
  std::thread replacer([&] {
    auto next = std::make_unique<AudioResource>("pic");
    manager.AddResource(std::move(next));
    replaced = true;
  });
  // Gives the thread time to reach that wait; an AddResource that did not wait would normally have
  // set the flag by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced);
  // Must come before the join: the thread waits for this lock, and joining first would never
  // return.
  held.Release();
  replacer.join();
  ResourceLock lock;
  manager.GetResource("pic", &lock);
  EXPECT_NE(nullptr, lock.audio());
  // DeleteResource destroys the sound, and |lock| would be left with a pointer to it.
  lock.Release();
  {
    ResourceManagerLog log(vesk_base::LS_INFO);
    EXPECT_TRUE(manager.DeleteResource("pic"));
    EXPECT_FALSE(manager.DeleteResource("pic"));
    manager.GetResource("pic", &lock);
    manager.GetResource("pic", &lock);
    manager.GetResource("pic", nullptr);
    EXPECT_EQ(nullptr, lock.resource());
    // One line comes from the second DeleteResource and one from the first GetResource. The next
    // GetResource stays silent because last_missed_key_ is already "pic", and the call with a null
    // lock returns before any lookup.
    EXPECT_EQ(2u, log.Count("Resource was requested, but not found: pic"));
    EXPECT_TRUE(log.Contains("ResourceLock cannot be NULL!"));
    EXPECT_FALSE(manager.AddResource(nullptr));
    EXPECT_TRUE(log.Contains("Resource cannot be NULL."));
  }
}

// ---------------------------------------------------------------------------
// Over HTTP, from a loopback server of python's standard library.

const char kRmServerScript[] = R"PY(
import http.server, os, socketserver, sys, time, urllib.parse

PORT = int(sys.argv[1])
ROOT = sys.argv[2]
LOG = os.path.join(ROOT, "requests.log")
SEEN = {}

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(LOG, "a") as f:
            f.write("%s | %s\n" % (self.requestline, self.headers.get("Content-Length", "-")))
        n = SEEN[self.path] = SEEN.get(self.path, 0) + 1
        name = urllib.parse.unquote(self.path.lstrip("/"))
        if name.startswith("slow/"):
            time.sleep(1.0)
            name = name[5:]
        if name.startswith("once/"):
            if n > 1:
                return self.reply(404, b"gone")
            name = name[5:]
        if name == "broken.png":
            return self.reply(500, b"broken")
        if name == "hang":
            time.sleep(5)
            return self.reply(200, b"late")
        if name == "big":
            size = 64 * 1024 * 1024 + 1
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"\0" * (1 << 20)
            try:
                while size > 0:
                    k = min(size, len(chunk))
                    self.wfile.write(chunk[:k])
                    size -= k
            except OSError:
                pass
            return
        path = os.path.join(ROOT, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return self.reply(200, f.read())
        self.reply(404, b"no")

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

Server(("127.0.0.1", PORT), Handler).serve_forever()
)PY";

// Serves files from a temporary folder and runs the manager on the test thread. The server's
// special paths shape the cases: "slow/" answers after a second, "once/" answers 404 from the
// second request on, "hang" waits 5 s, "big" sends one byte more than the manager accepts, and
// "broken.png" gives 500.
class ResourceManagerHttpTest : public ::testing::Test {
 protected:
  ResourceManagerHttpTest() : scope_(&ss_) {}

  void SetUp() override {
    const std::string python = vesk_base::testing_util::FindProgram("python3");
    if (python.empty()) VESK_TEST_MISSING() << "python3 is not installed";
    ASSERT_TRUE(dir_.ok());
    const std::string script = dir_.Write("server.py", kRmServerScript);
    // The blank in the name checks the whole way: the manager escapes it and the server undoes
    // that before opening the file. The widths, 4 here and 5 in pic.bin, let a test tell which
    // picture it got.
    dir_.Write("my pic.png", RmPngBytes(4, 3));
    dir_.Write("pic.bin", RmPngBytes(5, 1));
    dir_.Write("garbage.bin", "not a picture");
    dir_.Write("tune.wav", RmWaveBytes());
    log_path_ = dir_.Track(dir_.path() + "/requests.log");
    ASSERT_TRUE(server_.StartOnFreePort(
        [&](int port) {
          return std::vector<std::string>{python, script, std::to_string(port), dir_.path()};
        },
        &port_))
        << server_.error();
    manager_ = std::make_unique<ResourceManager>();
    results_ = std::make_unique<RmResults>(manager_.get());
  }

  // Requests the manager abandons end on their own and hand their end to
  // this thread, which frees them and joins their workers. The server goes
  // first, so that a fetch under way ends at once; the thread then takes
  // the ends before the fixture's socket server goes.
  void TearDown() override {
    results_.reset();
    manager_.reset();
    server_.Stop();
    for (int i = 0; i < 30; ++i) vesk_base::Thread::Current()->ProcessMessages(10);
  }

  bool Load(const std::string& key, const std::string& path, const char* type,
            int refresh_interval = -1) {
    Json::Value command;
    command["key"] = key;
    command["host"] = "127.0.0.1";
    // "secure" is left out, and LoadResource then takes a port other than 443 as plain HTTP, which
    // is what the server speaks.
    command["port"] = port_;
    command["path"] = path;
    command["type"] = type;
    if (refresh_interval >= 0) command["refresh_interval"] = refresh_interval;
    return manager_->LoadResource(command, nullptr);
  }

  // Pumps this thread until |count| results have come, or 20 s passed.
  bool WaitForResults(size_t count) {
    // Counts everything seen so far, not what is new, so a test that waits a second time clears
    // the list or asks for a higher number.
    for (int i = 0; i < 2000 && results_->seen.size() < count; ++i) {
      vesk_base::Thread::Current()->ProcessMessages(10);
    }
    return results_->seen.size() >= count;
  }

  // The server writes its line before it sleeps or answers, so this counts requests that arrived,
  // finished or not. A line holds the request line, " | " and the Content-Length header.
  std::vector<std::string> ServerLog() {
    std::ifstream in(log_path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Declared before scope_, which takes its address, and therefore destroyed after it. It also
  // outlives manager_, whose requests need a socket server.
  vesk_base::PhysicalSocketServer ss_;
  vesk_base::ScopedSocketServer scope_;
  vesk_base::testing_util::TempFolder dir_;
  vesk_base::testing_util::ProxyProcess server_;
  std::string log_path_;
  int port_ = 0;
  std::unique_ptr<ResourceManager> manager_;
  std::unique_ptr<RmResults> results_;
};

TEST_F(ResourceManagerHttpTest, PicturesAndSoundsArriveByTypeAndExtension) {
  ASSERT_TRUE(Load("pic", "/my pic.png", "image"));
  ASSERT_TRUE(Load("tune", "/tune.wav", "audio"));
  ASSERT_TRUE(Load("bin", "/pic.bin", "image"));  // no known extension: every parser
  {
    ResourceManagerLog log(vesk_base::LS_INFO);
    ASSERT_TRUE(Load("junk", "/garbage.bin", "image"));
    // Must fail although the bytes are a good wave file, since the command asks for a picture.
    ASSERT_TRUE(Load("wav as picture", "/tune.wav", "image"));
    ASSERT_TRUE(WaitForResults(5));
    EXPECT_TRUE(log.Contains("Unknown format for resource with key: junk"));
  }
  std::sort(results_->seen.begin(), results_->seen.end());
  EXPECT_EQ((std::vector<std::string>{"bin+", "junk-", "pic+", "tune+", "wav as picture-"}),
            results_->seen);
  ResourceLock lock;
  manager_->GetResource("pic", &lock);
  ASSERT_NE(nullptr, lock.image());
  EXPECT_EQ(4, lock.image()->image()->width());
  manager_->GetResource("tune", &lock);
  ASSERT_NE(nullptr, lock.audio());
  EXPECT_EQ(5u, lock.audio()->samples.size());
  manager_->GetResource("bin", &lock);
  ASSERT_NE(nullptr, lock.image());
  EXPECT_EQ(5, lock.image()->image()->width());
  lock.Release();
  // The blank went out escaped, with an empty body announced.
  const std::vector<std::string> lines = ServerLog();
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(), "GET /my%20pic.png HTTP/1.1 | 0"));
}

TEST_F(ResourceManagerHttpTest, FailedTransfersReportTheKeyAsFailed) {
  // Long enough for a loaded machine's answers, short of the hanging path's 5 s.
  manager_->set_request_timeout(2000);
  ResourceManagerLog log(vesk_base::LS_INFO);
  ASSERT_TRUE(Load("missing", "/nothing.png", "image"));
  ASSERT_TRUE(Load("broken", "/broken.png", "image"));
  ASSERT_TRUE(Load("late", "/hang", "image"));
  ASSERT_TRUE(Load("big", "/big", "image"));
  Json::Value refused = J(R"({"key": "refused", "host": "127.0.0.1", "path": "/x.png",
                                   "type": "image"})");
  // A port with no listener, so the connection itself is refused. The number is found at run time
  // and so cannot stand in the JSON text above.
  refused["port"] = vesk_base::testing_util::FreeLoopbackPort();
  ASSERT_TRUE(manager_->LoadResource(refused, nullptr));
  ASSERT_TRUE(WaitForResults(5));
  std::sort(results_->seen.begin(), results_->seen.end());
  EXPECT_EQ((std::vector<std::string>{"big-", "broken-", "late-", "missing-", "refused-"}),
            results_->seen);
  EXPECT_TRUE(log.Contains("ResourceAsyncHttpRequest: request received error 404"));
  EXPECT_TRUE(log.Contains("ResourceAsyncHttpRequest: request received error 500"));
  EXPECT_TRUE(log.Contains("HttpRequest timed out"));
  EXPECT_TRUE(log.Contains("Cannot load a resource whose body exceeds 67108864 bytes: big"));
  ResourceLock lock;
  for (const char* key : {"missing", "broken", "late", "big", "refused"}) {
    manager_->GetResource(key, &lock);
    EXPECT_EQ(nullptr, lock.resource()) << key;
  }
}

TEST_F(ResourceManagerHttpTest, SecondLoadWhileOneRunsIsDropped) {
  ResourceManagerLog log(vesk_base::LS_INFO);
  ASSERT_TRUE(Load("pic", "/slow/my pic.png", "image"));
  // Returns true although nothing is started: the answer to the first request takes a second, so
  // its loader is still in the manager's map.
  ASSERT_TRUE(Load("pic", "/slow/my pic.png", "image"));
  EXPECT_TRUE(log.Contains("Aborting because we are already getting this resource."));
  ASSERT_TRUE(WaitForResults(1));
  // Pumps for about 300 ms more, since a second request started alongside the first would have
  // been answered at nearly the same time and its result would show up here.
  for (int i = 0; i < 30; ++i) vesk_base::Thread::Current()->ProcessMessages(10);
  EXPECT_EQ(std::vector<std::string>{"pic+"}, results_->seen);
  EXPECT_EQ(1u, ServerLog().size());
}

TEST_F(ResourceManagerHttpTest, EachRequestIsStampedWithTheClock) {
  // Stands outside the manager's map, so the manager cannot drop it on completion and its state
  // can be read afterwards. The path is given already escaped because that happens in
  // LoadResource, which is bypassed here.
  ResourceLoader loader(manager_.get());
  const uint32_t before = vesk_base::Time();
  loader.Start("pic", "127.0.0.1", "/my%20pic.png", static_cast<uint16_t>(port_), false,
               Resource::kImage, -1);
  const uint32_t after = vesk_base::Time();
  EXPECT_TRUE(loader.request_valid());
  // The 32-bit millisecond clock wraps after about 49.7 days, so the stamps are compared by their
  // signed difference instead of directly. Equal stamps pass, as all three may fall in one
  // millisecond.
  EXPECT_GE(vesk_base::TimeDiff(loader.timestamp(), before), 0);
  EXPECT_LE(vesk_base::TimeDiff(loader.timestamp(), after), 0);
  // The completed request of that stamp lets the loader go.
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(std::vector<std::string>{"pic+"}, results_->seen);
  EXPECT_FALSE(loader.request_valid());
  for (int i = 0; i < 30; ++i) vesk_base::Thread::Current()->ProcessMessages(10);
}

TEST_F(ResourceManagerHttpTest, RefreshRefetchesUntilDeletedAndKeepsTheLastGoodResource) {
  // A refresh interval of 0 fetches again as soon as a fetch completes.
  ASSERT_TRUE(Load("pic", "/my pic.png", "image", 0));
  // Three results from a single Load: a completion drops just loaders with a negative interval, so
  // this one stays and fetches again.
  ASSERT_TRUE(WaitForResults(3));
  EXPECT_EQ((std::vector<std::string>{"pic+", "pic+", "pic+"}),
            std::vector<std::string>(results_->seen.begin(), results_->seen.begin() + 3));
  EXPECT_TRUE(manager_->DeleteResource("pic"));
  // Taken after the delete, which abandons the running request; from here on no result may be
  // signalled.
  const size_t after_delete = results_->seen.size();
  for (int i = 0; i < 30; ++i) vesk_base::Thread::Current()->ProcessMessages(10);
  EXPECT_EQ(after_delete, results_->seen.size());
  // Counted after a first round of pumping, because a request sent just before the delete may
  // still reach the server. During the second round the number has to stand still.
  const size_t fetches = ServerLog().size();
  for (int i = 0; i < 30; ++i) vesk_base::Thread::Current()->ProcessMessages(10);
  EXPECT_EQ(fetches, ServerLog().size());

  // The refetch fails: the picture loaded before stays.
  results_->seen.clear();
  // The path answers with the picture once and with 404 afterwards. A failure does not stop the
  // refreshing either, so further "kept-" results can follow the two that are compared.
  ASSERT_TRUE(Load("kept", "/once/my pic.png", "image", 0));
  ASSERT_TRUE(WaitForResults(2));
  EXPECT_EQ((std::vector<std::string>{"kept+", "kept-"}),
            std::vector<std::string>(results_->seen.begin(), results_->seen.begin() + 2));
  ResourceLock lock;
  manager_->GetResource("kept", &lock);
  ASSERT_NE(nullptr, lock.image());
  EXPECT_EQ(4, lock.image()->image()->width());
}

}  // namespace
}  // namespace vesk_effects
