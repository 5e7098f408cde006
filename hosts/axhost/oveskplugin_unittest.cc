#include "vesk/vernostin/plugin/activex/oveskplugin.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/axhost/axscript.h"
#include "hosts/axhost/axsite.h"
#include "hosts/axhost/pagefunction.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/framedmessagesocket.h"
#include "vesk/vernostin/plugin/activex/axmodule.h"
#include "vesk/vernostin/plugin/activex/oveskplugintypelib.h"
#include "platform/com/comobject.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

using platform::AxScript;
using platform::AxSite;
using platform::PageFunction;
using platform::ScriptResult;

const char kAllowedPage[] = "https://meet.orvane.test/call";

// A channel that connects at once and records what it sends.
class FakeChannel : public ClientChannel {
 public:
  FakeChannel(ClientChannelDelegate* delegate, const std::string& url)
      : ClientChannel(delegate, url) {}
  ~FakeChannel() override { ++deleted; }

  bool ConnectClientSocket(int* error) override {
    *error = 0;
    return true;
  }
  bool StartOstin() override { return true; }
  void PostDelayed(int, uint32_t) override {}
  void CloseSocket() override {}
  bool Send(const std::string& message) override {
    if (!IsRunning()) return false;
    sent.push_back(message);
    return true;
  }
  void FromHelper(const std::string& text) { OnSocketMessage(socket(), text); }

  std::vector<std::string> sent;
  static int deleted;
};
int FakeChannel::deleted = 0;

FakeChannel* g_channel = nullptr;
std::string g_url;

ClientChannel* MakeFakeChannel(ClientChannelDelegate* delegate,
                               const std::string& url) {
  g_url = url;
  // The real check of the page, in front of the fake.
  ClientChannel* allowed = ClientChannel::Create(delegate, url);
  if (!allowed) return nullptr;
  delete allowed;
  g_channel = new FakeChannel(delegate, url);
  return g_channel;
}

platform::VARIANT Dispatch(platform::IDispatch* function) {
  platform::VARIANT value;
  platform::VariantInit(&value);
  value.vt = platform::VT_DISPATCH;
  value.pdispVal = function;
  return value;
}

class OVeskPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeChannel::deleted = 0;
    g_channel = nullptr;
    OVeskPlugin::SetChannelFactoryForTesting(&MakeFakeChannel);
    control_ = OVeskPlugin::Create();
  }
  void TearDown() override {
    if (control_) control_->Release();
    if (site_) site_->Release();
    OVeskPlugin::SetChannelFactoryForTesting(nullptr);
    EXPECT_EQ(0, AxModule::LockCount());
  }

  platform::HRESULT SetSite(const std::string& url,
                            AxSite::Shape shape = AxSite::Shape::kNormal) {
    if (site_) site_->Release();
    site_ = AxSite::Create(url, shape);
    return control_->SetSite(site_);
  }

  ScriptResult Put(const char16_t* name, const platform::VARIANT& value) {
    return AxScript::Put(control_, name, value);
  }
  ScriptResult PutText(const char16_t* name, const char16_t* text) {
    platform::VARIANT value;
    platform::VariantInit(&value);
    value.vt = platform::VT_BSTR;
    value.bstrVal = platform::SysAllocString(text);
    ScriptResult result = Put(name, value);
    platform::VariantClear(&value);
    return result;
  }

  testing_util::ScratchHome home_;
  OVeskPlugin* control_ = nullptr;
  AxSite* site_ = nullptr;
};

