/*
 * Plays the browser's side of NPAPI for one plugin instance and acts as the page that scripts it.
 * Plugin calls arrive through the static functions in browser_funcs_ and find the host through
 * g_host, while calls into the plugin go through plugin_funcs_. Entry points must be set before
 * InitializePlugin, and that must succeed before NewInstance. JavaScript URLs that are not held,
 * and finished POSTs, come back as tasks posted to the page window, so they run only while the
 * thread's messages are dispatched. Memory handed over to the plugin is tallied in g_allocations,
 * and objects live by reference count.
 */
#include "hosts/browserhost/browserhost.h"

#include <dlfcn.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hosts/browserhost/javascripturl.h"
#include "hosts/browserhost/loopbackpost.h"
#include "platform/desktop/msgwin.h"
#include "vesk/base/json.h"

namespace platform {

namespace {

// Functions such as MemAlloc get no instance argument, so this pointer is how the static browser
// functions find their host. The host constructed last takes the place of an earlier one.
BrowserHost* g_host = nullptr;
// Live blocks of the whole process, not of one host: MemAlloc and CopyToBrowserMemory raise it,
// MemFree and ReleaseVariant lower it.
std::atomic<int64_t> g_allocations{0};

constexpr UINT kTaskMessage = WM_USER + 1;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 20;
// Each step of a loopback POST.
constexpr int kPostTimeoutMs = 30000;

const char kPluginMimeType[] = "application/orvanevesk";

// Interned identifiers: one record per name for the life of the process.
std::map<std::string, std::unique_ptr<std::string>>& Identifiers() {
  // The map is never destroyed, so an identifier the plugin has kept stays valid up to process
  // exit. Each string sits in its own allocation, which keeps its address fixed while the map
  // grows.
  static auto* identifiers =
      new std::map<std::string, std::unique_ptr<std::string>>();
  return *identifiers;
}

const std::string* IdentifierName(NPIdentifier id) {
  return static_cast<const std::string*>(id);
}

char* CopyToBrowserMemory(const std::string& text) {
  // Freed by the plugin with NPN_MemFree.
  auto* chars = static_cast<char*>(std::malloc(text.size() + 1));
  if (chars) {
    ++g_allocations;
    std::memcpy(chars, text.data(), text.size());
    // The terminator is not counted in the text's length, but GetValue hands the origin out as a
    // bare char pointer, whose reader has no other way to find the end.
    chars[text.size()] = '\0';
  }
  return chars;
}

// Scheme, host and port of |url|, as a document origin carries them.
std::string OriginOf(const std::string& url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos)
    return url;
  size_t start = scheme_end + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(
      start, end == std::string::npos ? std::string::npos : end - start);
  // User information before the last '@' is dropped, as an origin does not carry it: the authority
  // "u@h:81" becomes "h:81". The port stays as written, even when it is the scheme's default.
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = authority.substr(at + 1);
  return url.substr(0, start) + authority;
}

}  // namespace

// PageValue.

PageValue PageValue::Null() {
  PageValue v;
  v.type = Type::kNull;
  return v;
}

PageValue PageValue::Bool(bool value) {
  PageValue v;
  v.type = Type::kBool;
  v.bool_value = value;
  return v;
}

PageValue PageValue::Int(int32_t value) {
  PageValue v;
  v.type = Type::kInt;
  v.int_value = value;
  return v;
}

PageValue PageValue::Double(double value) {
  PageValue v;
  v.type = Type::kDouble;
  v.double_value = value;
  return v;
}

PageValue PageValue::String(const std::string& value) {
  PageValue v;
  v.type = Type::kString;
  v.text = value;
  return v;
}

PageValue PageValue::Callback(const std::string& name) {
  PageValue v;
  v.type = Type::kCallback;
  v.text = name;
  return v;
}

// Strings, numbers, booleans, null and callbacks can be read back by FromJsonValue. The "void" and
// "object" forms are for output only, and FromJsonValue refuses them.
std::string PageValue::ToJson() const {
  Json::Value json;
  switch (type) {
    case Type::kVoid:
      json["void"] = true;
      break;
    case Type::kNull:
      break;
    case Type::kBool:
      json = bool_value;
      break;
    case Type::kInt:
      json = int_value;
      break;
    case Type::kDouble:
      json = double_value;
      break;
    case Type::kString:
      json = text;
      break;
    case Type::kCallback:
      json["callback"] = text;
      break;
    case Type::kPluginObject:
      json["object"] = true;
      break;
  }
  return vesk_base::JsonValueToString(json);
}

bool PageValue::FromJson(const std::string& text, PageValue* value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value json;
  std::string errors;
  // On a parse error the function returns before touching |value|, so the caller's old value
  // stays.
  if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
    return false;
  return FromJsonValue(json, value);
}

