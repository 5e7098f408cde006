// The front end driven by the test browser, with a stand-in channel so that
// no helper process is involved.
#include "vesk/vernostin/plugin/npapi/plugin.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hosts/browserhost/browserhost.h"
#include "hosts/browserhost/javascripturl.h"
#include "hosts/browserhost/loopbackhttpserver.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/vernostin/framedmessagesocket.h"
#include "vesk/vernostin/plugin/common/clientchannel.h"
#include "vesk/vernostin/plugin/npapi/scriptinterface.h"

namespace ostin {
namespace {

using platform::BrowserHost;
using platform::BrowserHostOptions;
using platform::PageDelivery;
using platform::PageValue;

const char kAllowedPage[] = "https://meet.orvane.test/call/room?x=1";
const char kCookie[] = "0123456789abcdef";

// The channel's connection and helper side stand in; its page side (kill
// requests, relay requests, deliveries) is the real one.
class FakeChannel : public ClientChannel {
 public:
  FakeChannel(ClientChannelDelegate* delegate, const std::string& url)
      : ClientChannel(delegate, url) {}

  bool ConnectClientSocket(int* error) override {
    *error = 0;
    ++connects;
    return true;
  }
  bool StartOstin() override { return true; }
  // Timers are dropped, so whatever the channel wants to do later does not happen in these tests.
  void PostDelayed(int /*delay_ms*/, uint32_t /*id*/) override {}
  void CloseSocket() override {}
  bool Send(const std::string& message) override {
    // Refuses while the channel is not running, which is what makes the page's send fail before a
    // message callback is set.
    if (!IsRunning())
      return false;
    sent.push_back(message);
    return true;
  }

  // A message from the helper, as the socket would hand it over.
  void FromHelper(const std::string& text) { OnSocketMessage(socket(), text); }

  int connects = 0;
  std::vector<std::string> sent;
};

// Not owned here. MakeFakeChannel records the channel it hands to the plugin, and CloseHost clears
// the pointer, so a test may use it only between Open and the end of that instance.
FakeChannel* g_channel = nullptr;
std::string g_channel_url;
int g_priority_raised = 0;
int g_kills = 0;
int g_starts = 0;

ClientChannel* MakeFakeChannel(ClientChannelDelegate* delegate,
                               const std::string& url) {
  // Kept so that a test can see which page URL the plugin worked out for itself.
  g_channel_url = url;
  g_channel = new FakeChannel(delegate, url);
  return g_channel;
}

int CountKill(bool /*skip_self*/, bool /*immediate*/) { return ++g_kills; }
bool CountStart(int* error) {
  ++g_starts;
  *error = 0;
  return true;
}
// Lives at namespace scope because SetUp hands over its address, which stays installed until
// TearDown.
const ScriptInterface::OstinControl kOstinControl = {&CountKill, &CountStart};

void CountPriority() { ++g_priority_raised; }

// Counts occurrences, overlapping ones too, since the search resumes one character after each hit:
// "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + 1))
    ++n;
  return n;
}

class PluginTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/npapi.XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    home_ = tmpl;
    // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    const char* old = getenv("VESK_HOME");
    had_home_ = old != nullptr;
    if (old)
      old_home_ = old;
    setenv("VESK_HOME", home_.c_str(), 1);

