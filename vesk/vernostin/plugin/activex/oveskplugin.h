// The scriptable control a page embeds: it learns the page URL from its
// site, owns the channel to the helper and hands the helper's messages to
// the function the page assigned to onmessage.
//
// Apartment threaded: every call arrives on the page thread, which is also
// the channel's thread.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGIN_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGIN_H_

#include <atomic>
#include <string>

#include "platform/com/comcontrol.h"
#include "vesk/vernostin/plugin/activex/oveskplugininterface.h"
#include "vesk/vernostin/plugin/common/clientchannel.h"

namespace ostin {

class OVeskPlugin : public OVeskPluginInterface,
                    public platform::IObjectSafety,
                    public platform::IObjectWithSite,
                    public ClientChannelDelegate {
 public:
  // Error texts handed to the script.
  static constexpr char kSendFailed[] = "Failed to send message.";
  static constexpr char kOnMessageNotFunction[] =
      "The onmessage callback must be a function.";
  static constexpr char kOnErrorNotFunction[] =
      "The onerror callback must be a function.";
  static constexpr char kVersionFailed[] = "Failed to get version.";
  static constexpr char kUrlFailed[] = "Failed to acquire URL";
  static constexpr char kChannelFailed[] = "Failed to create channel";

  // Makes the channel at each SetSite. Tests put a fake channel here; null
  // restores ClientChannel::Create.
  using ChannelFactory = ClientChannel* (*)(ClientChannelDelegate* delegate,
                                            const std::string& url);
  static void SetChannelFactoryForTesting(ChannelFactory factory);

  // A new control with one reference, counted in the module's lock count
  // until it is destroyed.
  static OVeskPlugin* Create();

  OVeskPlugin(const OVeskPlugin&) = delete;
  OVeskPlugin& operator=(const OVeskPlugin&) = delete;

  // IUnknown (one implementation for every interface of the control).
  platform::HRESULT QueryInterface(platform::REFIID riid,
                                   void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IDispatch, over the members of the type library.
  platform::HRESULT GetTypeInfoCount(uint32_t* count) override;
  platform::HRESULT GetTypeInfo(uint32_t index, platform::LCID lcid,
                                platform::ITypeInfo** info) override;
  platform::HRESULT GetIDsOfNames(platform::REFIID riid,
                                  const char16_t* const* names, uint32_t count,
                                  platform::LCID lcid,
                                  platform::DISPID* ids) override;
  platform::HRESULT Invoke(platform::DISPID member, platform::REFIID riid,
                           platform::LCID lcid, uint16_t flags,
                           platform::DISPPARAMS* params,
                           platform::VARIANT* result,
                           platform::EXCEPINFO* exception,
                           uint32_t* arg_error) override;

  // OVeskPluginInterface. Failures return DISP_E_EXCEPTION with the thread's
  // error information set (description = the text, source = the ProgID).
  platform::HRESULT send(platform::BSTR str) override;
  platform::HRESULT put_onmessage(platform::VARIANT value) override;
  platform::HRESULT put_onerror(platform::VARIANT value) override;
  platform::HRESULT get_version(platform::BSTR* retval) override;

  // IObjectSafety: INTERFACESAFE_FOR_UNTRUSTED_CALLER is the one option.
  platform::HRESULT GetInterfaceSafetyOptions(platform::REFIID riid,
                                              uint32_t* supported,
                                              uint32_t* enabled) override;
  platform::HRESULT SetInterfaceSafetyOptions(platform::REFIID riid,
                                              uint32_t mask,
                                              uint32_t enabled) override;

  // IObjectWithSite: a site makes a new channel for the site's page URL.
  platform::HRESULT SetSite(platform::IUnknown* site) override;
  platform::HRESULT GetSite(platform::REFIID riid, void** site) override;

  // ClientChannelDelegate.
  void OnMessage(const std::string& message) override;
  bool HandleHttpRequest(const HttpRequestInfo& request,
                         HttpResponseInfo* response) override;

  ClientChannel* channel() const { return channel_; }
  uint32_t safety_options() const { return safety_; }
  const platform::VARIANT& onmessage() const { return onmessage_; }
  const platform::VARIANT& onerror() const { return onerror_; }

 private:
  OVeskPlugin();
  ~OVeskPlugin() override;

  // Sets the thread's error information to |text| and returns
  // DISP_E_EXCEPTION.
  platform::HRESULT Error(const char* text);
  // The page URL from |site| (its browser service), or false.
  bool GetUrlFromSite(platform::IUnknown* site, std::string* url);
  void DeleteChannel();

  std::atomic<uint32_t> refs_{1};
  platform::IUnknown* site_ = nullptr;  // one reference owned
  uint32_t safety_ = 0;
  platform::VARIANT onmessage_;
  platform::VARIANT onerror_;
  ClientChannel* channel_ = nullptr;  // owned
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGIN_H_
