/*
 * Connects a page's script with a helper channel through COM. SetSite asks the site for the page
 * URL and creates the channel, assigning a function to onmessage starts it, send passes text out,
 * and OnMessage calls the stored function with text that comes in. Script calls arrive by name
 * through GetIDsOfNames and Invoke, which checks the arguments and forwards to the same methods
 * that direct callers use. Failures go through Error, which leaves the text in the thread's error
 * information, from where Invoke moves it into the caller's EXCEPINFO.
 */
#include "vesk/vernostin/plugin/activex/oveskplugin.h"

#include "vesk/base/logging.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/plugin/activex/axmodule.h"
#include "vesk/vernostin/plugin/activex/oveskplugintypelib.h"

namespace ostin {

using platform::BSTR;
using platform::DISPID;
using platform::HRESULT;
using platform::REFIID;
using platform::VARIANT;

namespace {

// Shared by all controls and read at each SetSite, so a change affects only channels made later.
// Null means ClientChannel::Create.
OVeskPlugin::ChannelFactory g_channel_factory = nullptr;

// Takes the length from the BSTR itself, so text after an embedded NUL is kept. The length of a
// null BSTR is 0.
std::string FromBstr(BSTR text) {
  return vesk_base::ToUtf8(text, platform::SysStringLen(text));
}

// The caller owns the result and frees it with SysFreeString. An empty text still gives a non-null
// BSTR, so null means that the allocation failed.
BSTR ToBstr(const std::string& text) {
  std::u16string wide = vesk_base::ToUtf16(text);
  return platform::SysAllocStringLen(wide.data(),
                                     static_cast<uint32_t>(wide.size()));
}

// A property put passes its value as the one named argument
// DISPID_PROPERTYPUT.
bool IsPropertyPut(const platform::DISPPARAMS& params) {
  return params.cArgs == 1 && params.cNamedArgs == 1 &&
         params.rgdispidNamedArgs &&
         params.rgdispidNamedArgs[0] == platform::DISPID_PROPERTYPUT;
}

}  // namespace

void OVeskPlugin::SetChannelFactoryForTesting(ChannelFactory factory) {
  g_channel_factory = factory;
}

OVeskPlugin* OVeskPlugin::Create() { return new OVeskPlugin(); }

// VariantCopy and VariantClear release the old content first, so both variants need a valid empty
// state before any other use. The lock is paired with the Unlock in the destructor.
OVeskPlugin::OVeskPlugin() {
  platform::VariantInit(&onmessage_);
  platform::VariantInit(&onerror_);
  AxModule::Lock();
}

// The channel goes first, while the stored functions and the site still exist, in case stopping it
// calls back into the control. Unlock comes last, so the module stays locked during the releases
// before it.
OVeskPlugin::~OVeskPlugin() {
  DeleteChannel();
  platform::VariantClear(&onmessage_);
  platform::VariantClear(&onerror_);
  if (site_) site_->Release();
  site_ = nullptr;
  AxModule::Unlock();
}

// Clears the member before stopping the channel: a call that comes back during Stop finds no
// channel, so send reports a failure and a nested DeleteChannel does nothing.
void OVeskPlugin::DeleteChannel() {
  if (!channel_) return;
  ClientChannel* channel = channel_;
  channel_ = nullptr;
  if (channel->IsRunning()) channel->Stop();
  delete channel;
}

// IUnknown is reached through several bases, so the cast has to name one. Taking
// OVeskPluginInterface each time gives every query for IUnknown the same pointer, which COM uses
// as the object's identity.
HRESULT OVeskPlugin::QueryInterface(REFIID riid, void** object) {
  if (!object) return platform::E_POINTER;
  if (riid == platform::IID_IUnknown || riid == platform::IID_IDispatch ||
      riid == IID_OVeskPluginInterface) {
    *object = static_cast<OVeskPluginInterface*>(this);
  } else if (riid == platform::IID_IObjectSafety) {
    *object = static_cast<platform::IObjectSafety*>(this);
  } else if (riid == platform::IID_IObjectWithSite) {
    *object = static_cast<platform::IObjectWithSite*>(this);
  } else {
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  AddRef();
  return platform::S_OK;
}

uint32_t OVeskPlugin::AddRef() { return ++refs_; }

uint32_t OVeskPlugin::Release() {
  // Kept in a local because the object may be gone by the time the count is returned.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Returns DISP_E_EXCEPTION even when no error record could be made; the caller then gets the code
// without a text.
HRESULT OVeskPlugin::Error(const char* text) {
  LOG(LS_WARNING) << "OVeskPlugin: " << text;
  platform::ICreateErrorInfo* create = nullptr;
  if (platform::Succeeded(platform::CreateErrorInfo(&create)) && create) {
    create->SetGUID(platform::GUID_NULL);
    create->SetSource(kProgId);
    create->SetDescription(vesk_base::ToUtf16(text).c_str());
    platform::IErrorInfo* info = nullptr;
    // ICreateErrorInfo is the writing side of the record and IErrorInfo the reading side.
    // SetErrorInfo takes a reference of its own, so both local ones are released here.
    if (platform::Succeeded(create->QueryInterface(
            platform::IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      platform::SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return platform::DISP_E_EXCEPTION;
}

HRESULT OVeskPlugin::GetTypeInfoCount(uint32_t* count) {
  if (!count) return platform::E_POINTER;
  *count = 1;
  return platform::S_OK;
}

HRESULT OVeskPlugin::GetTypeInfo(uint32_t index, platform::LCID /*lcid*/,
                                 platform::ITypeInfo** info) {
  if (!info) return platform::E_POINTER;
  *info = nullptr;
  if (index != 0) return platform::DISP_E_BADINDEX;
  platform::ITypeLib* lib = nullptr;
  HRESULT hr = GetOVeskPluginTypeLib(&lib);
  if (platform::Failed(hr)) return hr;
  // The library is needed only for the lookup and is released whether or not that succeeds; the
  // result of the lookup is what the caller gets.
  hr = lib->GetTypeInfoOfGuid(IID_OVeskPluginInterface, info);
  lib->Release();
  return hr;
}

// The ids found here come back as |member| in Invoke, so the type library must use the same
// DISPID_OVESK_ values that Invoke switches on.
HRESULT OVeskPlugin::GetIDsOfNames(REFIID riid, const char16_t* const* names,
                                   uint32_t count, platform::LCID lcid,
                                   DISPID* ids) {
  if (riid != platform::IID_NULL) return platform::DISP_E_UNKNOWNINTERFACE;
  // Late binding by the names of the type description.
  platform::ITypeInfo* info = nullptr;
  HRESULT hr = GetTypeInfo(0, lcid, &info);
  if (platform::Failed(hr)) return hr;
  hr = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return hr;
}

HRESULT OVeskPlugin::Invoke(DISPID member, REFIID riid, platform::LCID /*lcid*/,
                            uint16_t flags, platform::DISPPARAMS* params,
                            VARIANT* result, platform::EXCEPINFO* exception,
                            uint32_t* arg_error) {
  if (riid != platform::IID_NULL) return platform::DISP_E_UNKNOWNINTERFACE;
  // A null array is accepted only with a count of 0, since the cases below index the arrays by
  // trusting the counts.
  if (!params || (params->cArgs > 0 && !params->rgvarg) ||
      (params->cNamedArgs > 0 && !params->rgdispidNamedArgs)) {
    return platform::E_INVALIDARG;
  }
  // Stays the answer for an unknown id and for a known member used in the wrong way:
  // DISPID_OVESK_VERSION with only DISPATCH_METHOD breaks out of its case with this value. The
  // flags are tested as bits because a caller may combine them, such as DISPATCH_METHOD with
  // DISPATCH_PROPERTYGET.
  HRESULT hr = platform::DISP_E_MEMBERNOTFOUND;
  switch (member) {
    case DISPID_OVESK_SEND:
      if (!(flags & platform::DISPATCH_METHOD)) break;
      if (params->cArgs != 1 || params->cNamedArgs != 0) {
        hr = platform::DISP_E_BADPARAMCOUNT;
      } else if (params->rgvarg[0].vt != platform::VT_BSTR) {
        // The index into rgvarg of the offending argument. Nothing is converted: a number is a
        // type mismatch, not text.
        if (arg_error) *arg_error = 0;
        hr = platform::DISP_E_TYPEMISMATCH;
      } else {
        hr = send(params->rgvarg[0].bstrVal);
      }
      break;
    case DISPID_OVESK_ONMESSAGE:
    case DISPID_OVESK_ONERROR:
      if (!(flags & platform::DISPATCH_PROPERTYPUT)) break;
      if (!IsPropertyPut(*params)) {
        hr = platform::DISP_E_BADPARAMCOUNT;
      } else if (member == DISPID_OVESK_ONMESSAGE) {
        hr = put_onmessage(params->rgvarg[0]);
      } else {
        hr = put_onerror(params->rgvarg[0]);
      }
      break;
    case DISPID_OVESK_VERSION:
      if (!(flags & platform::DISPATCH_PROPERTYGET)) break;
      if (params->cArgs != 0) {
        hr = platform::DISP_E_BADPARAMCOUNT;
      } else {
        BSTR version = nullptr;
        hr = get_version(&version);
        if (platform::Succeeded(hr)) {
          // A caller that wants the value takes over the string; otherwise it is freed here, or it
          // would leak. VariantInit treats |result| as raw storage and does not release earlier
          // content.
          if (result) {
            platform::VariantInit(result);
            result->vt = platform::VT_BSTR;
            result->bstrVal = version;
          } else {
            platform::SysFreeString(version);
          }
        }
      }
      break;
    default:
      break;
  }
  if (hr == platform::DISP_E_EXCEPTION && exception) {
    // The script gets the text as its exception; the thread's record is
    // consumed as it is handed over.
    exception->wCode = 0;
    exception->bstrSource = nullptr;
    exception->bstrDescription = nullptr;
    // EXCEPINFO carries the error in either wCode or scode, hence the 0 in wCode above.
    exception->scode = hr;
    platform::IErrorInfo* info = nullptr;
    if (platform::GetErrorInfo(0, &info) == platform::S_OK && info) {
      info->GetSource(&exception->bstrSource);
      info->GetDescription(&exception->bstrDescription);
      info->Release();
    }
  }
  return hr;
}

HRESULT OVeskPlugin::send(BSTR str) {
  // There is no channel until a SetSite has succeeded.
  if (!channel_) return Error(kSendFailed);
  if (!channel_->Send(FromBstr(str))) return Error(kSendFailed);
  return platform::S_OK;
}

// Assigning a function is what starts the channel; SetSite only creates it. Empty or null removes
// the function and leaves a running channel running, and a refused value leaves the earlier
// function in place.
HRESULT OVeskPlugin::put_onmessage(VARIANT value) {
  switch (value.vt) {
    case platform::VT_EMPTY:
    case platform::VT_NULL:
      return platform::VariantCopy(&onmessage_, &value);
    case platform::VT_DISPATCH:
      // Started before the function is stored: progress messages of this
      // start reach no function.
      if (channel_ && !channel_->IsRunning()) channel_->Start();
      return platform::VariantCopy(&onmessage_, &value);
    default:
      return Error(kOnMessageNotFunction);
  }
}

// Accepts the same types as put_onmessage but does not touch the channel.
HRESULT OVeskPlugin::put_onerror(VARIANT value) {
  switch (value.vt) {
    case platform::VT_EMPTY:
    case platform::VT_NULL:
    case platform::VT_DISPATCH:
      return platform::VariantCopy(&onerror_, &value);
    default:
      return Error(kOnErrorNotFunction);
  }
}

HRESULT OVeskPlugin::get_version(BSTR* retval) {
  if (!retval) return platform::E_POINTER;
  *retval = nullptr;
  // GetVersion is static and does not use the channel, yet the version is given only to a page for
  // which a channel was made.
  if (!channel_) return Error(kVersionFailed);
  std::string version;
  ClientChannel::GetVersion(&version);
  *retval = ToBstr(version);
  return *retval ? platform::S_OK : platform::E_OUTOFMEMORY;
}

HRESULT OVeskPlugin::GetInterfaceSafetyOptions(REFIID riid,
                                               uint32_t* supported,
                                               uint32_t* enabled) {
  if (!supported || !enabled) return platform::E_POINTER;
  *supported = 0;
  *enabled = 0;
  // The query only tests whether the control has the interface; its reference is given back at
  // once. The options are kept once for the whole control, not per interface.
  platform::IUnknown* probe = nullptr;
  if (platform::Failed(QueryInterface(riid, reinterpret_cast<void**>(&probe)))) {
    return platform::E_NOINTERFACE;
  }
  probe->Release();
  *supported = platform::INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  *enabled = safety_;
  return platform::S_OK;
}

HRESULT OVeskPlugin::SetInterfaceSafetyOptions(REFIID riid, uint32_t mask,
                                               uint32_t enabled) {
  platform::IUnknown* probe = nullptr;
  if (platform::Failed(QueryInterface(riid, reinterpret_cast<void**>(&probe)))) {
    return platform::E_NOINTERFACE;
  }
  probe->Release();
  // A mask with any unsupported bit is refused before anything is stored.
  if (mask & ~platform::INTERFACESAFE_FOR_UNTRUSTED_CALLER) {
    return platform::E_FAIL;
  }
  safety_ = enabled & mask;
  return platform::S_OK;
}

// Goes from the site to its service provider, from there to the browser and then to the URL. Each
// interface is released as soon as the next step is done with it, so no return path keeps a
// reference. |url| is written only on success.
bool OVeskPlugin::GetUrlFromSite(platform::IUnknown* site, std::string* url) {
  platform::IServiceProvider* provider = nullptr;
  if (platform::Failed(site->QueryInterface(
          platform::IID_IServiceProvider,
          reinterpret_cast<void**>(&provider))) ||
      !provider) {
    return false;
  }
  platform::IWebBrowser2* browser = nullptr;
  HRESULT hr = provider->QueryService(platform::IID_IWebBrowserApp,
                                      platform::IID_IWebBrowser2,
                                      reinterpret_cast<void**>(&browser));
  provider->Release();
  if (platform::Failed(hr) || !browser) return false;
  BSTR location = nullptr;
  hr = browser->get_LocationURL(&location);
  browser->Release();
  if (platform::Failed(hr)) {
    // SysFreeString accepts null, so the string need not be checked first.
    platform::SysFreeString(location);
    return false;
  }
  *url = FromBstr(location);
  platform::SysFreeString(location);
  return true;
}

HRESULT OVeskPlugin::SetSite(platform::IUnknown* site) {
  // Stopped before anything else, so the old page's channel does not run while the new site is
  // examined. With a null site the stopped object is kept until the next SetSite or the
  // destructor.
  if (channel_) channel_->Stop();
  if (!site) {
    if (site_) site_->Release();
    site_ = nullptr;
    return platform::S_OK;
  }
  // A channel belongs to the page it was made for: when the new page gives
  // no URL or is not allowed, the old page's channel goes too, so that the
  // new page cannot start it.
  std::string url;
  if (!GetUrlFromSite(site, &url)) {
    DeleteChannel();
    return Error(kUrlFailed);
  }
  ChannelFactory factory =
      g_channel_factory ? g_channel_factory : &ClientChannel::Create;
  // The new channel is made before the old one is deleted, so both exist for a moment.
  ClientChannel* channel = factory(this, url);
  if (!channel) {
    DeleteChannel();
    return Error(kChannelFailed);
  }
  DeleteChannel();
  channel_ = channel;
  // Taken before the old reference is dropped, because both may be the same object: a site with a
  // count of 1 goes 1, 2, 1 instead of reaching 0 and being destroyed.
  site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return platform::S_OK;
}

HRESULT OVeskPlugin::GetSite(REFIID riid, void** site) {
  if (!site) return platform::E_POINTER;
  *site = nullptr;
  if (!site_) return platform::E_FAIL;
  // The reference that the caller must release comes from this query.
  return site_->QueryInterface(riid, site);
}

void OVeskPlugin::OnMessage(const std::string& message) {
  // Without a function the message is dropped, not queued. The pointer is tested too, as
  // put_onmessage accepts a VT_DISPATCH that holds null.
  if (onmessage_.vt != platform::VT_DISPATCH || !onmessage_.pdispVal) return;
  BSTR text = ToBstr(message);
  if (!text) return;
  // The page may replace or clear onmessage from inside the call; the
  // function stays alive until the call is over.
  platform::IDispatch* function = onmessage_.pdispVal;
  function->AddRef();
  VARIANT arg;
  platform::VariantInit(&arg);
  arg.vt = platform::VT_BSTR;
  // The argument gets its own copy, which VariantClear frees; |text| is freed separately.
  arg.bstrVal = platform::SysAllocStringLen(text, platform::SysStringLen(text));
  // One positional argument and no named ones. DISPID_VALUE calls the function object itself, and
  // its result and errors are ignored. After the call only locals are used, whatever the page
  // changed in the control meanwhile.
  platform::DISPPARAMS params = {&arg, nullptr, 1, 0};
  function->Invoke(platform::DISPID_VALUE, platform::IID_NULL,
                   platform::LOCALE_SYSTEM_DEFAULT, platform::DISPATCH_METHOD,
                   &params, nullptr, nullptr, nullptr);
  function->Release();
  platform::VariantClear(&arg);
  platform::SysFreeString(text);
}

bool OVeskPlugin::HandleHttpRequest(const HttpRequestInfo& /*request*/,
                                    HttpResponseInfo* /*response*/) {
  // This front end makes no browser requests for the helper.
  return false;
}

}  // namespace ostin
