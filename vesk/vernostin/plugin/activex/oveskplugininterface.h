// The control's scripting interface as the type library "OVeskPluginLib"
// (version 1.0) describes it: the coclass "OVeskPlugin" with the dual
// interface "OVeskPluginInterface", and the identifiers that tie the type
// library, the class, the interface and the registration together.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGININTERFACE_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGININTERFACE_H_

#include "platform/com/comauto.h"

namespace ostin {

// {EBCFB2A9-4F9B-4634-8007-2364D8F48359}
inline constexpr platform::CLSID CLSID_OVeskPlugin = {
    0xEBCFB2A9, 0x4F9B, 0x4634, {0x80, 0x07, 0x23, 0x64, 0xD8, 0xF4, 0x83, 0x59}};
// {7021B727-5232-495E-8492-EDE02F0CEA16}
inline constexpr platform::GUID LIBID_OVeskPluginLib = {
    0x7021B727, 0x5232, 0x495E, {0x84, 0x92, 0xED, 0xE0, 0x2F, 0x0C, 0xEA, 0x16}};
// {CD69E965-B8A5-4743-A88F-60F1AB26BCB8}
inline constexpr platform::IID IID_OVeskPluginInterface = {
    0xCD69E965, 0xB8A5, 0x4743, {0xA8, 0x8F, 0x60, 0xF1, 0xAB, 0x26, 0xBC, 0xB8}};
// {224E0449-152E-4422-BB3B-B537388F2B97}
inline constexpr platform::GUID APPID_VeskPlugin = {
    0x224E0449, 0x152E, 0x4422, {0xBB, 0x3B, 0xB5, 0x37, 0x38, 0x8F, 0x2B, 0x97}};

inline constexpr char16_t kTypeLibName[] = u"OVeskPluginLib";
inline constexpr char16_t kCoclassName[] = u"OVeskPlugin";
inline constexpr char16_t kInterfaceName[] = u"OVeskPluginInterface";
inline constexpr char16_t kProgId[] = u"OrvaneVesk.Plugin.1";
inline constexpr char16_t kVersionIndependentProgId[] = u"OrvaneVesk.Plugin";

// Dispatch ids, in slot order.
inline constexpr platform::DISPID DISPID_OVESK_SEND = 0x60020000;
inline constexpr platform::DISPID DISPID_OVESK_ONMESSAGE = 0x60020001;
inline constexpr platform::DISPID DISPID_OVESK_ONERROR = 0x60020002;
inline constexpr platform::DISPID DISPID_OVESK_VERSION = 0x60020003;

class OVeskPluginInterface : public platform::IDispatch {
 public:
  virtual platform::HRESULT send(platform::BSTR str) = 0;
  virtual platform::HRESULT put_onmessage(platform::VARIANT value) = 0;
  virtual platform::HRESULT put_onerror(platform::VARIANT value) = 0;
  virtual platform::HRESULT get_version(platform::BSTR* retval) = 0;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGININTERFACE_H_
