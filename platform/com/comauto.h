// Automation on top of platform/com/com.h: counted UTF-16 strings (BSTR),
// VARIANTs, late-bound calls through IDispatch, and the per-thread error
// information that a failed call leaves for its caller (DISP_E_EXCEPTION).
#ifndef PLATFORM_COM_COMAUTO_H_
#define PLATFORM_COM_COMAUTO_H_

#include <cstdint>

#include "platform/com/com.h"

namespace platform {

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE =
    static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND =
    static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH =
    static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT =
    static_cast<HRESULT>(0x8002000Eu);

// A string whose UTF-16 units follow a 32-bit byte count and end with a NUL
// unit; the pointer is to the first unit. Null is the empty string.
using BSTR = char16_t*;

// Copies |text| (NUL-terminated; null gives null).
BSTR SysAllocString(const char16_t* text);
// Copies |length| units of |text| (null |text|: that many zero units).
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
void SysFreeString(BSTR text);
// Units, not counting the terminator; 0 for null.
uint32_t SysStringLen(BSTR text);

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;  // in type descriptions only
inline constexpr VARTYPE VT_LPWSTR = 31;
inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

class IDispatch;
class ITypeInfo;  // platform/com/comtypelib.h

struct VARIANT {
  VARTYPE vt;
  union {
    int32_t lVal;
    BSTR bstrVal;
    IDispatch* pdispVal;
  };
};

void VariantInit(VARIANT* value);
// Frees what |value| owns (string, reference) and leaves it VT_EMPTY;
// DISP_E_BADVARTYPE (nothing touched) for a type this layer does not know.
HRESULT VariantClear(VARIANT* value);
// Clears |dest|, then makes it a copy of |source| (a new string, one more
// reference). |dest| may be |source|.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

using DISPID = int32_t;
using LCID = uint32_t;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr uint16_t DISPATCH_METHOD = 0x1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Arguments of Invoke, the last one first (rgvarg[cArgs - 1] is the first
// positional argument). A property put passes its value as the one named
// argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

// What a call that failed with DISP_E_EXCEPTION tells the script. The
// caller frees the strings.
struct EXCEPINFO {
  uint16_t wCode;
  BSTR bstrSource;
  BSTR bstrDescription;
  HRESULT scode;
};

class IDispatch : public IUnknown {
 public:
  // Number of type descriptions offered (0 or 1).
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  // The type description (index 0 only; DISP_E_BADINDEX otherwise or when
  // none is offered). The caller releases it.
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  // Member ids of |names| (|count| of them; the first is the member, the
  // rest its argument names). DISP_E_UNKNOWNNAME for an unknown member.
  virtual HRESULT GetIDsOfNames(REFIID riid, const char16_t* const* names,
                                uint32_t count, LCID lcid, DISPID* ids) = 0;
  // |riid| must be IID_NULL. |result|, |exception| and |arg_error| may be
  // null.
  virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid,
                         uint16_t flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, uint32_t* arg_error) = 0;
};

inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Error information: what went wrong, in which component, on which
// interface.
class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
};

class ICreateErrorInfo : public IUnknown {
 public:
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(const char16_t* source) = 0;
  virtual HRESULT SetDescription(const char16_t* description) = 0;
};

inline constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// A new, empty record (answers both interfaces).
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Makes |info| (may be null) the calling thread's error information;
// |reserved| must be 0.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Hands over the calling thread's error information and clears it: S_FALSE
// with a null |*info| when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

}  // namespace platform

#endif  // PLATFORM_COM_COMAUTO_H_