    // Everything logged from here on collects in log_, which the tests search. Those that look for
    // a message per case clear it first, so that an earlier case cannot satisfy a later one.
    log_stream_ = std::make_unique<vesk_base::StringStream>(log_);
    vesk_base::LogMessage::AddLogToStream(log_stream_.get(),
                                          vesk_base::LS_VERBOSE);
    g_channel = nullptr;
    g_channel_url.clear();
    g_priority_raised = g_kills = g_starts = 0;
    // The hooks have to be in place before Open, as making the instance already asks the factory
    // for a channel.
    SetClientChannelFactoryForTesting(&MakeFakeChannel);
    SetPriorityRaiserForTesting(&CountPriority);
    ScriptInterface::SetOstinControlForTesting(&kOstinControl);
  }

  void TearDown() override {
    CloseHost();
    vesk_base::LogMessage::RemoveLogToStream(log_stream_.get());
    SetClientChannelFactoryForTesting(nullptr);
    SetPriorityRaiserForTesting(nullptr);
    ScriptInterface::SetOstinControlForTesting(nullptr);
    if (had_home_)
      setenv("VESK_HOME", old_home_.c_str(), 1);
    else
      unsetenv("VESK_HOME");
    // With an error code given, remove_all reports a failed clean-up there instead of throwing out
    // of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Ends the current host and checks that nothing leaked. TearDown calls it for every test, and a
  // test that opens several hosts calls it in between; without a host it only clears g_channel.
  void CloseHost() {
    if (host_) {
      EXPECT_TRUE(host_->RunUntil([] { return true; }, 1000));
      // The page's hold on the script object and the instance must both be gone before the counts
      // are read, since callbacks kept by a live instance would still show up as page references.
      host_->DropScriptObject();
      if (host_->has_instance())
        host_->DestroyInstance();
      // Everything the plugin took from the page is given back.
      EXPECT_EQ(0, host_->outstanding_allocations());
      EXPECT_EQ(0, host_->page_object_references());
      host_.reset();
    }
    g_channel = nullptr;
  }

  // Loads the plugin into a new test browser and makes the instance.
  NPError Open(BrowserHostOptions options = BrowserHostOptions()) {
    // A page URL left at its default is replaced by the allowed page, so a test names one only
    // when it wants a different page.
    if (options.page_url == BrowserHostOptions().page_url)
      options.page_url = kAllowedPage;
    host_ = std::make_unique<BrowserHost>(options);
    host_->SetEntryPoints(&NP_Initialize, &NP_GetEntryPoints, &NP_Shutdown);
    EXPECT_EQ(NPERR_NO_ERROR, host_->InitializePlugin());
    // The result is returned rather than asserted, because a refused instance is what some tests
    // expect.
    return host_->NewInstance();
  }

  ScriptInterface* Script() {
    // Goes through the instance's data, so it may be called only while the instance exists: a
    // refused instance has a null pdata.
    return static_cast<ScriptInterface*>(InstanceData(host_->instance())
                                             ->script_object);
  }

  bool Set(const std::string& name, const PageValue& value) {
    return host_->SetProperty(name, value);
  }
  PageValue Get(const std::string& name, bool* ok = nullptr) {
    // When the read fails, the caller gets a default PageValue; a test that must tell failure from
    // a real value passes |ok|.
    PageValue value;
    bool got = host_->GetProperty(name, &value);
    if (ok)
      *ok = got;
    return value;
  }
  bool Invoke(const std::string& method, std::vector<PageValue> args,
              PageValue* result = nullptr) {
    PageValue ignored;
    return host_->Invoke(method, args, result ? result : &ignored);
  }

  // Writes the port as four bytes, lowest first, with the cookie directly behind. Port 9100 is
  // 0x238C and becomes 8C 23 00 00.
  void WriteWebSocketPortFile(int port, const std::string& cookie) {
    std::string path = ClientChannel::GetPortFilePath(0);
    ASSERT_FALSE(path.empty());
    // The home directory is fresh for each test, so the file's parent directory may not exist yet.
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path());
    std::string bytes;
    for (int i = 0; i < 4; ++i)
      bytes += static_cast<char>((port >> (8 * i)) & 0xFF);
    bytes += cookie;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the page's next read. An earlier port file is replaced, not appended to.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Sets a callback property that starts the channel, and lets the
  // channel's first progress report reach the page; the records of the
  // deliveries below start after it.
  void StartWith(const std::string& property, const PageValue& value) {
    ASSERT_TRUE(Set(property, value));
    ASSERT_TRUE(g_channel->IsRunning());
    // With hold_javascript set, the evaluation that carries the report stays open until it is
    // completed by hand. Left open, it would hold back the test's first message, as calls to the
    // global function go one at a time.
    while (host_->CompleteJavascript()) {
    }
    // Delivered() and Urls() skip this many records, so a test counts from its own first message.
    first_delivery_ = host_->deliveries().size();
    first_url_ = host_->javascript_urls().size();
  }

  std::vector<PageDelivery> Delivered() const {
    return std::vector<PageDelivery>(
        host_->deliveries().begin() + first_delivery_,
        host_->deliveries().end());
  }
  std::vector<std::string> Deliveries() const {
    std::vector<std::string> out;
    for (const PageDelivery& d : Delivered())
      out.push_back(d.data);
    return out;
  }
  std::vector<std::string> Urls() const {
    return std::vector<std::string>(
        host_->javascript_urls().begin() + first_url_,
        host_->javascript_urls().end());
  }

  // Positions in the current host's records. CloseHost does not reset them, so after a second
  // Open, StartWith has to run before Delivered() or Urls() is used.
  size_t first_delivery_ = 0;
  size_t first_url_ = 0;

  std::string home_;
  std::string old_home_;
  // Tells an unset VESK_HOME from an empty one, so that TearDown can restore either.
  bool had_home_ = false;
  // Declared before the stream that writes into it, and so destroyed after it.
  std::string log_;
  std::unique_ptr<vesk_base::StringStream> log_stream_;
  std::unique_ptr<BrowserHost> host_;
};

