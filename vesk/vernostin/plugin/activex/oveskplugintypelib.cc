/*
 * Describes the plugin's COM type library as constant tables that point to one another, and hands
 * the root to the platform on request. The library lists two types; the interface type points to
 * its member table, the coclass to the list of interfaces it implements, and each member to its
 * parameters. Every array travels with a count written by hand, so a new row needs its count
 * raised as well.
 */
#include "vesk/vernostin/plugin/activex/oveskplugintypelib.h"

#include "vesk/vernostin/plugin/activex/oveskplugininterface.h"

namespace ostin {

namespace {

using platform::TypeDescription;
using platform::TypeMemberDescription;
using platform::TypeParamDescription;

constexpr TypeParamDescription kSendParams[] = {{u"str", platform::VT_BSTR}};
constexpr TypeParamDescription kCallbackParams[] = {
    {u"value", platform::VT_VARIANT}};
constexpr TypeParamDescription kVersionParams[] = {
    {u"retval", platform::VT_BSTR}};

// In slot order.
constexpr TypeMemberDescription kInterfaceMembers[] = {
    {u"send", DISPID_OVESK_SEND, platform::INVOKE_FUNC, platform::VT_EMPTY,
     kSendParams, 1},
    {u"onmessage", DISPID_OVESK_ONMESSAGE, platform::INVOKE_PROPERTYPUT,
     platform::VT_EMPTY, kCallbackParams, 1},
    {u"onerror", DISPID_OVESK_ONERROR, platform::INVOKE_PROPERTYPUT,
     platform::VT_EMPTY, kCallbackParams, 1},
    {u"version", DISPID_OVESK_VERSION, platform::INVOKE_PROPERTYGET,
     platform::VT_BSTR, kVersionParams, 1},
};

constexpr platform::GUID kClassInterfaces[] = {IID_OVeskPluginInterface};

constexpr TypeDescription kTypes[] = {
    {kInterfaceName, IID_OVeskPluginInterface, platform::TKIND_DISPATCH,
     kInterfaceMembers, 4, nullptr, 0},
    {kCoclassName, CLSID_OVeskPlugin, platform::TKIND_COCLASS, nullptr, 0,
     kClassInterfaces, 1},
};

constexpr platform::TypeLibDescription kLibrary = {
    kTypeLibName, LIBID_OVeskPluginLib, 1, 0, kTypes, 2};

}  // namespace

platform::HRESULT GetOVeskPluginTypeLib(platform::ITypeLib** lib) {
  // The tables have static storage, so the pointer stays valid after this call returns.
  return platform::CreateTypeLib(&kLibrary, lib);
}

}  // namespace ostin