bool PageValue::FromJsonValue(const Json::Value& json, PageValue* value) {
  std::string s;
  bool b = false;
  double d = 0;
  if (json.isNull()) {
    *value = Null();
  } else if (json.isBool() && vesk_base::GetBoolFromJson(json, &b)) {
    *value = Bool(b);
  } else if (json.isString() && vesk_base::GetStringFromJson(json, &s)) {
    *value = String(s);
  } else if (json.isNumeric() && vesk_base::GetDoubleFromJson(json, &d)) {
    // Whole numbers within 32 bits become Int and all other numbers Double. So 7 gives Int(7),
    // while 2.5 and 2147483648, one above INT32_MAX, give Double. The range test also keeps the
    // cast below from overflowing.
    if (json.isIntegral() && d >= INT32_MIN && d <= INT32_MAX)
      *value = Int(static_cast<int32_t>(d));
    else
      *value = Double(d);
  } else if (json.isObject() &&
             vesk_base::GetStringFromJsonObject(json, "callback", &s)) {
    *value = Callback(s);
  } else {
    // Arrays, and objects without a "callback" string, end here with |value| unchanged.
    return false;
  }
  return true;
}

// The page's objects: the window, its location and the callbacks.
struct BrowserHost::PageObject : NPObject {
  enum class Kind { kWindow, kLocation, kCallback };
  Kind kind;
  std::string name;  // a callback's

  static NPClass* Class();
  // Page objects are made with new, so they must be freed with delete. Release calls this through
  // the class's deallocate slot and so does not reach its std::free branch for them.
  static void Deallocate(NPObject* object) {
    delete static_cast<PageObject*>(object);
  }
  static bool HasProperty(NPObject* object, NPIdentifier name);
  static bool GetProperty(NPObject* object, NPIdentifier name,
                          NPVariant* result);
  static bool InvokeDefault(NPObject* object, const NPVariant* args,
                            uint32_t arg_count, NPVariant* result);
};

NPClass* BrowserHost::PageObject::Class() {
  // The slots are positional and must follow the order of NPClass. The allocate slot is null
  // because the host makes its page objects directly and sets class and count by hand.
  static NPClass page_class = {
      NP_CLASS_STRUCT_VERSION_CTOR,
      nullptr,
      &PageObject::Deallocate,
      nullptr,
      nullptr,
      nullptr,
      &PageObject::InvokeDefault,
      &PageObject::HasProperty,
      &PageObject::GetProperty,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &page_class;
}

bool BrowserHost::PageObject::HasProperty(NPObject* object,
                                          NPIdentifier name) {
  auto* page = static_cast<PageObject*>(object);
  // The identifier is a pointer to an interned string, so it can be read back as text; a null
  // identifier matches no property.
  const std::string* id = IdentifierName(name);
  return id && ((page->kind == Kind::kWindow && *id == "location") ||
                (page->kind == Kind::kLocation && *id == "href"));
}

bool BrowserHost::PageObject::GetProperty(NPObject* object, NPIdentifier name,
                                          NPVariant* result) {
  using Shape = BrowserHostOptions::WindowShape;
  BrowserHost* host = BrowserHost::Current();
  if (!host || !HasProperty(object, name))
    return false;
  // The shape alters only what GetProperty answers. HasProperty does not look at it, so with
  // kNoLocation the window still claims a "location" that then cannot be read.
  Shape shape = host->options_.window_shape;
  auto* page = static_cast<PageObject*>(object);
  if (page->kind == Kind::kWindow) {
    if (shape == Shape::kNoLocation)
      return false;
    if (shape == Shape::kLocationNotObject) {
      INT32_TO_NPVARIANT(5, *result);
      return true;
    }
    // The caller gets a reference of its own and gives it back through releasevariantvalue or
    // releaseobject; the host's reference keeps the object alive meanwhile.
    OBJECT_TO_NPVARIANT(Retain(host->location_), *result);
    return true;
  }
  if (shape == Shape::kNoHref)
    return false;
  if (shape == Shape::kHrefNotString) {
    INT32_TO_NPVARIANT(7, *result);
    return true;
  }
  // The plugin receives a copy that it owns, because ReleaseVariant frees the characters of a
  // string variant. A pointer into options_ would be freed there too.
  char* chars = CopyToBrowserMemory(host->options_.page_url);
  if (!chars)
    return false;
  STRINGN_TO_NPVARIANT(chars,
                       static_cast<uint32_t>(host->options_.page_url.size()),
                       *result);
  return true;
}

bool BrowserHost::PageObject::InvokeDefault(NPObject* object,
                                            const NPVariant* args,
                                            uint32_t arg_count,
                                            NPVariant* result) {
  auto* page = static_cast<PageObject*>(object);
  BrowserHost* host = BrowserHost::Current();
  // The result is set to void before any early return, so a refused call leaves a variant that can
  // be released.
  if (result)
    VOID_TO_NPVARIANT(*result);
  if (!host || page->kind != Kind::kCallback)
    return false;
  PageDelivery delivery;
  delivery.via = PageDelivery::Via::kCallback;
  delivery.function = page->name;
  // Only the first argument is delivered. A string goes as its raw bytes, by length since NPString
  // need not be terminated, and any other type goes as its JSON text. The arguments remain the
  // caller's and are not released here.
  if (arg_count > 0 && args) {
    if (args[0].type == NPVariantType_String)
      delivery.data = std::string(args[0].value.stringValue.UTF8Characters,
                                  args[0].value.stringValue.UTF8Length);
    else
      delivery.data = host->FromVariant(args[0]).ToJson();
  }
  host->Deliver(delivery);
  return true;
}

// The page thread's window: runs posted tasks and wakes the loop. It is a
// class of the host's own, so that the plugin's base library finds its own
// window class free.
class BrowserHost::PageWindow {
 public:
  explicit PageWindow(BrowserHost* host) : host_(host) {
    // A function-local static registers the class once per process, however many hosts are made,
    // since registering the same name again would fail.
    static const ATOM atom = [] {
      WNDCLASSEX wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &PageWindow::WndProc;
      wc.lpszClassName = kClassName;
      return RegisterClassEx(&wc);
    }();
    if (atom) {
      hwnd_ = CreateWindowEx(0, kClassName, "BrowserHostPage", 0, 0, 0, 0, 0,
                             nullptr, nullptr, nullptr, nullptr);
    }
    // The pointer is stored only after CreateWindowEx returns. Messages sent during creation
    // therefore find no |self| in WndProc and go to DefWindowProc.
    if (hwnd_)
      SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~PageWindow() {
    if (hwnd_)
      DestroyWindow(hwnd_);
  }

  HWND handle() const { return hwnd_; }

 private:
  static constexpr char kClassName[] = "VeskBrowserHostPage";

  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self =
        reinterpret_cast<PageWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self && msg == kTaskMessage) {
      self->host_->RunTasks();
      return 0;
    }
    // The tick has done its work by making GetMessage return, which lets RunUntil look at its
    // condition and the clock again.
    if (msg == WM_TIMER)
      return 0;
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }

  BrowserHost* host_;
  HWND hwnd_ = nullptr;
};

