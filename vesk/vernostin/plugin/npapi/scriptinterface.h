// The scriptable object the page sees as the plugin element: it holds the
// page's callbacks, hands the helper's messages to the page, passes the
// page's messages to the channel, makes the HTTP POSTs the helper asks for
// through the browser and tells the page how to reach the helper's WebSocket
// server. It is also the channel's delegate.
#ifndef VESK_VERNOSTIN_PLUGIN_NPAPI_SCRIPTINTERFACE_H_
#define VESK_VERNOSTIN_PLUGIN_NPAPI_SCRIPTINTERFACE_H_

#include <cstddef>
#include <list>
#include <set>
#include <string>

#include "platform/browserplugin.h"
#include "vesk/vernostin/plugin/common/clientchannel.h"

namespace ostin {

struct PluginInstanceData;

class ScriptInterface : public NPObject {
 public:
  // Queue lengths at every multiple of this are reported as a hung page.
  static constexpr size_t kQueueWarningStep = 10;

  // What the script object does to helper processes. Tests put stand-ins
  // here so that no real helper is ended or started; null restores
  // OstinProcManager::KillAll and PluginUtils::StartOstin.
  struct OstinControl {
    int (*kill_all)(bool skip_self, bool immediate);
    bool (*start_ostin)(int* error);
  };
  static void SetOstinControlForTesting(const OstinControl* control);

  // The class the instance creates its object with (NPN_CreateObject).
  static NPClass* GetClass();
  // Looks the method and property names up once per process.
  static void InitializeIdentifiers();

  // What a message becomes inside the single-quoted string of a
  // "javascript:" URL: \ and ' escaped with a backslash, U+2028 and U+2029 as
  // \u2028 and \u2029 (raw they end a script line), % as %25 (the browser
  // percent-decodes the URL before it runs it).
  static std::string EscapeForJavascriptUrl(const std::string& message);

  explicit ScriptInterface(NPP npp);
  ~ScriptInterface();

  ScriptInterface(const ScriptInterface&) = delete;
  ScriptInterface& operator=(const ScriptInterface&) = delete;

  // The channel's view of this object.
  ClientChannelDelegate* delegate() { return &delegate_; }

  // Set when the instance goes; every later call is refused and deliveries
  // are dropped.
  void Invalidate() { invalidated_ = true; }
  bool invalidated() const { return invalidated_; }

  // Delivery of one helper message to the page.
  void OnMessage(const std::string& message);
  // Makes the POST the helper asked for; the stream callbacks complete
  // |response|.
  bool HandleHttpRequest(const HttpRequestInfo& request,
                         HttpResponseInfo* response);
  // The browser finished a URL request (NPP_URLNotify).
  void OnURLNotify(const char* url, NPReason reason, void* notify_data);

  // The stream callbacks' view of the POSTs in flight: |response| is one of
  // ours that no stream has finished yet. Finishing it forgets it, so a
  // record is sent to the channel once only.
  bool IsPendingPost(const HttpResponseInfo* response) const;
  void FinishPost(HttpResponseInfo* response);

  bool js_call_pending() const { return js_call_pending_; }
  size_t outgoing_count() const { return outgoing_.size(); }
  int failed_ws_port() const { return failed_ws_port_; }

 private:
  class Delegate : public ClientChannelDelegate {
   public:
    explicit Delegate(ScriptInterface* owner) : owner_(owner) {}
    void OnMessage(const std::string& message) override;
    bool HandleHttpRequest(const HttpRequestInfo& request,
                           HttpResponseInfo* response) override;

   private:
    ScriptInterface* owner_;
  };

  // The NPClass members.
  static NPObject* Allocate(NPP npp, NPClass* np_class);
  static void Deallocate(NPObject* object);
  static void InvalidateObject(NPObject* object);
  static bool HasMethod(NPObject* object, NPIdentifier name);
  static bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* args,
                     uint32_t arg_count, NPVariant* result);
  static bool InvokeDefault(NPObject* object, const NPVariant* args,
                            uint32_t arg_count, NPVariant* result);
  static bool HasProperty(NPObject* object, NPIdentifier name);
  static bool GetProperty(NPObject* object, NPIdentifier name,
                          NPVariant* result);
  static bool SetProperty(NPObject* object, NPIdentifier name,
                          const NPVariant* value);

  bool InvokeMethod(NPIdentifier name, const NPVariant* args,
                    uint32_t arg_count, NPVariant* result);
  bool PopulateNPVariantWithPropertyForIdentifier(NPIdentifier name,
                                                  NPVariant* result);
  bool SetPropertyForIdentifierFromNPVariant(NPIdentifier name,
                                             const NPVariant* value);

  bool Send(PluginInstanceData* data, const NPVariant* args,
            uint32_t arg_count, NPVariant* result);
  bool WsConnectFailed(const NPVariant* args, uint32_t arg_count,
                       NPVariant* result);
  std::string WsConnectInfo();
  // Starts one "javascript:" evaluation that calls the global function.
  void DeliverToGlobal(const std::string& name, const std::string& message);
  void DeliverToCallback(NPObject* callback, const std::string& message);
  bool StartOstin();
  // Copies |text| into browser memory as a string result.
  static bool StringResult(const std::string& text, NPVariant* result);

  NPP npp_;
  Delegate delegate_;
  bool invalidated_ = false;
  bool js_call_pending_ = false;
  std::list<std::string> outgoing_;
  int failed_ws_port_ = 0;
  // Responses handed to NPN_PostURLNotify whose stream has not ended.
  std::set<const HttpResponseInfo*> pending_posts_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_NPAPI_SCRIPTINTERFACE_H_