TEST_F(PluginTest, EntryPointsTable) {
  NPPluginFuncs funcs = {};
  ASSERT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&funcs));
  EXPECT_EQ(kNPPluginFuncsSize, funcs.size);
  EXPECT_EQ(23, funcs.version);
  EXPECT_EQ(nullptr, funcs.javaClass);
  ASSERT_TRUE(funcs.newp && funcs.destroy && funcs.setwindow &&
              funcs.newstream && funcs.destroystream && funcs.asfile &&
              funcs.writeready && funcs.write && funcs.print && funcs.event &&
              funcs.urlnotify && funcs.getvalue && funcs.setvalue);
  // These entries are called with a null instance and must answer without looking at it.
  EXPECT_EQ(8192, funcs.writeready(nullptr, nullptr));
  EXPECT_EQ(0, funcs.event(nullptr, nullptr));
  EXPECT_EQ(NPERR_NO_ERROR, funcs.setvalue(nullptr, NPNVWindowNPObject, nullptr));
  EXPECT_EQ(NPERR_INVALID_PARAM, NP_GetEntryPoints(nullptr));
  EXPECT_EQ(NPERR_INVALID_PARAM, NP_Initialize(nullptr));

  ASSERT_EQ(NPERR_NO_ERROR, Open());
  NPObject* object = nullptr;
  // An unknown variable is refused and logged by its number. A null instance is refused even when
  // the variable is the script object.
  EXPECT_EQ(NPERR_INVALID_PARAM,
            funcs.getvalue(host_->instance(), static_cast<NPPVariable>(14),
                           &object));
  EXPECT_NE(std::string::npos, log_.find("NPP_GetValue: 14"));
  EXPECT_EQ(NPERR_INVALID_PARAM,
            funcs.getvalue(nullptr, NPPVpluginScriptableNPObject, &object));
  // Methods and properties are kept apart: send is only a method, and onmessage is not one.
  EXPECT_TRUE(host_->HasMethod("send"));
  EXPECT_TRUE(host_->HasMethod("wsconnectfailed"));
  EXPECT_FALSE(host_->HasMethod("onmessage"));
  EXPECT_TRUE(host_->HasProperty("wsconnectinfo"));
  EXPECT_FALSE(host_->HasProperty("send"));
  // The channel waits for a callback before it starts.
  ASSERT_TRUE(g_channel);
  EXPECT_FALSE(g_channel->IsRunning());
}