// BrowserHost.

BrowserHost::BrowserHost(const BrowserHostOptions& options)
    : options_(options) {
  g_host = this;
  // Zeroing both tables leaves each entry that is not filled in as null. The null checks on
  // plugin_funcs_ rely on this before the plugin has supplied its functions.
  std::memset(&browser_funcs_, 0, sizeof(browser_funcs_));
  std::memset(&plugin_funcs_, 0, sizeof(plugin_funcs_));
  browser_funcs_.size = sizeof(browser_funcs_);
  browser_funcs_.version = options_.browser_version;
  browser_funcs_.uagent = &UserAgent;
  browser_funcs_.memalloc = &MemAlloc;
  browser_funcs_.memfree = &MemFree;
  browser_funcs_.geturlnotify = &GetURLNotify;
  browser_funcs_.posturlnotify = &PostURLNotify;
  browser_funcs_.getvalue = &GetValue;
  browser_funcs_.getstringidentifier = &GetStringIdentifier;
  browser_funcs_.getstringidentifiers = &GetStringIdentifiers;
  browser_funcs_.createobject = &CreateObject;
  browser_funcs_.retainobject = &RetainObject;
  browser_funcs_.releaseobject = &ReleaseObject;
  browser_funcs_.invokeDefault = &InvokeDefault;
  browser_funcs_.getproperty = &GetPropertyOf;
  browser_funcs_.releasevariantvalue = &ReleaseVariantValue;
  npp_.pdata = nullptr;
  npp_.ndata = this;

  // The two page objects start with a count of one, which is the host's own reference. It is given
  // up in the destructor, so plugin releases that match its retains cannot free them earlier.
  window_ = new PageObject();
  window_->_class = PageObject::Class();
  window_->referenceCount = 1;
  window_->kind = PageObject::Kind::kWindow;
  location_ = new PageObject();
  location_->_class = PageObject::Class();
  location_->referenceCount = 1;
  location_->kind = PageObject::Kind::kLocation;

  page_window_ = std::make_unique<PageWindow>(this);
}

// The order matters. The script object is released before NP_Shutdown, as its deallocate is plugin
// code. The workers are joined before the page window goes, because each one ends with PostTask,
// which uses that window's handle. Tasks still queued by then are not run. g_host stays set until
// the end, so browser functions called during teardown still find the host.
BrowserHost::~BrowserHost() {
  if (instance_live_)
    DestroyInstance();
  DropScriptObject();
  if (initialized_)
    ShutdownPlugin();
  for (std::thread& worker : workers_)
    worker.join();
  workers_.clear();
  page_window_.reset();
  for (auto& [name, callback] : callbacks_)
    Release(callback);
  callbacks_.clear();
  Release(location_);
  Release(window_);
  // The module stays mapped: the window layer, one per process, keeps the
  // plugin's window class and procedure, and offers no way to take a class
  // out again.
  module_ = nullptr;
  // A host made later may have taken the place already, and then its pointer must stay.
  if (g_host == this)
    g_host = nullptr;
}

BrowserHost* BrowserHost::Current() { return g_host; }

