#include "vesk/vernostin/plugin/npapi/plugin.h"

#include <cstring>
#include <new>

#include "platform/threads.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/plugin/common/clientchannel.h"
#include "vesk/vernostin/plugin/npapi/scriptinterface.h"

namespace ostin {

namespace {

const NPNetscapeFuncs* g_browser = nullptr;
ClientChannelFactory g_channel_factory = nullptr;
PriorityRaiser g_priority_raiser = nullptr;

// A user agent with this word gets the browser's priority raised.
const char kRaisePriorityAgent[] = "Halvex";

// A relayed response larger than this is cut off rather than appended
// without bound: the link to the helper could not carry it anyway (escaped
// as JSON text in the "httpresponse" message, a larger body can pass the
// link's 16 MiB message limit, and the helper ends a connection that sends
// more).
constexpr size_t kMaxResponseBody = 8 * 1024 * 1024;

// Priorities are per thread here; the page thread is the one that runs the
// plugin and its channel, so it stands for the browser process. Refusal (no
// privilege to raise it) is ignored, as a refused priority class would be.
void RaiseBrowserPriority() {
  platform::SetThreadPriority(platform::CurrentThreadId(),
                              platform::ThreadPriority::kAboveNormal);
}

ScriptInterface* ScriptOf(PluginInstanceData* data) {
  return data && data->script_object
             ? static_cast<ScriptInterface*>(data->script_object)
             : nullptr;
}

// From interface version 17 on, streams carry the response's header block.
bool BrowserGivesHeaders() {
  uint16_t version = g_browser->version;
  return (version >> 8) > 0 || (version & 0xFF) >= NPVERS_HAS_RESPONSE_HEADERS;
}

// Reads |object|.|name| into |result|; false (|result| void) on failure.
bool ReadProperty(NPP instance, NPObject* object, const char* name,
                  NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  NPIdentifier id = g_browser->getstringidentifier(name);
  return id && g_browser->getproperty(instance, object, id, result);
}

std::string LocationHref(NPP instance) {
  NPObject* window = nullptr;
  NPError err = g_browser->getvalue(instance, NPNVWindowNPObject, &window);
  if (err != NPERR_NO_ERROR || !window) {
    LOG(LS_ERROR) << "getvalue failed (err = " << err << ")";
    return "";
  }
  std::string url;
  NPVariant location;
  if (!ReadProperty(instance, window, "location", &location)) {
    LOG(LS_ERROR) << "getproperty failed (location)";
  } else if (location.type != NPVariantType_Object ||
             !location.value.objectValue) {
    LOG(LS_ERROR) << "location property has wrong type: " << location.type;
  } else {
    NPVariant href;
    if (!ReadProperty(instance, location.value.objectValue, "href", &href)) {
      LOG(LS_ERROR) << "getproperty failed (href)";
    } else if (href.type != NPVariantType_String) {
      LOG(LS_ERROR) << "href property has wrong type: " << href.type;
    } else if (href.value.stringValue.UTF8Characters) {
      url.assign(href.value.stringValue.UTF8Characters,
                 href.value.stringValue.UTF8Length);
    }
    g_browser->releasevariantvalue(&href);
  }
  g_browser->releasevariantvalue(&location);
  // The window object came with a reference of ours.
  g_browser->releaseobject(window);
  return url;
}

// Plugin functions.

NPError NPP_New(NPMIMEType /*plugin_type*/, NPP instance, uint16_t /*mode*/,
                int16_t /*argc*/, char* /*argn*/[], char* /*argv*/[],
                NPSavedData* /*saved*/) {
  LOG(LS_VERBOSE) << "NPP_New: ";
  if (!g_browser || !instance)
    return NPERR_INVALID_PARAM;
  PluginInstanceData* data = new (std::nothrow) PluginInstanceData();
  if (!data)
    return NPERR_OUT_OF_MEMORY_ERROR;

  data->script_object =
      g_browser->createobject(instance, ScriptInterface::GetClass());
  if (!data->script_object) {
    DestroyInstanceData(data);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }

  std::string url = GetURL(instance);
  ClientChannelFactory factory =
      g_channel_factory ? g_channel_factory : &ClientChannel::Create;
  data->channel = factory(ScriptOf(data)->delegate(), url);
  if (!data->channel) {
    DestroyInstanceData(data);
    return NPERR_INVALID_URL;
  }

  instance->pdata = data;

  const char* agent = g_browser->uagent(instance);
  if (agent && std::strstr(agent, kRaisePriorityAgent))
    (g_priority_raiser ? g_priority_raiser : &RaiseBrowserPriority)();
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** /*save*/) {
  LOG(LS_VERBOSE) << "NPP_Destroy: ";
  PluginInstanceData* data = InstanceData(instance);
  if (data) {
    if (ScriptInterface* script = ScriptOf(data))
      script->Invalidate();
    instance->pdata = nullptr;
    DestroyInstanceData(data);
  }
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP /*instance*/, NPWindow* /*window*/) {
  LOG(LS_VERBOSE) << "NPP_SetWindow: ";
  return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP /*instance*/, NPMIMEType /*type*/,
                      NPStream* /*stream*/, NPBool /*seekable*/,
                      uint16_t* /*stype*/) {
  return NPERR_NO_ERROR;
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  LOG(LS_VERBOSE) << "NPP_DestroyStream: ";
  ScriptInterface* script = ScriptOf(InstanceData(instance));
  if (!script || !stream || !stream->notifyData)
    return NPERR_NO_ERROR;
  auto* response = static_cast<HttpResponseInfo*>(stream->notifyData);
  // Only a POST of ours that is still open; anything else is not ours to
  // touch: the notify data of another stream, or of a request already
  // answered, would be written through as a live request's.
  if (!script->IsPendingPost(response))
    return NPERR_NO_ERROR;
  if (BrowserGivesHeaders())
    response->headers = stream->headers;
  else
    LOG(LS_INFO) << "NP version does not support response headers.";
  response->lastmodified = stream->lastmodified;
  response->url = stream->url;
  response->error = reason == NPRES_DONE ? HttpResponseInfo::kOk
                                         : HttpResponseInfo::kStreamFailed;
  script->FinishPost(response);
  return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP /*instance*/, NPStream* /*stream*/,
                      const char* /*fname*/) {}

int32_t NPP_WriteReady(NPP /*instance*/, NPStream* /*stream*/) {
  return 8192;
}

int32_t NPP_Write(NPP instance, NPStream* stream, int32_t /*offset*/,
                  int32_t len, void* buffer) {
  if (!stream || !stream->notifyData)
    return 0;
  ScriptInterface* script = ScriptOf(InstanceData(instance));
  auto* response = static_cast<HttpResponseInfo*>(stream->notifyData);
  if (!script || !script->IsPendingPost(response) || len < 0 ||
      (len > 0 && !buffer))
    return 0;
  if (response->body.Length() + static_cast<size_t>(len) > kMaxResponseBody) {
    LOG(LS_ERROR) << "Relayed response exceeds " << kMaxResponseBody
                  << " bytes; stream aborted.";
    return -1;
  }
  response->body.WriteBytes(static_cast<const char*>(buffer),
                            static_cast<size_t>(len));
  return len;
}

void NPP_Print(NPP /*instance*/, NPPrint* /*print*/) {}

int16_t NPP_HandleEvent(NPP /*instance*/, void* /*event*/) { return 0; }

void NPP_URLNotify(NPP instance, const char* url, NPReason reason,
                   void* notify_data) {
  LOG(LS_VERBOSE) << "geturl processing complete.";
  if (ScriptInterface* script = ScriptOf(InstanceData(instance)))
    script->OnURLNotify(url, reason, notify_data);
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  LOG(LS_VERBOSE) << "NPP_GetValue: " << static_cast<int>(variable);
  PluginInstanceData* data = InstanceData(instance);
  if (variable != NPPVpluginScriptableNPObject || !data ||
      !data->script_object || !value)
    return NPERR_INVALID_PARAM;
  *static_cast<NPObject**>(value) =
      g_browser->retainobject(data->script_object);
  return NPERR_NO_ERROR;
}

NPError NPP_SetValue(NPP /*instance*/, NPNVariable /*variable*/,
                     void* /*value*/) {
  return NPERR_NO_ERROR;
}

}  // namespace

const NPNetscapeFuncs* BrowserFunctions() { return g_browser; }

PluginInstanceData* InstanceData(NPP npp) {
  return npp ? static_cast<PluginInstanceData*>(npp->pdata) : nullptr;
}

void StoreCallback(NPObject** slot, NPObject* object) {
  if (object)
    g_browser->retainobject(object);
  NPObject* old = *slot;
  *slot = object;
  if (old)
    g_browser->releaseobject(old);
}

void StartClientChannel(PluginInstanceData* data) {
  if (!data || !data->channel || data->channel->IsRunning())
    return;
  LOG(LS_INFO) << "Starting client channel.";
  if (!data->channel->Start())
    LOG(LS_ERROR) << "Failed to start client channel.";
}

std::string GetURL(NPP instance) {
  LOG(LS_VERBOSE) << "GetURL: Geting document origin.";
  char* origin = nullptr;
  if (g_browser->getvalue(instance, NPNVdocumentOrigin, &origin) ==
          NPERR_NO_ERROR &&
      origin) {
    std::string url(origin);
    g_browser->memfree(origin);
    return url;
  }
  return LocationHref(instance);
}

void DestroyInstanceData(PluginInstanceData* data) {
  if (!data)
    return;
  StoreCallback(&data->onmessage, nullptr);
  StoreCallback(&data->onerror, nullptr);
  // The channel goes before the script object: it holds the object as its
  // delegate, and the last reference may free the object.
  if (data->channel) {
    if (data->channel->IsRunning())
      data->channel->Stop();
    delete data->channel;
    data->channel = nullptr;
  }
  if (data->script_object) {
    g_browser->releaseobject(data->script_object);
    data->script_object = nullptr;
  }
  delete data;
}

void SetClientChannelFactoryForTesting(ClientChannelFactory factory) {
  g_channel_factory = factory;
}

void SetPriorityRaiserForTesting(PriorityRaiser raiser) {
  g_priority_raiser = raiser;
}

}  // namespace ostin

