/*
 * Implements the object that page script talks to, and carries messages and HTTP requests between
 * the page's browser and the helper's channel. The browser enters through static NPClass
 * functions, which check the name and pointers and forward to the instance; the instance then
 * finds its data through npp_. Messages from the channel come in through the delegate and go to a
 * page callback, or to a global page function by way of a javascript: URL, one evaluation at a
 * time with the rest queued. Requests from the helper become browser POSTs, tracked by their
 * response pointer until a stream end or a URL notification finishes them. Once invalidated_ is
 * set, script calls, deliveries and new requests are turned away.
 */
#include "vesk/vernostin/plugin/npapi/scriptinterface.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "vesk/base/logging.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/ostinprocmanager.h"
#include "vesk/vernostin/plugin/common/pluginutils.h"
#include "vesk/vernostin/plugin/npapi/plugin.h"

namespace ostin {

namespace {

// The order must match kPropertyNames: the identifiers are fetched in name order, and a position
// in that array is then used as one of these values. kPropertyCount sizes both arrays and has to
// stay last.
enum PropertyIndex {
  kOnMessage = 0,
  kOnError,
  kVersion,
  kOnMessageGlobal,
  kWsConnectInfo,
  kPropertyCount,
};

const NPUTF8* const kPropertyNames[kPropertyCount] = {
    "onmessage", "onerror", "version", "onmessageglobal", "wsconnectinfo"};

// Identifiers are shared by all script objects. The browser hands out the same identifier for the
// same name, so names are compared as plain pointers.
bool g_identifiers_ready = false;
NPIdentifier g_send_id = nullptr;
NPIdentifier g_wsconnectfailed_id = nullptr;
NPIdentifier g_property_ids[kPropertyCount] = {};

// While null, the real PluginUtils and OstinProcManager are used. Only the pointer is kept, so the
// table must outlive its use.
const ScriptInterface::OstinControl* g_ostin_control = nullptr;

const char kGetPrefix[] =
    "ScriptInterface::PopulateNPVariantWithPropertyForIdentifier: ";
const char kSetPrefix[] = "ScriptInterface::SetPropertyForIdentifierFromNPVariant: ";

int PropertyIndexOf(NPIdentifier name) {
  // Before the identifiers are fetched the table holds nulls, and a null name would match its
  // first entry.
  if (!name)
    return -1;
  for (int i = 0; i < kPropertyCount; ++i) {
    if (g_property_ids[i] == name)
      return i;
  }
  return -1;
}

bool IsMethod(NPIdentifier name) {
  return name && (name == g_send_id || name == g_wsconnectfailed_id);
}

std::string VariantText(const NPVariant& v) {
  // The length decides, not a terminator: an NPString need not end in NUL.
  const NPString& s = v.value.stringValue;
  return s.UTF8Characters ? std::string(s.UTF8Characters, s.UTF8Length)
                          : std::string();
}

// A whole decimal integer (optional sign) in int range.
bool ParseDecimalPort(const std::string& text, int* port) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a minus sign but no plus, so the plus is skipped by hand. "+80" gives 80,
  // while a lone "+" is refused by the check below.
  if (begin != end && *begin == '+')
    ++begin;
  if (begin == end)
    return false;
  auto [ptr, ec] = std::from_chars(begin, end, *port, 10);
  // The whole text must be used up: "80x" stops at the x and fails, and a number beyond int fails
  // through the error code. The range is that of int, not that of a port.
  return ec == std::errc() && ptr == end;
}

}  // namespace

void ScriptInterface::SetOstinControlForTesting(const OstinControl* control) {
  g_ostin_control = control;
}

NPClass* ScriptInterface::GetClass() {
  // One table serves every object. The entries are matched by position, so they must keep the
  // field order of NPClass.
  static NPClass np_class = {
      NP_CLASS_STRUCT_VERSION_CTOR,
      &ScriptInterface::Allocate,
      &ScriptInterface::Deallocate,
      &ScriptInterface::InvalidateObject,
      &ScriptInterface::HasMethod,
      &ScriptInterface::Invoke,
      &ScriptInterface::InvokeDefault,
      &ScriptInterface::HasProperty,
      &ScriptInterface::GetProperty,
      &ScriptInterface::SetProperty,
      nullptr,  // removeProperty
      nullptr,  // enumerate
      nullptr,  // construct
  };
  return &np_class;
}