TEST_F(PluginTest, PageUrlFromOriginOrLocation) {
  using Shape = BrowserHostOptions::WindowShape;
  // A null |log| means that the row checks the URL alone. The first row has no window at all,
  // which shows that an origin given by the browser is enough; the URL is then the bare origin
  // without the page's path.
  struct Case {
    bool origin;
    Shape shape;
    const char* url;
    const char* log;
  } cases[] = {
      {true, Shape::kNoWindow, "https://meet.orvane.test", nullptr},
      {false, Shape::kNormal, kAllowedPage, nullptr},
      {false, Shape::kNoWindow, "", "getvalue failed (err = 9)"},
      {false, Shape::kNoLocation, "", "getproperty failed (location)"},
      {false, Shape::kLocationNotObject, "",
       "location property has wrong type: 3"},
      {false, Shape::kNoHref, "", "getproperty failed (href)"},
      {false, Shape::kHrefNotString, "", "href property has wrong type: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    log_.clear();
    BrowserHostOptions options;
    options.answer_document_origin = c.origin;
    options.window_shape = c.shape;
    ASSERT_EQ(NPERR_NO_ERROR, Open(options));
    EXPECT_EQ(c.url, g_channel_url);
    if (c.log) {
      EXPECT_NE(std::string::npos, log_.find(c.log)) << log_;
    }
    // Closing in each round runs the leak checks for every window shape, including those where the
    // lookup stops halfway with objects already fetched.
    CloseHost();
  }
}

TEST_F(PluginTest, PageThatIsNotAllowedGetsNoInstance) {
  SetClientChannelFactoryForTesting(nullptr);  // the real check
  BrowserHostOptions options;
  // The allowed host name sits in the middle of this one, with text on both sides, so a check that
  // merely searched for it would let the page in.
  options.page_url = "https://evilmeet.orvane.test.example/";
  EXPECT_EQ(NPERR_INVALID_URL, Open(options));
  // The host itself is still there after the refusal. CloseHost sees that it has no instance,
  // skips the destruction and still checks the counts.
  EXPECT_FALSE(host_->has_instance());
  EXPECT_EQ(nullptr, host_->instance()->pdata);
  // The script object made for it is gone again.
  EXPECT_NE(std::string::npos, log_.find("pluginDeallocate: "));
}

TEST_F(PluginTest, UserAgentRaisesPriority) {
  BrowserHostOptions options;
  EXPECT_EQ(NPERR_NO_ERROR, Open(options));
  EXPECT_EQ(0, g_priority_raised);
  CloseHost();
  options.user_agent = "VeskTestHost/1.0 Halvex/9";
  EXPECT_EQ(NPERR_NO_ERROR, Open(options));
  // CloseHost leaves this counter alone, so 1 is the total of both opens: none from the default
  // user agent and one from the second.
  EXPECT_EQ(1, g_priority_raised);
}

TEST_F(PluginTest, PropertiesAndTheirTypes) {
  ASSERT_EQ(NPERR_NO_ERROR, Open());
  EXPECT_EQ("3.3.3.8675", Get("version").text);
  // An unset callback reads as null, but the global function's name reads as a string even when
  // unset.
  EXPECT_EQ(PageValue::Type::kNull, Get("onmessage").type);
  EXPECT_EQ(PageValue::Type::kNull, Get("onerror").type);
  EXPECT_EQ(PageValue::Type::kString, Get("onmessageglobal").type);

  // The type numbers in the log are those of NPVariantType: 2 is a bool, 3 an int, 5 a string and
  // 6 an object. Null is treated differently by the two callbacks: it clears onmessage but is
  // refused for onerror.
  struct Case {
    const char* property;
    PageValue value;
    bool ok;
    const char* log;
  } cases[] = {
      {"onmessage", PageValue::Int(4), false,
       "Passed a non-object for OnMessage callback. Type is: 3"},
      {"onmessage", PageValue::String("f"), false,
       "Passed a non-object for OnMessage callback. Type is: 5"},
      {"onerror", PageValue::Null(), false,
       "Passed a non-object for on_error callback"},
      {"onmessageglobal", PageValue::Bool(true), false,
       "Passed a non-string/non-null for OnMessageGlobal. Type is: 2"},
      {"onmessageglobal", PageValue::Callback("f"), false,
       "Passed a non-string/non-null for OnMessageGlobal. Type is: 6"},
      {"version", PageValue::String("1"), false, nullptr},
      {"wsconnectinfo", PageValue::String("1"), false, nullptr},
      {"onerror", PageValue::Callback("err"), true, "Setting OnError callback"},
      {"onmessage", PageValue::Null(), true, "Clearing OnMessage callback"},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(c.ok, Set(c.property, c.value)) << c.property;
    if (c.log) {
      EXPECT_NE(std::string::npos, log_.find(c.log)) << c.log;
    }
  }
  EXPECT_FALSE(g_channel->IsRunning());  // no callback for messages yet
  EXPECT_EQ("err", Get("onerror").text);

  // Setting the message callback starts the channel, once.
  log_.clear();
  ASSERT_TRUE(Set("onmessage", PageValue::Callback("a")));
  // The second callback replaces the first, but the channel is already running and must not be
  // started again.
  ASSERT_TRUE(Set("onmessage", PageValue::Callback("b")));
  EXPECT_TRUE(g_channel->IsRunning());
  EXPECT_EQ(1, Count(log_, "Starting client channel."));
  PageValue callback = Get("onmessage");
  EXPECT_EQ(PageValue::Type::kCallback, callback.type);
  EXPECT_EQ("b", callback.text);
}

TEST_F(PluginTest, DeliveryToTheMessageCallback) {
  ASSERT_EQ(NPERR_NO_ERROR, Open());
  StartWith("onmessage", PageValue::Callback("cb"));
  g_channel->FromHelper("[\"pong\"]");
  // The callback route is direct: the message has reached the page when FromHelper returns, with
  // no evaluation to complete.
  ASSERT_EQ(1u, Delivered().size());
  EXPECT_EQ(PageDelivery::Via::kCallback, Delivered()[0].via);
  EXPECT_EQ("cb", Delivered()[0].function);
  EXPECT_EQ("[\"pong\"]", Delivered()[0].data);

  ASSERT_TRUE(Set("onmessage", PageValue::Null()));
  // With neither a callback nor a global function set, the message is dropped with a log line and
  // the page's count stays at one.
  g_channel->FromHelper("[\"lost\"]");
  EXPECT_EQ(1u, Delivered().size());
  EXPECT_NE(std::string::npos,
            log_.find("Can't send message - onmessage callback not set"));
}

TEST_F(PluginTest, GlobalFunctionUrlEscaping) {
  // The example of the edge case: a, backslash, apostrophe.
  EXPECT_EQ("a\\\\\\'", ScriptInterface::EscapeForJavascriptUrl("a\\'"));

  BrowserHostOptions options;
  options.hold_javascript = true;
  ASSERT_EQ(NPERR_NO_ERROR, Open(options));
  StartWith("onmessageglobal", PageValue::String("recv"));
  g_channel->FromHelper("a\\'");
  ASSERT_EQ(1u, Urls().size());
  EXPECT_EQ("javascript:recv('a\\\\\\'');", Urls()[0]);

  // Whatever the message holds, the page gets it back unchanged.
  const std::string messages[] = {
      "[\"t\",\"100% \\\\ it's\"]",
      "[\"peer\",\"line\xE2\x80\xA8para\xE2\x80\xA9\"]",
      "[\"x\",\"%41%\"]\n",
      "[\"kp\",\"\\u0000\"]\r\n",
  };
  // Finishes the call made above, so that each message in the loop goes out at once instead of
  // queueing.
  ASSERT_TRUE(host_->CompleteJavascript());
  for (const std::string& message : messages) {
    g_channel->FromHelper(message);
    ASSERT_TRUE(host_->CompleteJavascript());
    EXPECT_EQ(message, host_->deliveries().back().data);
  }
  EXPECT_EQ(0, host_->script_errors());
  // One delivery for the first message and one for each of the four in the array.
  EXPECT_EQ(1u + std::size(messages), Delivered().size());
}

TEST_F(PluginTest, GlobalFunctionCallsGoOneAtATime) {
  BrowserHostOptions options;
  options.hold_javascript = true;
  ASSERT_EQ(NPERR_NO_ERROR, Open(options));
  StartWith("onmessageglobal", PageValue::String("recv"));
  for (int i = 0; i < 26; ++i)
    g_channel->FromHelper("[" + std::to_string(i) + "]");
  // The first message is being evaluated, so the other 25 wait in the queue.
  EXPECT_EQ(1u, host_->held_javascript_count());
  EXPECT_EQ(25u, Script()->outgoing_count());
  // The warning comes at 10 and at 20 waiting messages, not for every message, so a queue of 25
  // has logged it twice.
  EXPECT_EQ(2, Count(log_, "messages behind with JS"));
  EXPECT_NE(std::string::npos,
            log_.find("We're 10messages behind with JS; the browser may be "
                      "hung."));
  EXPECT_NE(std::string::npos, log_.find("We're 20messages behind"));

  // Finishing one evaluation starts the next from the queue, so the loop ends only when the queue
  // is empty too. The order must be that of arrival.
  while (host_->CompleteJavascript()) {
  }
  ASSERT_EQ(26u, Delivered().size());
  for (int i = 0; i < 26; ++i)
    EXPECT_EQ("[" + std::to_string(i) + "]", Delivered()[i].data);
  EXPECT_FALSE(Script()->js_call_pending());

  // An evaluation nobody started.
  host_->plugin_functions().urlnotify(host_->instance(),
                                      "javascript:recv('{\"kp\":\"s3\"}');",
                                      NPRES_DONE, nullptr);
  EXPECT_NE(std::string::npos,
            log_.find("Received unexpected OnUrlNotify. Url is: "));
  // The URL of such an evaluation contains the message itself, which may hold secrets, so the log
  // line must not repeat it.
  EXPECT_EQ(std::string::npos, log_.find("s3"));
}

TEST_F(PluginTest, RefusedEvaluationDoesNotStopDelivery) {
  BrowserHostOptions options;
  options.refuse_urls = true;
  ASSERT_EQ(NPERR_NO_ERROR, Open(options));
  StartWith("onmessageglobal", PageValue::String("recv"));
  g_channel->FromHelper("[1]");
  // A refused request brings no NPP_URLNotify, so the plugin has to drop its pending mark on the
  // error itself; otherwise this message would wait for a notification that never comes.
  g_channel->FromHelper("[2]");
  // Each one was tried on its own; none waits behind a refused one.
  EXPECT_EQ(2u, Urls().size());
  EXPECT_FALSE(Script()->js_call_pending());
  EXPECT_EQ(0u, Script()->outgoing_count());
  EXPECT_NE(std::string::npos, log_.find("GetURLNotify failed (err = 10)"));
}

TEST_F(PluginTest, ClearingTheGlobalFunctionReturnsToTheCallback) {
  BrowserHostOptions options;
  options.hold_javascript = true;
  ASSERT_EQ(NPERR_NO_ERROR, Open(options));
  StartWith("onmessage", PageValue::Callback("cb"));
  // With both set, the global function takes precedence over the callback.
  ASSERT_TRUE(Set("onmessageglobal", PageValue::String("recv")));
  // This one goes into evaluation at once, and the next two queue behind it.
  g_channel->FromHelper("[1]");
  g_channel->FromHelper("[2]");
  g_channel->FromHelper("[3]");
  ASSERT_TRUE(Set("onmessageglobal", PageValue::Null()));
  // Clearing is done with null, but the property then reads as an empty string.
  EXPECT_EQ("", Get("onmessageglobal").text);
  // The evaluation under way ends; the queued messages go to the callback.
  ASSERT_TRUE(host_->CompleteJavascript());
  // The queue was emptied when the evaluation ended, so this message cannot overtake [2] and [3].
  g_channel->FromHelper("[4]");
  EXPECT_EQ((std::vector<std::string>{"[1]", "[2]", "[3]", "[4]"}),
            Deliveries());
  EXPECT_EQ(PageDelivery::Via::kGlobalFunction, Delivered()[0].via);
  EXPECT_EQ(PageDelivery::Via::kCallback, Delivered()[1].via);
  EXPECT_EQ(PageDelivery::Via::kCallback, Delivered()[3].via);
}

TEST_F(PluginTest, SendAndKill) {
  ASSERT_EQ(NPERR_NO_ERROR, Open());
  // Not started yet: nothing to send through.
  EXPECT_FALSE(Invoke("send", {PageValue::String("[\"ping\"]")}));
  ASSERT_TRUE(Set("onmessage", PageValue::Callback("cb")));
  PageValue result;
  EXPECT_TRUE(Invoke("send", {PageValue::String("[\"ping\"]")}, &result));
  // A successful send gives the page an int, not a void or a bool.
  EXPECT_EQ(PageValue::Type::kInt, result.type);
  EXPECT_FALSE(Invoke("send", {}));
  EXPECT_FALSE(Invoke("send", {PageValue::Int(1)}));
  // One entry proves that the call before the start, the one without arguments and the one with an
  // int never reached the channel.
  EXPECT_EQ(std::vector<std::string>{"[\"ping\"]"}, g_channel->sent);
}

TEST_F(PluginTest, WebSocketConnectFailedReadsThePort) {
  ASSERT_EQ(NPERR_NO_ERROR, Open());
  // A string must be a number to its last character, so "90x" and "" fail. A double loses its
  // fraction, 9000.7 becoming 9000, but 1e300 fits no int, and converting it would be undefined
  // behaviour, so it has to be refused before the cast.
  struct Case {
    std::vector<PageValue> args;
    bool ok;
    const char* log;
  } cases[] = {
      {{PageValue::String("9000")}, true, "on port: 9000"},
      {{PageValue::Double(9000.7)}, true, "on port: 9000"},
      {{PageValue::Int(9000)}, true, "on port: 9000"},
      {{}, false, "arg count for wsconnectfailed is wrong: 0"},
      {{PageValue::Int(1), PageValue::Int(2)}, false,
       "arg count for wsconnectfailed is wrong: 2"},
      {{PageValue::String("90x")}, false,
       "Unable to read port number from string argument."},
      {{PageValue::String("")}, false,
       "Unable to read port number from string argument."},
      {{PageValue::Bool(true)}, false,
       "Unable to read port number from unknown argument."},
      {{PageValue::Double(1e300)}, false,
       "Unable to read port number from unknown argument."},
  };
  for (const Case& c : cases) {
    log_.clear();
    // The counter runs on through all rows, so each one compares with its own starting value: an
    // accepted call starts the helper once, a refused one not at all.
    int starts = g_starts;
    EXPECT_EQ(c.ok, Invoke("wsconnectfailed", c.args)) << c.log;
    EXPECT_NE(std::string::npos, log_.find(c.log)) << c.log;
    EXPECT_EQ(starts + (c.ok ? 1 : 0), g_starts) << c.log;
  }
  // The rows after the last accepted one were all refused and must leave the remembered port as it
  // was.
  EXPECT_EQ(9000, Script()->failed_ws_port());
  EXPECT_EQ(0, g_kills);  // no port file names that port
}

TEST_F(PluginTest, WebSocketConnectInfo) {
  ASSERT_EQ(NPERR_NO_ERROR, Open());
  // No port file: the helper is started and the page gets "".
  EXPECT_EQ("", Get("wsconnectinfo").text);
  EXPECT_EQ(1, g_starts);
  EXPECT_NE(std::string::npos,
            log_.find("Requested websocket connect info, starting ostin..."));

  WriteWebSocketPortFile(9100, kCookie);
  log_.clear();
  // The page gets port and cookie in one string, joined by a colon.
  EXPECT_EQ(std::string("9100:") + kCookie, Get("wsconnectinfo").text);
  EXPECT_NE(std::string::npos, log_.find("WebSocket connect info: 9100"));
  // The cookie admits to the helper: it never reaches the log.
  EXPECT_EQ(std::string::npos, log_.find(kCookie));

  // The page reports the current port as failing: the helper is ended and
  // started again, and the port is not handed out until it changes.
  EXPECT_TRUE(Invoke("wsconnectfailed", {PageValue::Int(9100)}));
  EXPECT_EQ(1, g_kills);
  EXPECT_NE(std::string::npos,
            log_.find("WebSocket connect failure matches current port "
                      "number; killing ostin."));
  EXPECT_EQ("", Get("wsconnectinfo").text);
  WriteWebSocketPortFile(9101, kCookie);
  // 9101 differs from the port reported as failed, so it is handed out although that report is
  // still remembered.
  EXPECT_EQ(std::string("9101:") + kCookie, Get("wsconnectinfo").text);
  EXPECT_EQ(std::string::npos, log_.find(kCookie));
}

TEST_F(PluginTest, DestroyedInstanceRefusesEverything) {
  ASSERT_EQ(NPERR_NO_ERROR, Open());
  ASSERT_TRUE(Set("onmessage", PageValue::Callback("cb")));
  ASSERT_TRUE(Set("onerror", PageValue::Callback("err")));
  ASSERT_TRUE(host_->HasProperty("version"));  // the page keeps the object
  EXPECT_EQ(NPERR_NO_ERROR, host_->DestroyInstance());
  bool ok = true;
  Get("version", &ok);
  EXPECT_FALSE(ok);
  // The script object outlives its instance for as long as the page holds it, so every call on it
  // has to notice that the instance is gone and fail instead of using it.
  EXPECT_FALSE(Set("onmessage", PageValue::Callback("cb")));
  EXPECT_FALSE(Invoke("send", {PageValue::String("[]")}));
  EXPECT_FALSE(Invoke("wsconnectfailed", {PageValue::Int(1)}));
  // The callbacks were given back with the instance.
  EXPECT_EQ(0, host_->page_object_references());
  EXPECT_EQ(std::string::npos, log_.find("pluginDeallocate: "));
  // This gives up the page's reference, the last one, and only now is the object deallocated.
  host_->DropScriptObject();
  EXPECT_NE(std::string::npos, log_.find("pluginDeallocate: "));
}

// Relayed HTTP requests, answered by a loopback server.
class PluginRelayTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(server_.Start());
  }

  // Builds the helper's message: an array of the name, the request number 7, the target's parts,
  // the header block and the body. The answer must carry the same number.
  std::string Request(const std::string& verb, int port,
                      const std::string& headers, const std::string& body) {
    Json::Value details;
    details["verb"] = verb;
    details["proto"] = "http";
    details["host"] = "127.0.0.1";
    details["port"] = port;
    details["path"] = "/relay/alloc?x=1";
    Json::Value message(Json::arrayValue);
    message.append("httprequest");
    message.append(7);
    message.append(details);
    message.append(headers);
    message.append(body);
    Json::StreamWriterBuilder writer;
    // An empty indentation puts the JSON on one line.
    writer["indentation"] = "";
    return Json::writeString(writer, message);
  }

  // Waits for the channel to send the answer and returns it parsed.
  Json::Value Response() {
    // The answer comes only while the host's loop runs. A test with several requests has to clear
    // |sent| before each, or the wait ends at once and the previous answer is read again.
    EXPECT_TRUE(host_->RunUntil(
        [] { return !g_channel->sent.empty(); }, 60000));
    Json::Value value;
    // The failed expectation above does not stop the test, and back() on an empty vector would be
    // undefined, so a null value is returned instead.
    if (g_channel->sent.empty())
      return value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string& text = g_channel->sent.back();
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value,
                              &errors));
    return value;
  }

  void Start(BrowserHostOptions options = BrowserHostOptions()) {
    ASSERT_EQ(NPERR_NO_ERROR, Open(options));
    StartWith("onmessage", PageValue::Callback("cb"));
  }

  platform::LoopbackHttpServer server_;
};