extern "C" {

NPError NP_Initialize(NPNetscapeFuncs* browser_functions) {
  LOG(LS_VERBOSE) << "NP_Initialize: ";
  if (!browser_functions)
    return NPERR_INVALID_PARAM;
  ostin::g_browser = browser_functions;
  return NPERR_NO_ERROR;
}

NPError NP_GetEntryPoints(NPPluginFuncs* plugin_functions) {
  LOG(LS_VERBOSE) << "NP_GetEntryPoints: ";
  if (!plugin_functions)
    return NPERR_INVALID_PARAM;
  plugin_functions->size = kNPPluginFuncsSize;
  plugin_functions->version = kNPPluginFuncsVersion;
  plugin_functions->newp = &ostin::NPP_New;
  plugin_functions->destroy = &ostin::NPP_Destroy;
  plugin_functions->setwindow = &ostin::NPP_SetWindow;
  plugin_functions->newstream = &ostin::NPP_NewStream;
  plugin_functions->destroystream = &ostin::NPP_DestroyStream;
  plugin_functions->asfile = &ostin::NPP_StreamAsFile;
  plugin_functions->writeready = &ostin::NPP_WriteReady;
  plugin_functions->write = &ostin::NPP_Write;
  plugin_functions->print = &ostin::NPP_Print;
  plugin_functions->event = &ostin::NPP_HandleEvent;
  plugin_functions->urlnotify = &ostin::NPP_URLNotify;
  plugin_functions->getvalue = &ostin::NPP_GetValue;
  plugin_functions->setvalue = &ostin::NPP_SetValue;
  return NPERR_NO_ERROR;
}

NPError NP_Shutdown() {
  LOG(LS_VERBOSE) << "NP_Shutdown: ";
  return NPERR_NO_ERROR;
}

}  // extern "C"