TEST_F(OVeskPluginTest, AnswersItsInterfacesOnly) {
  struct Case {
    const platform::IID* iid;
    platform::HRESULT hr;
  } cases[] = {
      {&platform::IID_IUnknown, platform::S_OK},
      {&platform::IID_IDispatch, platform::S_OK},
      {&IID_OVeskPluginInterface, platform::S_OK},
      {&platform::IID_IObjectSafety, platform::S_OK},
      {&platform::IID_IObjectWithSite, platform::S_OK},
      {&platform::IID_IClassFactory, platform::E_NOINTERFACE},
      {&platform::IID_IServiceProvider, platform::E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    platform::IUnknown* object = nullptr;
    EXPECT_EQ(c.hr, control_->QueryInterface(*c.iid,
                                             reinterpret_cast<void**>(&object)))
        << platform::GuidToString(*c.iid);
    if (object) object->Release();
  }
  // One identity whichever interface is asked.
  platform::IObjectSafety* safety = nullptr;
  ASSERT_EQ(platform::S_OK,
            control_->QueryInterface(platform::IID_IObjectSafety,
                                     reinterpret_cast<void**>(&safety)));
  void* a = nullptr;
  void* b = nullptr;
  safety->QueryInterface(platform::IID_IUnknown, &a);
  control_->QueryInterface(platform::IID_IUnknown, &b);
  EXPECT_EQ(a, b);
  static_cast<platform::IUnknown*>(a)->Release();
  static_cast<platform::IUnknown*>(b)->Release();
  safety->Release();
}

TEST_F(OVeskPluginTest, SafetyAcceptsOnlyTheUntrustedCallerOption) {
  const uint32_t caller = platform::INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  uint32_t supported = 0;
  uint32_t enabled = 9;
  ASSERT_EQ(platform::S_OK, control_->GetInterfaceSafetyOptions(
                                platform::IID_IDispatch, &supported, &enabled));
  EXPECT_EQ(caller, supported);
  EXPECT_EQ(0u, enabled);

  EXPECT_EQ(platform::S_OK, control_->SetInterfaceSafetyOptions(
                                platform::IID_IDispatch, caller, caller));
  EXPECT_EQ(caller, control_->safety_options());
  EXPECT_EQ(platform::E_FAIL,
            control_->SetInterfaceSafetyOptions(
                platform::IID_IDispatch,
                caller | platform::INTERFACESAFE_FOR_UNTRUSTED_DATA, 0));
  EXPECT_EQ(caller, control_->safety_options());
  EXPECT_EQ(platform::E_NOINTERFACE,
            control_->SetInterfaceSafetyOptions(platform::IID_IClassFactory,
                                                caller, caller));
  EXPECT_EQ(platform::S_OK, control_->SetInterfaceSafetyOptions(
                                IID_OVeskPluginInterface, caller, 0));
  EXPECT_EQ(0u, control_->safety_options());
}

TEST_F(OVeskPluginTest, SiteWithoutAnAllowedPageLeavesNoChannel) {
  struct Case {
    const char* url;
    AxSite::Shape shape;
    const char* error;
  } cases[] = {
      {kAllowedPage, AxSite::Shape::kNoServiceProvider, "Failed to acquire URL"},
      {kAllowedPage, AxSite::Shape::kNoBrowser, "Failed to acquire URL"},
      {kAllowedPage, AxSite::Shape::kLocationFails, "Failed to acquire URL"},
      {"https://evilmeet.orvane.test.example/", AxSite::Shape::kNormal,
       "Failed to create channel"},
      {"", AxSite::Shape::kNormal, "Failed to create channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // An earlier allowed page's channel must not survive for the new page.
    ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
    ASSERT_NE(nullptr, control_->channel());
    EXPECT_EQ(platform::DISP_E_EXCEPTION, SetSite(c.url, c.shape));
    platform::IErrorInfo* info = nullptr;
    ASSERT_EQ(platform::S_OK, platform::GetErrorInfo(0, &info));
    platform::BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_EQ(vesk_base::ToUtf16(c.error), std::u16string(text));
    platform::SysFreeString(text);
    info->Release();
    EXPECT_EQ(nullptr, control_->channel());

    ScriptResult version = AxScript::Get(control_, u"version");
    EXPECT_EQ(platform::DISP_E_EXCEPTION, version.hr);
    EXPECT_EQ("Failed to get version.", version.error);
    EXPECT_EQ("OrvaneVesk.Plugin.1", version.source);
    ScriptResult sent = AxScript::Call(control_, u"send", "[\"ping\"]");
    EXPECT_EQ("Failed to send message.", sent.error);
  }
}

TEST_F(OVeskPluginTest, CallbacksMustBeFunctionsOrNothing) {
  ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
  EXPECT_EQ(kAllowedPage, g_url);
  EXPECT_EQ("The onmessage callback must be a function.",
            PutText(u"onmessage", u"cb").error);
  EXPECT_EQ("The onerror callback must be a function.",
            PutText(u"onerror", u"cb").error);
  platform::VARIANT number;
  platform::VariantInit(&number);
  number.vt = platform::VT_I4;
  number.lVal = 5;
  EXPECT_EQ("The onmessage callback must be a function.",
            Put(u"onmessage", number).error);
  // A refused value starts nothing.
  EXPECT_FALSE(g_channel->IsRunning());

  platform::VARIANT null_value;
  platform::VariantInit(&null_value);
  null_value.vt = platform::VT_NULL;
  EXPECT_EQ(platform::S_OK, Put(u"onmessage", null_value).hr);
  EXPECT_EQ(platform::S_OK, Put(u"onerror", null_value).hr);
  EXPECT_FALSE(g_channel->IsRunning());

  PageFunction* onerror = PageFunction::Create("onerror");
  EXPECT_EQ(platform::S_OK, Put(u"onerror", Dispatch(onerror)).hr);
  EXPECT_EQ(platform::VT_DISPATCH, control_->onerror().vt);
  EXPECT_EQ(2u, onerror->references());
  // Only an onmessage function starts the channel.
  EXPECT_FALSE(g_channel->IsRunning());
  onerror->Release();
}

TEST_F(OVeskPluginTest, FunctionStartsTheChannelAndReceivesTheHelper) {
  ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
  // Nothing is queued before the page listens.
  EXPECT_EQ("Failed to send message.",
            AxScript::Call(control_, u"send", "[\"ping\"]").error);
  EXPECT_TRUE(g_channel->sent.empty());

  PageFunction* first = PageFunction::Create("first");
  ASSERT_EQ(platform::S_OK, Put(u"onmessage", Dispatch(first)).hr);
  EXPECT_TRUE(g_channel->IsRunning());
  // The start's progress came before the function was stored.
  EXPECT_TRUE(first->calls().empty());

  g_channel->FromHelper("[\"o-ready\"]");
  g_channel->FromHelper("[\"t\",\"gr\\u00fc\\u00dfe \xe2\x82\xac\"]");
  ASSERT_EQ(2u, first->calls().size());
  EXPECT_EQ("[\"o-ready\"]", first->calls()[0]);
  EXPECT_EQ("[\"t\",\"gr\\u00fc\\u00dfe \xe2\x82\xac\"]", first->calls()[1]);
  EXPECT_EQ(0, first->bad_calls());

  ScriptResult sent = AxScript::Call(control_, u"send", "[\"ping\",\"\xc3\xa9\"]");
  EXPECT_EQ(platform::S_OK, sent.hr);
  ASSERT_EQ(1u, g_channel->sent.size());
  EXPECT_EQ("[\"ping\",\"\xc3\xa9\"]", g_channel->sent[0]);

  // A second function replaces the first; the running channel is kept.
  PageFunction* second = PageFunction::Create("second");
  ASSERT_EQ(platform::S_OK, Put(u"onmessage", Dispatch(second)).hr);
  EXPECT_EQ(1u, first->references());
  g_channel->FromHelper("[\"pong\"]");
  EXPECT_EQ(2u, first->calls().size());
  EXPECT_EQ(std::vector<std::string>{"[\"pong\"]"}, second->calls());

  // Null stops the deliveries.
  platform::VARIANT null_value;
  platform::VariantInit(&null_value);
  null_value.vt = platform::VT_NULL;
  ASSERT_EQ(platform::S_OK, Put(u"onmessage", null_value).hr);
  g_channel->FromHelper("[\"pong\"]");
  EXPECT_EQ(1u, second->calls().size());
  EXPECT_EQ(1u, second->references());

  EXPECT_EQ("3.3.3.8675", AxScript::Get(control_, u"version").value);
  first->Release();
  second->Release();
}

TEST_F(OVeskPluginTest, RelayedHttpRequestsGetErrorThree) {
  ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
  PageFunction* page = PageFunction::Create("page");
  ASSERT_EQ(platform::S_OK, Put(u"onmessage", Dispatch(page)).hr);
  g_channel->FromHelper(
      "[\"httprequest\",7,{\"verb\":\"GET\",\"proto\":\"https\",\"host\":"
      "\"relay.orvane.test\",\"port\":443,\"path\":\"/create\"},\"\",\"\"]");
  ASSERT_EQ(1u, g_channel->sent.size());
  EXPECT_EQ(0u, g_channel->sent[0].find("[\"httpresponse\",7,{\"error\":3"))
      << g_channel->sent[0];
  EXPECT_TRUE(page->calls().empty());
  page->Release();
}

TEST_F(OVeskPluginTest, FunctionMayClearItselfWhileCalled) {
  ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
  PageFunction* page = PageFunction::Create("page");
  page->set_on_call([this](const std::string&) {
    platform::VARIANT empty;
    platform::VariantInit(&empty);
    EXPECT_EQ(platform::S_OK, Put(u"onmessage", empty).hr);
  });
  ASSERT_EQ(platform::S_OK, Put(u"onmessage", Dispatch(page)).hr);
  page->Release();  // the control holds the only reference now
  g_channel->FromHelper("[\"o-ready\"]");
  EXPECT_EQ(platform::VT_EMPTY, control_->onmessage().vt);
}

TEST_F(OVeskPluginTest, NewSiteReplacesTheChannelAndNullSiteKeepsItStopped) {
  ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
  FakeChannel* first = g_channel;
  PageFunction* page = PageFunction::Create("page");
  ASSERT_EQ(platform::S_OK, Put(u"onmessage", Dispatch(page)).hr);
  ASSERT_TRUE(first->IsRunning());

  ASSERT_EQ(platform::S_OK, SetSite("https://talk.orvane.test/"));
  EXPECT_EQ(1, FakeChannel::deleted);
  EXPECT_NE(static_cast<ClientChannel*>(first), control_->channel());
  // The new channel waits for the next function.
  EXPECT_FALSE(g_channel->IsRunning());
  EXPECT_EQ(2u, site_->references());

  ASSERT_EQ(platform::S_OK, control_->SetSite(nullptr));
  EXPECT_EQ(1u, site_->references());
  EXPECT_EQ(g_channel, control_->channel());
  platform::IUnknown* none = nullptr;
  EXPECT_EQ(platform::E_FAIL,
            control_->GetSite(platform::IID_IUnknown,
                              reinterpret_cast<void**>(&none)));

  control_->Release();
  control_ = nullptr;
  EXPECT_EQ(2, FakeChannel::deleted);
  EXPECT_EQ(1u, page->references());
  page->Release();
}

TEST_F(OVeskPluginTest, LateBindingChecksNamesAndArguments) {
  ASSERT_EQ(platform::S_OK, SetSite(kAllowedPage));
  const char16_t* names[] = {u"SEND"};
  platform::DISPID id = 0;
  ASSERT_EQ(platform::S_OK, control_->GetIDsOfNames(platform::IID_NULL, names,
                                                    1, 0, &id));
  EXPECT_EQ(DISPID_OVESK_SEND, id);
  const char16_t* unknown[] = {u"wsconnectinfo"};
  EXPECT_EQ(platform::DISP_E_UNKNOWNNAME,
            control_->GetIDsOfNames(platform::IID_NULL, unknown, 1, 0, &id));
  EXPECT_EQ(platform::DISPID_UNKNOWN, id);

  platform::VARIANT number;
  platform::VariantInit(&number);
  number.vt = platform::VT_I4;
  platform::DISPPARAMS one = {&number, nullptr, 1, 0};
  platform::DISPPARAMS none = {nullptr, nullptr, 0, 0};
  uint32_t arg_error = 9;
  EXPECT_EQ(platform::DISP_E_TYPEMISMATCH,
            control_->Invoke(DISPID_OVESK_SEND, platform::IID_NULL, 0,
                             platform::DISPATCH_METHOD, &one, nullptr, nullptr,
                             &arg_error));
  EXPECT_EQ(0u, arg_error);
  EXPECT_EQ(platform::DISP_E_BADPARAMCOUNT,
            control_->Invoke(DISPID_OVESK_SEND, platform::IID_NULL, 0,
                             platform::DISPATCH_METHOD, &none, nullptr,
                             nullptr, nullptr));
  // A put needs its value as the named property-put argument.
  EXPECT_EQ(platform::DISP_E_BADPARAMCOUNT,
            control_->Invoke(DISPID_OVESK_ONMESSAGE, platform::IID_NULL, 0,
                             platform::DISPATCH_PROPERTYPUT, &one, nullptr,
                             nullptr, nullptr));
  EXPECT_EQ(platform::DISP_E_MEMBERNOTFOUND,
            control_->Invoke(DISPID_OVESK_VERSION, platform::IID_NULL, 0,
                             platform::DISPATCH_PROPERTYPUT, &one, nullptr,
                             nullptr, nullptr));
  EXPECT_EQ(platform::DISP_E_MEMBERNOTFOUND,
            control_->Invoke(0x60020004, platform::IID_NULL, 0,
                             platform::DISPATCH_METHOD, &none, nullptr,
                             nullptr, nullptr));
  EXPECT_EQ(platform::DISP_E_UNKNOWNINTERFACE,
            control_->Invoke(DISPID_OVESK_VERSION, platform::IID_IDispatch, 0,
                             platform::DISPATCH_PROPERTYGET, &none, nullptr,
                             nullptr, nullptr));
  EXPECT_EQ(platform::E_INVALIDARG,
            control_->Invoke(DISPID_OVESK_VERSION, platform::IID_NULL, 0,
                             platform::DISPATCH_PROPERTYGET, nullptr, nullptr,
                             nullptr, nullptr));
}

std::u16string TakeString(platform::BSTR text) {
  std::u16string copy(text ? text : u"", platform::SysStringLen(text));
  platform::SysFreeString(text);
  return copy;
}

// The control describes its dispatch interface, and the class it belongs to
// names that interface: what a script host reads before it binds.
TEST_F(OVeskPluginTest, TypeInfoDescribesTheDispatchInterface) {
  uint32_t count = 0;
  ASSERT_EQ(platform::S_OK, control_->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  platform::ITypeInfo* info = nullptr;
  EXPECT_EQ(platform::DISP_E_BADINDEX, control_->GetTypeInfo(1, 0, &info));
  EXPECT_EQ(nullptr, info);
  ASSERT_EQ(platform::S_OK, control_->GetTypeInfo(0, 0, &info));
  platform::TYPEATTR attr = {};
  ASSERT_EQ(platform::S_OK, info->GetTypeAttr(&attr));
  EXPECT_EQ(IID_OVeskPluginInterface, attr.guid);
  EXPECT_EQ(platform::TKIND_DISPATCH, attr.typekind);
  platform::BSTR name = nullptr;
  ASSERT_EQ(platform::S_OK, info->GetDocumentation(platform::MEMBERID_NIL, &name));
  EXPECT_EQ(u"OVeskPluginInterface", TakeString(name));

  struct Member {
    const char16_t* name;
    platform::DISPID id;
    platform::INVOKEKIND kind;
    platform::VARTYPE param;
  } expected[] = {
      {u"send", DISPID_OVESK_SEND, platform::INVOKE_FUNC, platform::VT_BSTR},
      {u"onmessage", DISPID_OVESK_ONMESSAGE, platform::INVOKE_PROPERTYPUT,
       platform::VT_VARIANT},
      {u"onerror", DISPID_OVESK_ONERROR, platform::INVOKE_PROPERTYPUT,
       platform::VT_VARIANT},
      {u"version", DISPID_OVESK_VERSION, platform::INVOKE_PROPERTYGET,
       platform::VT_BSTR},
  };
  ASSERT_EQ(4, attr.cFuncs);
  for (uint32_t i = 0; i < 4; ++i) {
    platform::FUNCDESC desc = {};
    ASSERT_EQ(platform::S_OK, info->GetFuncDesc(i, &desc));
    EXPECT_EQ(expected[i].id, desc.memid) << i;
    EXPECT_EQ(expected[i].kind, desc.invkind) << i;
    ASSERT_EQ(1, desc.cParams) << i;
    EXPECT_EQ(expected[i].param, desc.params[0].type) << i;
    platform::BSTR names[3] = {};
    uint32_t got = 0;
    ASSERT_EQ(platform::S_OK, info->GetNames(desc.memid, names, 3, &got));
    ASSERT_EQ(2u, got);
    EXPECT_EQ(expected[i].name, TakeString(names[0]));
    TakeString(names[1]);
    // The control binds by the same names.
    const char16_t* lookup[] = {expected[i].name};
    platform::DISPID id = 0;
    EXPECT_EQ(platform::S_OK, control_->GetIDsOfNames(platform::IID_NULL,
                                                      lookup, 1, 0, &id));
    EXPECT_EQ(expected[i].id, id);
  }
  platform::FUNCDESC past = {};
  EXPECT_EQ(platform::TYPE_E_ELEMENTNOTFOUND, info->GetFuncDesc(4, &past));

  platform::ITypeLib* lib = nullptr;
  uint32_t index = 9;
  ASSERT_EQ(platform::S_OK, info->GetContainingTypeLib(&lib, &index));
  platform::TLIBATTR lib_attr = {};
  ASSERT_EQ(platform::S_OK, lib->GetLibAttr(&lib_attr));
  EXPECT_EQ(LIBID_OVeskPluginLib, lib_attr.guid);
  EXPECT_EQ(1, lib_attr.wMajorVerNum);
  EXPECT_EQ(0, lib_attr.wMinorVerNum);
  ASSERT_EQ(platform::S_OK, lib->GetDocumentation(-1, &name));
  EXPECT_EQ(u"OVeskPluginLib", TakeString(name));
  platform::ITypeInfo* coclass = nullptr;
  ASSERT_EQ(platform::S_OK, lib->GetTypeInfoOfGuid(CLSID_OVeskPlugin, &coclass));
  ASSERT_EQ(platform::S_OK, coclass->GetDocumentation(platform::MEMBERID_NIL, &name));
  EXPECT_EQ(u"OVeskPlugin", TakeString(name));
  platform::ITypeInfo* implemented = nullptr;
  ASSERT_EQ(platform::S_OK, coclass->GetImplTypeInfo(0, &implemented));
  platform::TYPEATTR impl_attr = {};
  ASSERT_EQ(platform::S_OK, implemented->GetTypeAttr(&impl_attr));
  EXPECT_EQ(IID_OVeskPluginInterface, impl_attr.guid);
  platform::SafeRelease(&implemented);
  EXPECT_EQ(platform::TYPE_E_ELEMENTNOTFOUND,
            coclass->GetImplTypeInfo(1, &implemented));
  coclass->Release();
  lib->Release();
  info->Release();
}

}  // namespace
}  // namespace ostin