TEST_F(PluginRelayTest, PostIsAnsweredWithTheWholeResponse) {
  BrowserHostOptions options;
  options.write_block = 3;  // the body arrives in several blocks
  Start(options);
  server_.set_response(
      "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
      "Content-Length: 11\r\n\r\nabcdefghijk");
  // The header block ends with the empty line that separates it from the body in the data the
  // plugin posts.
  g_channel->FromHelper(Request("POST", server_.port(),
                                "Content-Type: application/json\r\n\r\n",
                                "{\"q\":1}"));
  Json::Value response = Response();
  ASSERT_EQ(5u, response.size()) << g_channel->sent.back();
  EXPECT_EQ("httpresponse", response[0].asString());
  EXPECT_EQ(7, response[1].asInt());
  EXPECT_EQ(0, response[2]["error"].asInt());
  // The URL is put together from the proto, host, port and path of the request.
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(server_.port()) +
                "/relay/alloc?x=1",
            response[2]["url"].asString());
  // The browser hands over response headers with LF line ends, although the server sent CRLF.
  EXPECT_EQ(0u, response[3].asString().find("HTTP/1.0 200 OK\n"));
  EXPECT_EQ("abcdefghijk", response[4].asString());

  auto requests = server_.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0u, requests[0].head.find("POST /relay/alloc?x=1 HTTP/1.0\r\n"));
  EXPECT_NE(std::string::npos,
            requests[0].head.find("Content-Type: application/json\r\n"));
  EXPECT_EQ("{\"q\":1}", requests[0].body);
  EXPECT_TRUE(Delivered().empty());  // not for the page
}