bool BrowserHost::LoadPlugin(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the module's undefined functions at once, so a missing one is reported here
  // and not at its first call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
  // later.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    const char* text = dlerror();
    *error = text ? text : "dlopen failed";
    return false;
  }
  auto initialize =
      reinterpret_cast<NP_InitializeFunc>(dlsym(module_, "NP_Initialize"));
  auto entry_points = reinterpret_cast<NP_GetEntryPointsFunc>(
      dlsym(module_, "NP_GetEntryPoints"));
  auto shutdown =
      reinterpret_cast<NP_ShutdownFunc>(dlsym(module_, "NP_Shutdown"));
  if (!initialize || !entry_points || !shutdown) {
    *error = "the module lacks an entry point";
    return false;
  }
  SetEntryPoints(initialize, entry_points, shutdown);
  return true;
}

void BrowserHost::SetEntryPoints(NP_InitializeFunc initialize,
                                 NP_GetEntryPointsFunc get_entry_points,
                                 NP_ShutdownFunc shutdown) {
  np_initialize_ = initialize;
  np_get_entry_points_ = get_entry_points;
  np_shutdown_ = shutdown;
}

NPError BrowserHost::InitializePlugin() {
  if (!np_initialize_ || !np_get_entry_points_)
    return NPERR_INVALID_PARAM;
  NPError err = np_initialize_(&browser_funcs_);
  if (err != NPERR_NO_ERROR)
    return err;
  // Set before the entry points are fetched, so that a failure there still leads to NP_Shutdown in
  // the destructor.
  initialized_ = true;
  return np_get_entry_points_(&plugin_funcs_);
}

NPError BrowserHost::NewInstance() {
  if (!plugin_funcs_.newp || instance_live_)
    return NPERR_INVALID_PARAM;
  npp_.pdata = nullptr;
  // A mutable local copy, since newp takes a non-const char pointer. The text lives only for the
  // duration of the call.
  std::string mime = kPluginMimeType;
  NPError err = plugin_funcs_.newp(mime.data(), &npp_, NP_EMBED, 0, nullptr,
                                   nullptr, nullptr);
  // The instance counts as live only once newp has returned. A URL request made from inside newp
  // is therefore refused with NPERR_INVALID_PARAM.
  instance_live_ = err == NPERR_NO_ERROR;
  return err;
}

NPError BrowserHost::DestroyInstance() {
  if (!instance_live_)
    return NPERR_INVALID_PARAM;
  // The page's streams and evaluations end with the instance.
  held_javascript_.clear();
  NPSavedData* saved = nullptr;
  NPError err = plugin_funcs_.destroy(&npp_, &saved);
  instance_live_ = false;
  return err;
}

NPError BrowserHost::ShutdownPlugin() {
  if (!initialized_ || !np_shutdown_)
    return NPERR_INVALID_PARAM;
  // Cleared before the call, so that a second ShutdownPlugin, such as the destructor's, does not
  // shut the plugin down twice.
  initialized_ = false;
  return np_shutdown_();
}

// The object is fetched at first use and then cached with the reference that getvalue gave, which
// DropScriptObject returns. A failed fetch caches nothing, so the next call asks again. Once
// cached, it is returned even after the instance has been destroyed.
NPObject* BrowserHost::ScriptObject() {
  if (!script_object_ && instance_live_ && plugin_funcs_.getvalue) {
    NPObject* object = nullptr;
    if (plugin_funcs_.getvalue(&npp_, NPPVpluginScriptableNPObject, &object) ==
        NPERR_NO_ERROR)
      script_object_ = object;
  }
  return script_object_;
}

void BrowserHost::DropScriptObject() {
  if (script_object_) {
    Release(script_object_);
    script_object_ = nullptr;
  }
}

bool BrowserHost::HasMethod(const std::string& name) {
  NPObject* object = ScriptObject();
  // The lookup goes through the same function the plugin uses, so the host's own lookups also add
  // to the "getstringidentifier" count.
  NPIdentifier id = GetStringIdentifier(name.c_str());
  return object && object->_class->hasMethod &&
         object->_class->hasMethod(object, id);
}

bool BrowserHost::HasProperty(const std::string& name) {
  NPObject* object = ScriptObject();
  NPIdentifier id = GetStringIdentifier(name.c_str());
  return object && object->_class->hasProperty &&
         object->_class->hasProperty(object, id);
}

bool BrowserHost::GetProperty(const std::string& name, PageValue* value) {
  *value = PageValue::Void();
  // HasProperty has to come first: it fills script_object_ through ScriptObject, and only its true
  // result shows that the pointer used next is not null.
  if (!HasProperty(name) || !script_object_->_class->getProperty)
    return false;
  NPVariant result;
  // Starting from void means that a plugin which fails without writing a result is read as Void.
  // The value is copied out before ReleaseVariant frees what the variant holds.
  VOID_TO_NPVARIANT(result);
  bool ok = script_object_->_class->getProperty(
      script_object_, GetStringIdentifier(name.c_str()), &result);
  *value = FromVariant(result);
  ReleaseVariant(&result);
  return ok;
}

bool BrowserHost::SetProperty(const std::string& name,
                              const PageValue& value) {
  if (!HasProperty(name) || !script_object_->_class->setProperty)
    return false;
  NPVariant variant;
  // A value of type kPluginObject has no variant form, so it is refused here without a call to the
  // plugin.
  if (!ToVariant(value, &variant))
    return false;
  return script_object_->_class->setProperty(
      script_object_, GetStringIdentifier(name.c_str()), &variant);
}

