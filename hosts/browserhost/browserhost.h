// A small browser for tests of the plugin: it loads a plugin module like a
// browser does, gives it the browser functions it calls, holds one page with
// one plugin element, and runs the page thread's window messages.
//
// The page is a model: a window object whose location.href is the page URL,
// a document origin (when the browser is set to answer for it), callback
// objects that the page hands to the plugin (their calls are recorded as
// deliveries), and global functions that "javascript:" URLs call. The host
// records what the plugin calls.
//
// All calls are made on the page thread (the thread that made the host),
// except PostTask.
#ifndef HOSTS_BROWSERHOST_BROWSERHOST_H_
#define HOSTS_BROWSERHOST_BROWSERHOST_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/browserhost/loopbackpost.h"
#include "platform/browserplugin.h"

namespace Json {
class Value;
}

namespace platform {

// A script value as the page sees it. A callback is a page function object
// known by its name; a plugin object is any object the page did not make.
struct PageValue {
  enum class Type { kVoid, kNull, kBool, kInt, kDouble, kString, kCallback,
                    kPluginObject };

  static PageValue Void() { return PageValue(); }
  static PageValue Null();
  static PageValue Bool(bool value);
  static PageValue Int(int32_t value);
  static PageValue Double(double value);
  static PageValue String(const std::string& value);
  static PageValue Callback(const std::string& name);

  // The value as one JSON text; a callback is {"callback": name}, a plugin
  // object {"object": true}, void is {"void": true}.
  std::string ToJson() const;
  // The reverse of ToJson for the values a test script writes: JSON null,
  // booleans, numbers (an integral number in int32 range is an integer),
  // strings and {"callback": name}. False for anything else.
  static bool FromJson(const std::string& json, PageValue* value);
  static bool FromJsonValue(const Json::Value& json, PageValue* value);

  Type type = Type::kVoid;
  bool bool_value = false;
  int32_t int_value = 0;
  double double_value = 0;
  std::string text;  // the string, or the callback's name
};

// One message the plugin handed to the page.
struct PageDelivery {
  enum class Via { kCallback, kGlobalFunction };
  Via via = Via::kCallback;
  std::string function;  // the callback's or the global function's name
  std::string data;      // the first argument's text
};

// One NPN_PostURLNotify and how it ended.
struct PostRecord {
  std::string url;
  std::string request_headers;  // the header block the plugin put in front
  std::string request_body;
  bool performed = false;       // the request reached the server
  int status = 0;               // the server's status, 0 when none
  NPReason reason = NPRES_DONE;
  bool finished = false;        // NPP_URLNotify was called for it
};

struct BrowserHostOptions {
  std::string page_url = "https://localhost/index.html";
  // Answer NPNVdocumentOrigin with the page URL's scheme, host and port.
  bool answer_document_origin = true;
  // The interface version in the browser table: major in the high byte.
  uint16_t browser_version = 27;
  std::string user_agent = "VeskTestHost/1.0 (X11; Linux x86_64)";
  // How the page's window object looks to NPN_GetValue / NPN_GetProperty.
  enum class WindowShape {
    kNormal,
    kNoWindow,          // NPNVWindowNPObject fails
    kNoLocation,        // window.location cannot be read
    kLocationNotObject, // window.location is a number
    kNoHref,            // location.href cannot be read
    kHrefNotString,     // location.href is a number
  };
  WindowShape window_shape = WindowShape::kNormal;
  // "javascript:" evaluations wait until CompleteJavascript; otherwise each
  // one runs from the page thread's message loop.
  bool hold_javascript = false;
  // NPN_GetURLNotify refuses every URL (NPERR_INVALID_URL).
  bool refuse_urls = false;
  // The response body reaches NPP_Write in blocks of at most this size.
  int32_t write_block = 4096;
};

class BrowserHost {
 public:
  explicit BrowserHost(const BrowserHostOptions& options);
  // Destroys the instance and shuts the plugin down when that was not done.
  ~BrowserHost();

  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // The host of this process (one at a time), or null.
  static BrowserHost* Current();

  // Loads a plugin module and finds its three exports.
  bool LoadPlugin(const std::string& path, std::string* error);
  // Uses entry points linked into the program instead.
  void SetEntryPoints(NP_InitializeFunc initialize,
                      NP_GetEntryPointsFunc get_entry_points,
                      NP_ShutdownFunc shutdown);

  // NP_Initialize with the browser table, then NP_GetEntryPoints.
  NPError InitializePlugin();
  const NPPluginFuncs& plugin_functions() const { return plugin_funcs_; }
  const NPNetscapeFuncs& browser_functions() const { return browser_funcs_; }

  // NPP_New for the plugin's MIME type as an embedded element. The instance
  // exists afterwards only when it returned NPERR_NO_ERROR.
  NPError NewInstance();
  NPError DestroyInstance();
  NPError ShutdownPlugin();
  bool has_instance() const { return instance_live_; }
  NPP instance() { return &npp_; }

  // Script access to the plugin element (its scriptable object, asked for
  // with NPP_GetValue the first time). False when the call fails.
  bool GetProperty(const std::string& name, PageValue* value);
  bool SetProperty(const std::string& name, const PageValue& value);
  bool Invoke(const std::string& method, const std::vector<PageValue>& args,
              PageValue* result);
  bool HasMethod(const std::string& name);
  bool HasProperty(const std::string& name);
  // Releases the page's reference to the scriptable object.
  void DropScriptObject();

