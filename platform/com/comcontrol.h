// What a scriptable control and the page that hosts it say to each other:
// the control's safety for scripting, the site the host gives it, services
// found through the site, and the browser service that names the page.
#ifndef PLATFORM_COM_COMCONTROL_H_
#define PLATFORM_COM_COMCONTROL_H_

#include <cstdint>

#include "platform/com/comauto.h"

namespace platform {

inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

class IObjectSafety : public IUnknown {
 public:
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, uint32_t* supported,
                                            uint32_t* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, uint32_t mask,
                                            uint32_t enabled) = 0;
};

class IObjectWithSite : public IUnknown {
 public:
  // Null |site| releases the one held.
  virtual HRESULT SetSite(IUnknown* site) = 0;
  // The held site as |riid|; E_FAIL when there is none.
  virtual HRESULT GetSite(REFIID riid, void** site) = 0;
};

class IServiceProvider : public IUnknown {
 public:
  virtual HRESULT QueryService(REFGUID service, REFIID riid,
                               void** object) = 0;
};

// The browser that shows the page.
class IWebBrowser2 : public IDispatch {
 public:
  // The page's address; the caller frees it.
  virtual HRESULT get_LocationURL(BSTR* url) = 0;
};

inline constexpr IID IID_IObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IObjectWithSite = {
    0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
inline constexpr IID IID_IServiceProvider = {
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// The service id under which a site offers its browser.
inline constexpr GUID IID_IWebBrowserApp = {
    0x0002DF05, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

}  // namespace platform

#endif  // PLATFORM_COM_COMCONTROL_H_