void ScriptInterface::InitializeIdentifiers() {
  LOG(LS_VERBOSE) << "ScriptInterface::InitializeIdentifiers: ";
  // Called for each new object, but the work is done once. Without a browser table the flag stays
  // false, so a later call tries again.
  if (g_identifiers_ready)
    return;
  const NPNetscapeFuncs* browser = BrowserFunctions();
  if (!browser)
    return;
  g_send_id = browser->getstringidentifier("send");
  g_wsconnectfailed_id = browser->getstringidentifier("wsconnectfailed");
  browser->getstringidentifiers(const_cast<const NPUTF8**>(kPropertyNames),
                                kPropertyCount, g_property_ids);
  g_identifiers_ready = true;
}

std::string ScriptInterface::EscapeForJavascriptUrl(
    const std::string& message) {
  // The text lands inside a single-quoted string in a javascript: URL and is decoded twice: first
  // the URL's percent escapes, then the string's backslashes. So it's 5% becomes it\'s 5%25, and
  // the page function receives the original text.
  std::string out;
  out.reserve(message.size() + message.size() / 8 + 8);
  for (size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '%':
        out += "%25";
        break;
      // Raw line ends end the script line, and with it the string.
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\xE2':
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) are line ends to the
        // script language although JSON carries them raw.
        if (i + 2 < message.size() && message[i + 1] == '\x80' &&
            (message[i + 2] == '\xA8' || message[i + 2] == '\xA9')) {
          out += message[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          // Together with the loop's own step this passes all three bytes of the character.
          i += 2;
          break;
        }
        // Another character with the same first byte, such as the euro sign (E2 82 AC), is copied
        // unchanged, as is a sequence cut short by the end of the message.
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

ScriptInterface::ScriptInterface(NPP npp) : npp_(npp), delegate_(this) {
  // Both fields belong to the NPObject base. Set here they hold from construction on, with one
  // reference for whoever created the object.
  _class = GetClass();
  referenceCount = 1;
}

ScriptInterface::~ScriptInterface() = default;

// Both callers in this class ignore the result, so a failed start shows in the log and not to the
// page.
bool ScriptInterface::StartOstin() {
  int error = 0;
  bool ok = g_ostin_control ? g_ostin_control->start_ostin(&error)
                            : PluginUtils::StartOstin(&error);
  if (!ok)
    LOG(LS_ERROR) << "Unable to start ostin. Error: " << error;
  return ok;
}

// NPClass members.

NPObject* ScriptInterface::Allocate(NPP npp, NPClass* /*np_class*/) {
  LOG(LS_VERBOSE) << "pluginAllocate: ";
  // The identifiers must be known before the browser can ask this object about a method or
  // property.
  InitializeIdentifiers();
  return new (std::nothrow) ScriptInterface(npp);
}

void ScriptInterface::Deallocate(NPObject* object) {
  LOG(LS_VERBOSE) << "pluginDeallocate: ";
  // The cast back to the full type makes delete run this class's destructor, which frees the queue
  // and the other members.
  delete static_cast<ScriptInterface*>(object);
}

// Nothing happens here because NPP_Destroy calls Invalidate() itself before it gives up the
// instance data.
void ScriptInterface::InvalidateObject(NPObject* /*object*/) {}

bool ScriptInterface::HasMethod(NPObject* /*object*/, NPIdentifier name) {
  return IsMethod(name);
}

bool ScriptInterface::Invoke(NPObject* object, NPIdentifier name,
                             const NPVariant* args, uint32_t arg_count,
                             NPVariant* result) {
  if (!object || !IsMethod(name) || !result)
    return false;
  return static_cast<ScriptInterface*>(object)->InvokeMethod(name, args,
                                                             arg_count, result);
}

bool ScriptInterface::InvokeDefault(NPObject* /*object*/,
                                    const NPVariant* /*args*/,
                                    uint32_t /*arg_count*/,
                                    NPVariant* result) {
  // The object cannot be called as a function. The result is still set, so a caller that looks at
  // it finds void and not leftover memory.
  if (result)
    VOID_TO_NPVARIANT(*result);
  return false;
}

bool ScriptInterface::HasProperty(NPObject* /*object*/, NPIdentifier name) {
  return PropertyIndexOf(name) >= 0;
}

bool ScriptInterface::GetProperty(NPObject* object, NPIdentifier name,
                                  NPVariant* result) {
  if (!object || PropertyIndexOf(name) < 0 || !result)
    return false;
  return static_cast<ScriptInterface*>(object)
      ->PopulateNPVariantWithPropertyForIdentifier(name, result);
}

bool ScriptInterface::SetProperty(NPObject* object, NPIdentifier name,
                                  const NPVariant* value) {
  if (!object || PropertyIndexOf(name) < 0 || !value)
    return false;
  return static_cast<ScriptInterface*>(object)
      ->SetPropertyForIdentifierFromNPVariant(name, value);
}

// Script calls.

bool ScriptInterface::InvokeMethod(NPIdentifier name, const NPVariant* args,
                                   uint32_t arg_count, NPVariant* result) {
  LOG(LS_VERBOSE) << "ScriptInterface::InvokeMethod: ";
  // Checked before npp_ is used: page script can hold on to this object after its instance has
  // been destroyed.
  if (invalidated_)
    return false;
  // NPP_New stores the instance data after the channel has been made, so a call that arrives
  // before that fails here.
  PluginInstanceData* data = InstanceData(npp_);
  if (!data || !data->channel)
    return false;
  if (arg_count > 0 && !args)
    return false;
  if (name == g_send_id)
    return Send(data, args, arg_count, result);
  // Invoke lets two names through, so what is not send must be wsconnectfailed. A third method
  // would need a branch of its own here.
  return WsConnectFailed(args, arg_count, result);
}

bool ScriptInterface::Send(PluginInstanceData* data, const NPVariant* args,
                           uint32_t arg_count, NPVariant* result) {
  // Arguments after the first are ignored.
  if (arg_count < 1 || args[0].type != NPVariantType_String)
    return false;
  bool sent = data->channel->Send(VariantText(args[0]));
  // A message the channel refuses gives -1 as the result and also false as the return value, which
  // tells the browser that the call itself failed.
  INT32_TO_NPVARIANT(sent ? 0 : -1, *result);
  return sent;
}

// The page reports that it could not connect to the helper's WebSocket on a given port. The port
// may arrive as an integer, a double or a string, since script numbers and text reach a plugin in
// these forms.
bool ScriptInterface::WsConnectFailed(const NPVariant* args,
                                      uint32_t arg_count, NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  if (arg_count != 1) {
    LOG(LS_ERROR) << "arg count for wsconnectfailed is wrong: " << arg_count;
    return false;
  }
  int port = 0;
  const NPVariant& arg = args[0];
  switch (arg.type) {
    case NPVariantType_Int32:
      port = arg.value.intValue;
      break;
    case NPVariantType_Double: {
      // The fraction is dropped toward zero, so 8080.9 is taken as 8080. NaN and the infinities
      // are refused by the finiteness test.
      double d = std::trunc(arg.value.doubleValue);
      // Out of range, the truncation would be undefined.
      if (!std::isfinite(d) || d < std::numeric_limits<int>::min() ||
          d > std::numeric_limits<int>::max()) {
        LOG(LS_ERROR) << "Unable to read port number from unknown argument.";
        return false;
      }
      port = static_cast<int>(d);
      break;
    }
    case NPVariantType_String:
      if (!ParseDecimalPort(VariantText(arg), &port)) {
        LOG(LS_ERROR) << "Unable to read port number from string argument.";
        return false;
      }
      break;
    default:
      LOG(LS_ERROR) << "Unable to read port number from unknown argument.";
      return false;
  }

  LOG(LS_WARNING) << "JS WebSocket connect failure on port: " << port;
  int current_port = 0;
  std::string cookie;
  // The helper is killed when the port file still names the port that failed. A file naming
  // another port, or no readable file, means the report does not concern the current port, and
  // nothing is killed.
  if (ClientChannel::ReadPortFileOfKind(ClientChannel::kWebSocketPortFile,
                                        &current_port, &cookie) &&
      current_port == port) {
    LOG(LS_WARNING) << "WebSocket connect failure matches current port "
                       "number; killing ostin.";
    if (g_ostin_control)
      g_ostin_control->kill_all(true, false);
    else
      OstinProcManager::KillAll(true, false);
  }
  // Remembered so that WsConnectInfo stops offering this port. After a failure on 5000 the page
  // gets an empty string while the file says 5000, and connect info again once it names, say,
  // 5001.
  failed_ws_port_ = port;
  // Comes after the kill, so that the new helper is not the one being ended. The call counts as
  // handled whether or not the start succeeds.
  StartOstin();
  return true;
}

// Gives "port:cookie", for example "5000:abc", or an empty string when there is nothing to offer
// yet. An unreadable port file also starts the helper, so the page has to ask again later; a port
// that already failed does not, because WsConnectFailed has made that attempt.
std::string ScriptInterface::WsConnectInfo() {
  int port = 0;
  std::string cookie;
  std::string value;
  if (ClientChannel::ReadPortFileOfKind(ClientChannel::kWebSocketPortFile,
                                        &port, &cookie)) {
    if (port != failed_ws_port_)
      value = std::to_string(port) + ":" + cookie;
  } else {
    LOG(LS_INFO) << "Requested websocket connect info, starting ostin...";
    StartOstin();
  }
  // The cookie admits anyone to the helper: the log gets the port only.
  if (value.empty())
    LOG(LS_INFO) << "WebSocket connect info: ";
  else
    LOG(LS_INFO) << "WebSocket connect info: " << port;
  return value;
}

// The browser frees a returned string with its own allocator, so the text must be copied into
// memory from memalloc. On failure the result is left as it was, which is void when called from
// the property getter.
bool ScriptInterface::StringResult(const std::string& text,
                                   NPVariant* result) {
  const NPNetscapeFuncs* browser = BrowserFunctions();
  // The length field has 32 bits, and the terminator's extra byte must fit the allocation size as
  // well.
  if (text.size() >= std::numeric_limits<uint32_t>::max())
    return false;
  auto* chars = static_cast<char*>(
      browser->memalloc(static_cast<uint32_t>(text.size() + 1)));
  if (!chars)
    return false;
  std::memcpy(chars, text.data(), text.size());
  // The terminator is not counted in the length reported below.
  chars[text.size()] = '\0';
  STRINGN_TO_NPVARIANT(chars, static_cast<uint32_t>(text.size()), *result);
  return true;
}

bool ScriptInterface::PopulateNPVariantWithPropertyForIdentifier(
    NPIdentifier name, NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  if (invalidated_)
    return false;
  PluginInstanceData* data = InstanceData(npp_);
  // Reading needs a channel even for properties that do not use it, whereas the setter is content
  // with the instance data.
  if (!data || !data->channel)
    return false;
  const NPNetscapeFuncs* browser = BrowserFunctions();
  switch (PropertyIndexOf(name)) {
    case kOnMessage:
    case kOnError: {
      bool on_message = PropertyIndexOf(name) == kOnMessage;
      LOG(LS_VERBOSE) << kGetPrefix
                      << (on_message ? "Getting OnMessage callback property"
                                     : "Getting OnError callback property");
      // The caller releases the variant it receives, so the stored callback is retained once more
      // for it. Without that, each read would use up the reference held by the instance data. An
      // unset callback reads as null.
      NPObject* callback = on_message ? data->onmessage : data->onerror;
      if (callback)
        OBJECT_TO_NPVARIANT(browser->retainobject(callback), *result);
      else
        NULL_TO_NPVARIANT(*result);
      return true;
    }
    case kOnMessageGlobal:
      LOG(LS_VERBOSE) << kGetPrefix << "Getting OnMessageGlobal string property";
      return StringResult(data->onmessageglobal, result);
    case kVersion: {
      LOG(LS_VERBOSE) << kGetPrefix << "Getting version property";
      std::string version;
      ClientChannel::GetVersion(&version);
      return StringResult(version, result);
    }
    case kWsConnectInfo:
      LOG(LS_VERBOSE) << kGetPrefix
                      << "Getting WebSocket connect info property";
      // Reading this property can have a side effect: WsConnectInfo may start the helper.
      return StringResult(WsConnectInfo(), result);
    default:
      return false;
  }
}

bool ScriptInterface::SetPropertyForIdentifierFromNPVariant(
    NPIdentifier name, const NPVariant* value) {
  if (invalidated_)
    return false;
  PluginInstanceData* data = InstanceData(npp_);
  if (!data)
    return false;
  // A variant can have object type and still carry a null pointer; that does not count as an
  // object here.
  bool is_object =
      value->type == NPVariantType_Object && value->value.objectValue;
  switch (PropertyIndexOf(name)) {
    case kOnMessage:
      if (is_object) {
        LOG(LS_VERBOSE) << kSetPrefix << "Setting OnMessage callback";
        // Stored before the channel starts, so that a message arriving at once has somewhere to
        // go.
        StoreCallback(&data->onmessage, value->value.objectValue);
        StartClientChannel(data);
        return true;
      }
      if (value->type == NPVariantType_Null) {
        LOG(LS_VERBOSE) << kSetPrefix << "Clearing OnMessage callback";
        // Clearing the callback does not stop the channel. Messages that then find no other target
        // are logged as errors and dropped.
        StoreCallback(&data->onmessage, nullptr);
        return true;
      }
      LOG(LS_ERROR) << kSetPrefix
                    << "Passed a non-object for OnMessage callback. Type is: "
                    << value->type;
      return false;
    case kOnError:
      // Unlike onmessage, null is not accepted here: a stored callback stays until another object
      // replaces it or the instance data is destroyed.
      if (is_object) {
        LOG(LS_VERBOSE) << kSetPrefix << "Setting OnError callback";
        StoreCallback(&data->onerror, value->value.objectValue);
        return true;
      }
      LOG(LS_ERROR) << kSetPrefix
                    << "Passed a non-object for on_error callback";
      return false;
    case kOnMessageGlobal:
      if (value->type == NPVariantType_String) {
        LOG(LS_VERBOSE) << kSetPrefix
                        << "Setting OnMessageGlobal string, further messages "
                           "will be delivered via geturl.";
        data->onmessageglobal = VariantText(*value);
        StartClientChannel(data);
        return true;
      }
      if (value->type == NPVariantType_Null) {
        LOG(LS_VERBOSE) << kSetPrefix << "Clearing OnMessageGlobal string";
        // New messages go to onmessage from now on. Those already queued are delivered there too,
        // when the pending evaluation is notified.
        data->onmessageglobal.clear();
        return true;
      }
      LOG(LS_ERROR) << kSetPrefix
                    << "Passed a non-string/non-null for OnMessageGlobal. "
                       "Type is: "
                    << value->type;
      return false;
    default:
      // version and wsconnectinfo are read-only.
      return false;
  }
}

// Delivery to the page.

void ScriptInterface::Delegate::OnMessage(const std::string& message) {
  owner_->OnMessage(message);
}

bool ScriptInterface::Delegate::HandleHttpRequest(
    const HttpRequestInfo& request, HttpResponseInfo* response) {
  return owner_->HandleHttpRequest(request, response);
}

void ScriptInterface::OnMessage(const std::string& message) {
  if (invalidated_)
    return;
  PluginInstanceData* data = InstanceData(npp_);
  if (!data)
    return;
  // The global function takes precedence when the page has set both targets.
  if (!data->onmessageglobal.empty()) {
    if (!js_call_pending_) {
      DeliverToGlobal(data->onmessageglobal, message);
      return;
    }
    LOG(LS_VERBOSE) << "Queueing message to send";
    // Waits for OnURLNotify. Starting one evaluation at a time keeps the messages in order.
    outgoing_.push_back(message);
    size_t n = outgoing_.size();
    // Warns at each multiple of the step, so a growing backlog does not add a warning for every
    // message.
    if (n >= kQueueWarningStep && n % kQueueWarningStep == 0) {
      LOG(LS_WARNING) << "We're " << n
                      << "messages behind with JS; the browser may be hung.";
    }
    return;
  }
  if (data->onmessage) {
    DeliverToCallback(data->onmessage, message);
    return;
  }
  LOG(LS_ERROR) << "Can't send message - onmessage callback not set";
}

void ScriptInterface::DeliverToCallback(NPObject* callback,
                                        const std::string& message) {
  const NPNetscapeFuncs* browser = BrowserFunctions();
  // Too long for the 32-bit length of a script string, so the message is dropped.
  if (message.size() >= std::numeric_limits<uint32_t>::max())
    return;
  // The page may replace its callback from inside it.
  browser->retainobject(callback);
  NPVariant arg;
  // The argument points into the message itself and is not a copy. It must not be released like a
  // browser string, and the message has to live until the call returns.
  STRINGN_TO_NPVARIANT(message.data(), static_cast<uint32_t>(message.size()),
                       arg);
  NPVariant result;
  VOID_TO_NPVARIANT(result);
  if (browser->invokeDefault(npp_, callback, &arg, 1, &result))
    browser->releasevariantvalue(&result);
  browser->releaseobject(callback);
}

void ScriptInterface::DeliverToGlobal(const std::string& name,
                                      const std::string& message) {
  // With the name onMsg and the message it's, the URL is javascript:onMsg('it\'s');
  std::string url =
      "javascript:" + name + "('" + EscapeForJavascriptUrl(message) + "');";
  // Set before the call, because the browser may notify from inside it. Set afterwards, the flag
  // would stay on with no notification left to clear it, and the queue would stall.
  js_call_pending_ = true;
  // The last argument, the notify data, is null. OnURLNotify tells an evaluation from a POST by
  // this, since a POST passes its response object.
  NPError err =
      BrowserFunctions()->geturlnotify(npp_, url.c_str(), nullptr, nullptr);
  if (err != NPERR_NO_ERROR) {
    // No notification will come for it: the message is lost, the next
    // ones must not wait for it.
    LOG(LS_ERROR) << "GetURLNotify failed (err = " << err
                  << "); message dropped.";
    js_call_pending_ = false;
  }
}

void ScriptInterface::OnURLNotify(const char* url, NPReason reason,
                                  void* notify_data) {
  if (notify_data) {
    // A POST's notification. When no stream ended it (the request failed
    // before one began), the helper still gets its answer.
    auto* response = static_cast<HttpResponseInfo*>(notify_data);
    // Usually NPP_DestroyStream has already finished the request by now. The lookup compares the
    // pointer without following it, so a response that was answered earlier is not touched.
    if (!invalidated_ && IsPendingPost(response)) {
      LOG(LS_WARNING) << "Relayed request ended without a response, reason="
                      << reason;
      response->error = HttpResponseInfo::kStreamFailed;
      response->url = url;
      FinishPost(response);
    }
    return;
  }
  // An evaluation's URL contains the message text, so it is redacted before it is logged. The
  // unexpected notification is otherwise handled like any other.
  if (!js_call_pending_) {
    LOG(LS_WARNING) << "Received unexpected OnUrlNotify. Url is: "
                    << RedactMessage(url ? url : "");
  }
  // Must be cleared before the loop: while it is set, OnMessage would put the message at the back
  // of the queue instead of delivering it.
  js_call_pending_ = false;
  // Delivering a queued message normally starts the next evaluation; when it
  // does not (delivery moved to onmessage, or the browser refused), go on
  // with the next one so that nothing stays behind.
  while (!invalidated_ && !js_call_pending_ && !outgoing_.empty()) {
    // Taken out of the queue before delivery, because OnMessage can run page code and may change
    // the queue.
    std::string next = std::move(outgoing_.front());
    outgoing_.pop_front();
    OnMessage(next);
  }
}

// HTTP requests for the helper.

bool ScriptInterface::HandleHttpRequest(const HttpRequestInfo& request,
                                        HttpResponseInfo* response) {
  if (invalidated_ || !response)
    return false;
  std::string url = request.proto + "://" + request.host + ":" +
                    std::to_string(request.port) + request.path;
  if (request.verb != "POST") {
    LOG(LS_ERROR) << "HTTP verb currently not supported: " << request.verb;
    return false;
  }
  // The browser takes headers and body as one buffer, so the header text must end with the blank
  // line that separates the two.
  std::string data = request.headers + request.body;
  if (data.size() >= std::numeric_limits<uint32_t>::max())
    return false;
  // Recorded first: a browser may finish the stream before it returns.
  pending_posts_.insert(response);
  // The response pointer doubles as the notify data. The browser hands it back with the stream and
  // with the URL notification, and that is how the answer finds its request.
  NPError err = BrowserFunctions()->posturlnotify(
      npp_, url.c_str(), nullptr, static_cast<uint32_t>(data.size()),
      data.data(), false, response);
  if (err != NPERR_NO_ERROR) {
    LOG(LS_ERROR) << "PostURLNotify failed (err = " << err << ")";
    // Taken out again so that a late notification for the refused request finds nothing to finish.
    pending_posts_.erase(response);
    return false;
  }
  return true;
}

bool ScriptInterface::IsPendingPost(const HttpResponseInfo* response) const {
  // Compares the address without reading through it, so callers can ask this before they trust a
  // stream's notify data.
  return pending_posts_.count(response) != 0;
}

void ScriptInterface::FinishPost(HttpResponseInfo* response) {
  // Removing the entry claims the request. Whichever comes first, the end of the stream or the URL
  // notification, sends the answer, and the other stops here, so one request is not answered
  // twice.
  if (pending_posts_.erase(response) == 0)
    return;
  PluginInstanceData* data = InstanceData(npp_);
  if (invalidated_ || !data || !data->channel)
    return;
  data->channel->SendHttpResponse(response);
}

}  // namespace ostin