  // Runs the page thread's window messages until |done| holds; false when
  // |timeout_ms| passes first or the loop is told to quit.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms);
  // Runs them for |ms|.
  void RunFor(int ms);
  // Runs |task| on the page thread from its message loop. Any thread.
  void PostTask(std::function<void()> task);

  // Held "javascript:" evaluations (hold_javascript).
  size_t held_javascript_count() const { return held_javascript_.size(); }
  // Evaluates the oldest held one and notifies the plugin. False when none.
  bool CompleteJavascript();

  // Records.
  const std::vector<PageDelivery>& deliveries() const { return deliveries_; }
  const std::vector<std::string>& javascript_urls() const {
    return javascript_urls_;
  }
  const std::vector<PostRecord>& posts() const { return posts_; }
  // "javascript:" URLs that were not a call of one global function with one
  // string (for example a raw line separator in the string).
  int script_errors() const { return script_errors_; }
  // How often the plugin called a browser function, by its table name
  // ("memalloc", "geturlnotify", ...).
  int calls(const std::string& function) const;
  // Browser memory handed out and not freed yet.
  int64_t outstanding_allocations() const;
  // References the page's own objects still hold from the plugin's side,
  // beyond the page's own (retains minus releases).
  int page_object_references() const;

  // Called for each delivery as it happens (the program prints them).
  void set_delivery_sink(std::function<void(const PageDelivery&)> sink) {
    delivery_sink_ = std::move(sink);
  }
  // Called when a POST finishes.
  void set_post_sink(std::function<void(const PostRecord&)> sink) {
    post_sink_ = std::move(sink);
  }

  const BrowserHostOptions& options() const { return options_; }

 private:
  class PageWindow;
  struct PageObject;
  struct HeldJavascript {
    std::string url;
    void* notify_data;
  };

  // Browser functions (the table points at these).
  static const char* UserAgent(NPP instance);
  static void* MemAlloc(uint32_t size);
  static void MemFree(void* ptr);
  static NPError GetURLNotify(NPP instance, const char* url,
                              const char* target, void* notify_data);
  static NPError PostURLNotify(NPP instance, const char* url,
                               const char* target, uint32_t len,
                               const char* buf, NPBool file,
                               void* notify_data);
  static NPError GetValue(NPP instance, NPNVariable variable, void* value);
  static NPIdentifier GetStringIdentifier(const NPUTF8* name);
  static void GetStringIdentifiers(const NPUTF8** names, int32_t count,
                                   NPIdentifier* identifiers);
  static NPObject* CreateObject(NPP npp, NPClass* np_class);
  static NPObject* RetainObject(NPObject* object);
  static void ReleaseObject(NPObject* object);
  static bool InvokeDefault(NPP npp, NPObject* object, const NPVariant* args,
                            uint32_t arg_count, NPVariant* result);
  static bool GetPropertyOf(NPP npp, NPObject* object, NPIdentifier name,
                            NPVariant* result);
  static void ReleaseVariantValue(NPVariant* variant);

  void Count(const char* function);
  NPObject* ScriptObject();
  NPObject* CallbackObject(const std::string& name);
  bool ToVariant(const PageValue& value, NPVariant* variant);
  PageValue FromVariant(const NPVariant& variant);
  void RunJavascript(const HeldJavascript& js);
  void Deliver(const PageDelivery& delivery);
  void FinishPost(size_t index, LoopbackPostResult result, void* notify_data);
  void RunTasks();
  // Reference and variant handling of the host's own (not counted as calls).
  static NPObject* Retain(NPObject* object);
  static void Release(NPObject* object);
  static void ReleaseVariant(NPVariant* variant);

  BrowserHostOptions options_;
  NPNetscapeFuncs browser_funcs_;
  NPPluginFuncs plugin_funcs_;
  NP_InitializeFunc np_initialize_ = nullptr;
  NP_GetEntryPointsFunc np_get_entry_points_ = nullptr;
  NP_ShutdownFunc np_shutdown_ = nullptr;
  void* module_ = nullptr;  // dlopen handle
  bool initialized_ = false;
  NPP_t npp_;
  bool instance_live_ = false;
  NPObject* script_object_ = nullptr;  // the page's reference
  PageObject* window_ = nullptr;
  PageObject* location_ = nullptr;
  std::map<std::string, PageObject*> callbacks_;
  std::unique_ptr<PageWindow> page_window_;
  std::deque<HeldJavascript> held_javascript_;

  std::vector<PageDelivery> deliveries_;
  std::vector<std::string> javascript_urls_;
  std::vector<PostRecord> posts_;
  int script_errors_ = 0;
  std::map<std::string, int> calls_;
  std::function<void(const PageDelivery&)> delivery_sink_;
  std::function<void(const PostRecord&)> post_sink_;

  // Tasks for the page thread, posted from any thread.
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;  // loopback POSTs
};

}  // namespace platform

#endif  // HOSTS_BROWSERHOST_BROWSERHOST_H_