TEST_F(PluginRelayTest, OlderBrowserGivesNoHeaders) {
  BrowserHostOptions options;
  // NPAPI streams carry response headers from minor version 17 on, so 16 is the last one without
  // them.
  options.browser_version = 16;
  Start(options);
  server_.set_response("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
  g_channel->FromHelper(Request("POST", server_.port(), "", "x"));
  Json::Value response = Response();
  ASSERT_EQ(5u, response.size());
  EXPECT_EQ(0, response[2]["error"].asInt());
  // Missing headers are no error: the answer keeps its five elements, with an empty string in
  // their place.
  EXPECT_EQ("", response[3].asString());
  EXPECT_EQ("ok", response[4].asString());
  EXPECT_NE(std::string::npos,
            log_.find("NP version does not support response headers."));
}

TEST_F(PluginRelayTest, FailuresAreAnswered) {
  Start();
  // A stream the network ends early: error 2 with what did arrive.
  server_.set_response("HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhalf");
  g_channel->FromHelper(Request("POST", server_.port(), "", ""));
  Json::Value response = Response();
  ASSERT_GE(response.size(), 5u);
  // 50 bytes were announced and 4 came, so the answer reports the error and still passes on those
  // 4.
  EXPECT_EQ(2, response[2]["error"].asInt());
  EXPECT_EQ("half", response[4].asString());

  // Only POST is relayed.
  g_channel->sent.clear();
  g_channel->FromHelper(Request("GET", server_.port(), "", ""));
  // The refusal is sent before FromHelper returns, so the count can be checked without running the
  // host's loop.
  ASSERT_EQ(1u, g_channel->sent.size());
  EXPECT_EQ(3, Response()[2]["error"].asInt());
  EXPECT_NE(std::string::npos,
            log_.find("HTTP verb currently not supported: GET"));

  // Nobody listens: no stream ever starts, the helper still hears back.
  int port = server_.port();
  server_.Stop();
  g_channel->sent.clear();
  // |port| was read before the server stopped, so the request names a port where nothing listens
  // any more.
  g_channel->FromHelper(Request("POST", port, "", ""));
  EXPECT_EQ(2, Response()[2]["error"].asInt());
  EXPECT_EQ(1u, g_channel->sent.size());
}

}  // namespace
}  // namespace ostin