bool BrowserHost::Invoke(const std::string& method,
                         const std::vector<PageValue>& args,
                         PageValue* result) {
  *result = PageValue::Void();
  if (!HasMethod(method) || !script_object_->_class->invoke)
    return false;
  // The variants borrow their strings and callback objects from |args| and callbacks_, so they are
  // not released after the call. Passing them to ReleaseVariant would free memory owned by a
  // std::string.
  std::vector<NPVariant> variants(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!ToVariant(args[i], &variants[i]))
      return false;
  }
  NPVariant out;
  VOID_TO_NPVARIANT(out);
  bool ok = script_object_->_class->invoke(
      script_object_, GetStringIdentifier(method.c_str()), variants.data(),
      static_cast<uint32_t>(variants.size()), &out);
  *result = FromVariant(out);
  ReleaseVariant(&out);
  return ok;
}

bool BrowserHost::RunUntil(const std::function<bool()>& done,
                           int timeout_ms) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  HWND hwnd = page_window_->handle();
  // GetMessage blocks while the queue is empty. The tick wakes it about every 20 ms, so the
  // condition and the deadline are noticed even when nothing else arrives.
  SetTimer(hwnd, kTickTimer, kTickMs, nullptr);
  bool ok = true;
  while (!done()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    if (std::chrono::steady_clock::now() >= deadline) {
      ok = false;
      break;
    }
    MSG msg;
    int r = GetMessage(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT and a negative value an error; both end the wait as a failure.
    if (r <= 0) {
      ok = false;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  KillTimer(hwnd, kTickTimer);
  return ok;
}

void BrowserHost::RunFor(int ms) {
  // The condition never holds, so the loop dispatches messages until the time is up or the thread
  // is told to quit.
  RunUntil([] { return false; }, ms);
}

// May be called from a worker thread. The task is queued before the message is posted, so the
// handler that the message triggers can find it.
void BrowserHost::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  PostMessage(page_window_->handle(), kTaskMessage, 0, 0);
}

void BrowserHost::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(tasks_mutex_);
      if (tasks_.empty())
        return;
      // The task is moved out under the lock but run without it, so it can call PostTask itself
      // without deadlocking. One message drains the whole queue, and the messages of tasks already
      // run then find it empty.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

bool BrowserHost::CompleteJavascript() {
  if (held_javascript_.empty())
    return false;
  // The entry is copied and removed before it runs, because the script may reach code that adds to
  // the queue or clears it, as DestroyInstance does.
  HeldJavascript js = held_javascript_.front();
  held_javascript_.pop_front();
  RunJavascript(js);
  return true;
}

void BrowserHost::RunJavascript(const HeldJavascript& js) {
  std::string function;
  std::string argument;
  // A URL that does not parse as a call is only counted as a script error. The plugin is still
  // notified with NPRES_DONE, because the notification reports the end of the request and not the
  // script's success.
  if (ParseJavascriptCall(js.url, &function, &argument)) {
    PageDelivery delivery;
    delivery.via = PageDelivery::Via::kGlobalFunction;
    delivery.function = function;
    delivery.data = argument;
    Deliver(delivery);
  } else {
    ++script_errors_;
  }
  // Checked after Deliver, whose sink may have destroyed the instance.
  if (instance_live_ && plugin_funcs_.urlnotify)
    plugin_funcs_.urlnotify(&npp_, js.url.c_str(), NPRES_DONE, js.notify_data);
}

void BrowserHost::Deliver(const PageDelivery& delivery) {
  // Recorded before the sink runs, so the sink already sees the delivery in deliveries_.
  deliveries_.push_back(delivery);
  if (delivery_sink_)
    delivery_sink_(delivery);
}

int BrowserHost::calls(const std::string& function) const {
  auto it = calls_.find(function);
  return it == calls_.end() ? 0 : it->second;
}

int64_t BrowserHost::outstanding_allocations() const {
  return g_allocations.load();
}

int BrowserHost::page_object_references() const {
  // The host's own reference is taken off each object, leaving what the plugin still holds. With
  // counts of 3 for the window, 1 for the location and 2 for one callback, the result is 2 + 0 + 1
  // = 3.
  int refs = static_cast<int>(window_->referenceCount) - 1 +
             static_cast<int>(location_->referenceCount) - 1;
  for (const auto& [name, callback] : callbacks_)
    refs += static_cast<int>(callback->referenceCount) - 1;
  return refs;
}

void BrowserHost::Count(const char* function) { ++calls_[function]; }

NPObject* BrowserHost::CallbackObject(const std::string& name) {
  // Each name has one object, so passing the same callback twice gives the plugin the same
  // pointer, and FromVariant can map that pointer back to its name. The map keeps the first
  // reference.
  auto it = callbacks_.find(name);
  if (it != callbacks_.end())
    return it->second;
  auto* callback = new PageObject();
  callback->_class = PageObject::Class();
  callback->referenceCount = 1;
  callback->kind = PageObject::Kind::kCallback;
  callback->name = name;
  callbacks_[name] = callback;
  return callback;
}

// The variant borrows from |value| and callbacks_: strings are not copied and callbacks not
// retained. It must not outlive |value|, and a plugin that keeps an object has to retain it.
bool BrowserHost::ToVariant(const PageValue& value, NPVariant* variant) {
  switch (value.type) {
    case PageValue::Type::kVoid:
      VOID_TO_NPVARIANT(*variant);
      return true;
    case PageValue::Type::kNull:
      NULL_TO_NPVARIANT(*variant);
      return true;
    case PageValue::Type::kBool:
      BOOLEAN_TO_NPVARIANT(value.bool_value, *variant);
      return true;
    case PageValue::Type::kInt:
      INT32_TO_NPVARIANT(value.int_value, *variant);
      return true;
    case PageValue::Type::kDouble:
      DOUBLE_TO_NPVARIANT(value.double_value, *variant);
      return true;
    case PageValue::Type::kString:
      STRINGN_TO_NPVARIANT(value.text.data(),
                           static_cast<uint32_t>(value.text.size()), *variant);
      return true;
    case PageValue::Type::kCallback:
      OBJECT_TO_NPVARIANT(CallbackObject(value.text), *variant);
      return true;
    case PageValue::Type::kPluginObject:
      return false;
  }
  return false;
}

PageValue BrowserHost::FromVariant(const NPVariant& variant) {
  switch (variant.type) {
    case NPVariantType_Void:
      return PageValue::Void();
    case NPVariantType_Null:
      return PageValue::Null();
    case NPVariantType_Bool:
      return PageValue::Bool(variant.value.boolValue);
    case NPVariantType_Int32:
      return PageValue::Int(variant.value.intValue);
    case NPVariantType_Double:
      return PageValue::Double(variant.value.doubleValue);
    case NPVariantType_String: {
      // The text is copied by length, so the result stays valid after the variant is released.
      const NPString& s = variant.value.stringValue;
      return PageValue::String(s.UTF8Characters
                                   ? std::string(s.UTF8Characters, s.UTF8Length)
                                   : std::string());
    }
    case NPVariantType_Object:
      // Objects are recognised by address. One that is not a callback of this host, the page's
      // window and location included, is reported as kPluginObject.
      for (const auto& [name, callback] : callbacks_) {
        if (callback == variant.value.objectValue)
          return PageValue::Callback(name);
      }
      {
        PageValue v;
        v.type = PageValue::Type::kPluginObject;
        return v;
      }
  }
  return PageValue::Void();
}

// Runs on the page thread as a task from the worker. It plays the finished response to the plugin
// in NPAPI order: newstream, then writeready and write in turns, then destroystream, and last
// urlnotify.
void BrowserHost::FinishPost(size_t index, LoopbackPostResult result,
                             void* notify_data) {
  if (index >= posts_.size())
    return;
  PostRecord& post = posts_[index];
  post.performed = result.performed;
  post.status = result.status;
  // With the instance gone there is no plugin side to notify. The record is marked as broken off,
  // and post_sink_ is not called.
  if (!instance_live_) {
    post.reason = NPRES_USER_BREAK;
    return;
  }
  NPReason reason = NPRES_NETWORK_ERR;
  // The stream holds a bare pointer to this text, so the copy has to last through the calls below.
  std::string url = post.url;
  if (result.performed) {
    // A truncated body is still streamed as far as it came, but the plugin learns from the reason
    // that it is incomplete.
    reason = result.truncated ? NPRES_NETWORK_ERR : NPRES_DONE;
    NPStream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.url = url.c_str();
    stream.end = static_cast<uint32_t>(result.body.size());
    stream.lastmodified = 0;
    stream.notifyData = notify_data;
    uint16_t version = browser_funcs_.version;
    // The high byte of the version is the major part and the low byte the minor. 0x0100 passes on
    // its major part although its low byte is 0; with major 0 the minor part decides.
    bool headers = (version >> 8) > 0 ||
                   (version & 0xFF) >= NPVERS_HAS_RESPONSE_HEADERS;
    stream.headers = headers ? result.headers.c_str() : nullptr;
    uint16_t stype = NP_NORMAL;
    std::string mime = "text/plain";
    NPError err = plugin_funcs_.newstream
                      ? plugin_funcs_.newstream(&npp_, mime.data(), &stream,
                                                false, &stype)
                      : NPERR_INVALID_PARAM;
    if (err == NPERR_NO_ERROR) {
      size_t offset = 0;
      int32_t block = std::max<int32_t>(1, options_.write_block);
      // Each turn offers the smallest of what the plugin is ready for, the configured block and
      // what is left. With 10 bytes, a block of 4 and a plugin ready for 100, the writes are 4, 4
      // and 2 bytes at offsets 0, 4 and 8. The live check is repeated because a plugin call can
      // lead back into host code that destroys the instance.
      while (offset < result.body.size() && instance_live_) {
        int32_t ready = plugin_funcs_.writeready(&npp_, &stream);
        if (ready <= 0) {
          reason = NPRES_NETWORK_ERR;
          break;
        }
        size_t n = std::min<size_t>({static_cast<size_t>(ready),
                                     static_cast<size_t>(block),
                                     result.body.size() - offset});
        int32_t written = plugin_funcs_.write(
            &npp_, &stream, static_cast<int32_t>(offset),
            static_cast<int32_t>(n), result.body.data() + offset);
        // A plugin that takes nothing or fails ends the stream.
        if (written <= 0) {
          reason = NPRES_NETWORK_ERR;
          break;
        }
        // A plugin may take less than it was offered, and the rest is offered again. The limit of
        // |n| keeps a larger claim from moving the offset past the body.
        offset += std::min<size_t>(static_cast<size_t>(written), n);
      }
      if (instance_live_)
        plugin_funcs_.destroystream(&npp_, &stream, reason);
    } else {
      reason = NPRES_NETWORK_ERR;
    }
  }
  post.reason = reason;
  post.finished = true;
  // Sent even when newstream refused the stream or no request was performed, so that the plugin
  // can let go of its notify_data.
  if (instance_live_ && plugin_funcs_.urlnotify)
    plugin_funcs_.urlnotify(&npp_, url.c_str(), reason, notify_data);
  if (post_sink_)
    post_sink_(post);
}

// Browser functions.

const char* BrowserHost::UserAgent(NPP /*instance*/) {
  if (!g_host)
    return "";
  g_host->Count("uagent");
  // The pointer leads into the host's options, so it is valid only while the host lives, and the
  // plugin must not free it.
  return g_host->options_.user_agent.c_str();
}

void* BrowserHost::MemAlloc(uint32_t size) {
  if (g_host)
    g_host->Count("memalloc");
  // malloc(0) may return null, which would look like a failure, so a request for 0 bytes takes 1.
  void* ptr = std::malloc(size ? size : 1);
  if (ptr)
    ++g_allocations;
  return ptr;
}

void BrowserHost::MemFree(void* ptr) {
  if (g_host)
    g_host->Count("memfree");
  // A null pointer counts as a call but not as a freed block, so the tally stays balanced.
  if (!ptr)
    return;
  --g_allocations;
  std::free(ptr);
}

NPError BrowserHost::GetURLNotify(NPP instance, const char* url,
                                  const char* /*target*/, void* notify_data) {
  BrowserHost* host = g_host;
  if (!host)
    return NPERR_INVALID_PARAM;
  host->Count("geturlnotify");
  if (!url || instance != &host->npp_ || !host->instance_live_)
    return NPERR_INVALID_PARAM;
  // Recorded before the refusals below, so javascript_urls_ also lists refused URLs, whatever
  // their scheme. Requests for a wrong or dead instance do not get this far.
  host->javascript_urls_.push_back(url);
  if (host->options_.refuse_urls || std::strncmp(url, "javascript:", 11) != 0)
    return NPERR_INVALID_URL;  // the test page fetches nothing else
  HeldJavascript js{url, notify_data};
  if (host->options_.hold_javascript) {
    host->held_javascript_.push_back(js);
  } else {
    // Like a browser: the script runs later, from the page's message loop.
    host->PostTask([host, js] { host->RunJavascript(js); });
  }
  return NPERR_NO_ERROR;
}

NPError BrowserHost::PostURLNotify(NPP instance, const char* url,
                                   const char* /*target*/, uint32_t len,
                                   const char* buf, NPBool file,
                                   void* notify_data) {
  BrowserHost* host = g_host;
  if (!host)
    return NPERR_INVALID_PARAM;
  host->Count("posturlnotify");
  // Posting from a file is not supported, and a length without a buffer is refused. An empty post
  // with a null buffer is accepted.
  if (!url || instance != &host->npp_ || !host->instance_live_ || file ||
      (len && !buf))
    return NPERR_INVALID_PARAM;
  PostRecord post;
  post.url = url;
  SplitPostData(std::string(buf ? buf : "", len), &post.request_headers,
                &post.request_body);
  std::string host_name;
  std::string path;
  int port = 0;
  // Only a URL that ParseLoopbackUrl accepts is sent. A refused one is still recorded, but gets no
  // worker and no notification.
  if (!ParseLoopbackUrl(post.url, &host_name, &port, &path)) {
    host->posts_.push_back(post);
    return NPERR_INVALID_URL;
  }
  // The task refers to its record by index, since posts_ can grow before the answer arrives. The
  // worker has its own copy of the post and touches the host only through PostTask; everything
  // else happens on the page thread.
  size_t index = host->posts_.size();
  host->posts_.push_back(post);
  host->workers_.emplace_back([host, index, post, notify_data] {
    LoopbackPostResult result = PerformLoopbackPost(
        post.url, post.request_headers, post.request_body, kPostTimeoutMs);
    host->PostTask([host, index, result, notify_data] {
      host->FinishPost(index, result, notify_data);
    });
  });
  return NPERR_NO_ERROR;
}

NPError BrowserHost::GetValue(NPP /*instance*/, NPNVariable variable,
                              void* value) {
  using Shape = BrowserHostOptions::WindowShape;
  BrowserHost* host = g_host;
  if (!host)
    return NPERR_INVALID_PARAM;
  host->Count("getvalue");
  if (!value)
    return NPERR_INVALID_PARAM;
  if (variable == NPNVdocumentOrigin) {
    if (!host->options_.answer_document_origin)
      return NPERR_INVALID_PARAM;
    // The plugin owns this copy and gives it back through memfree, which takes it off
    // g_allocations.
    char* origin = CopyToBrowserMemory(OriginOf(host->options_.page_url));
    if (!origin)
      return NPERR_OUT_OF_MEMORY_ERROR;
    *static_cast<char**>(value) = origin;
    return NPERR_NO_ERROR;
  }
  // The window is handed out with an added reference, which the plugin has to release.
  if (variable == NPNVWindowNPObject) {
    if (host->options_.window_shape == Shape::kNoWindow)
      return NPERR_INVALID_PARAM;
    *static_cast<NPObject**>(value) = Retain(host->window_);
    return NPERR_NO_ERROR;
  }
  return NPERR_INVALID_PARAM;
}

NPIdentifier BrowserHost::GetStringIdentifier(const NPUTF8* name) {
  if (g_host)
    g_host->Count("getstringidentifier");
  if (!name)
    return nullptr;
  auto& ids = Identifiers();
  // Equal names yield the same pointer, so identifiers can be compared without reading their text.
  auto it = ids.find(name);
  if (it == ids.end())
    it = ids.emplace(name, std::make_unique<std::string>(name)).first;
  return it->second.get();
}

void BrowserHost::GetStringIdentifiers(const NPUTF8** names, int32_t count,
                                       NPIdentifier* identifiers) {
  if (g_host)
    g_host->Count("getstringidentifiers");
  for (int32_t i = 0; i < count; ++i) {
    auto& ids = Identifiers();
    const char* name = names[i];
    // A null name gets a null identifier in its own slot, which keeps the results lined up with
    // the names.
    if (!name) {
      identifiers[i] = nullptr;
      continue;
    }
    auto it = ids.find(name);
    if (it == ids.end())
      it = ids.emplace(name, std::make_unique<std::string>(name)).first;
    identifiers[i] = it->second.get();
  }
}

NPObject* BrowserHost::CreateObject(NPP npp, NPClass* np_class) {
  if (g_host)
    g_host->Count("createobject");
  if (!np_class)
    return nullptr;
  // Without an allocate function the object comes from malloc, which matches the std::free in
  // Release. Neither is tallied in g_allocations, which covers raw memory and strings only.
  NPObject* object = np_class->allocate
                         ? np_class->allocate(npp, np_class)
                         : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (!object)
    return nullptr;
  object->_class = np_class;
  object->referenceCount = 1;
  return object;
}

NPObject* BrowserHost::RetainObject(NPObject* object) {
  if (g_host)
    g_host->Count("retainobject");
  return Retain(object);
}

void BrowserHost::ReleaseObject(NPObject* object) {
  if (g_host)
    g_host->Count("releaseobject");
  Release(object);
}

NPObject* BrowserHost::Retain(NPObject* object) {
  if (object)
    ++object->referenceCount;
  return object;
}

void BrowserHost::Release(NPObject* object) {
  // Skipping a count of 0 keeps the unsigned decrement from wrapping round.
  if (!object || object->referenceCount == 0)
    return;
  if (--object->referenceCount > 0)
    return;
  // A class that allocates its own objects must also supply deallocate, since only it knows how
  // they were made; otherwise they would go to std::free.
  if (object->_class && object->_class->deallocate)
    object->_class->deallocate(object);
  else
    std::free(object);
}

bool BrowserHost::InvokeDefault(NPP /*npp*/, NPObject* object,
                                const NPVariant* args, uint32_t arg_count,
                                NPVariant* result) {
  if (g_host)
    g_host->Count("invokeDefault");
  if (!object || !object->_class || !object->_class->invokeDefault)
    return false;
  return object->_class->invokeDefault(object, args, arg_count, result);
}

bool BrowserHost::GetPropertyOf(NPP /*npp*/, NPObject* object,
                                NPIdentifier name, NPVariant* result) {
  if (g_host)
    g_host->Count("getproperty");
  if (!object || !object->_class || !object->_class->getProperty || !result)
    return false;
  // A getter that fails without writing leaves void, which the plugin can release without harm.
  VOID_TO_NPVARIANT(*result);
  return object->_class->getProperty(object, name, result);
}

void BrowserHost::ReleaseVariantValue(NPVariant* variant) {
  if (g_host)
    g_host->Count("releasevariantvalue");
  ReleaseVariant(variant);
}

void BrowserHost::ReleaseVariant(NPVariant* variant) {
  if (!variant)
    return;
  // Only strings and objects own anything. The characters must come from MemAlloc or
  // CopyToBrowserMemory, as they are freed and taken off the tally here.
  if (variant->type == NPVariantType_String) {
    if (variant->value.stringValue.UTF8Characters) {
      --g_allocations;
      std::free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    }
  } else if (variant->type == NPVariantType_Object) {
    Release(variant->value.objectValue);
  }
  // Resetting to void makes a second release of the same variant do nothing.
  VOID_TO_NPVARIANT(*variant);
}

}  // namespace platform
