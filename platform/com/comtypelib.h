// Type descriptions on top of platform/com/comauto.h: a type library names a
// set of types (dispatch interfaces and the classes that implement them),
// each with its members, their dispatch ids, kinds and argument types, so
// that a script host can learn what an object offers without calling it.
//
// A library is built from a constant description (CreateTypeLib). An
// in-process server hands its library out through the DllGetTypeLib export;
// LoadRegTypeLib finds that module through the registration
// HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor>\0\linux64.
#ifndef PLATFORM_COM_COMTYPELIB_H_
#define PLATFORM_COM_COMTYPELIB_H_

#include <cstdint>

#include "platform/com/comauto.h"

namespace platform {

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND =
    static_cast<HRESULT>(0x8002802Bu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED =
    static_cast<HRESULT>(0x8002801Du);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY =
    static_cast<HRESULT>(0x80029C4Au);

inline constexpr DISPID MEMBERID_NIL = -1;

enum TYPEKIND : uint16_t { TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };
enum INVOKEKIND : uint16_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
};

// The constant description a library is made from; it must outlive every
// object made from it (static data).
struct TypeParamDescription {
  const char16_t* name;
  VARTYPE type;
};
struct TypeMemberDescription {
  const char16_t* name;
  DISPID id;
  INVOKEKIND kind;
  VARTYPE result;  // VT_EMPTY: none
  const TypeParamDescription* params;
  uint16_t param_count;
};
struct TypeDescription {
  const char16_t* name;
  GUID guid;
  TYPEKIND kind;
  const TypeMemberDescription* members;  // dispatch interfaces
  uint16_t member_count;
  const GUID* interfaces;  // classes: the interfaces they implement
  uint16_t interface_count;
};
struct TypeLibDescription {
  const char16_t* name;
  GUID libid;
  uint16_t major;
  uint16_t minor;
  const TypeDescription* types;
  uint16_t type_count;
};

struct TYPEATTR {
  GUID guid;
  TYPEKIND typekind;
  uint16_t cFuncs;
  uint16_t cImplTypes;
};
struct TLIBATTR {
  GUID guid;
  uint16_t wMajorVerNum;
  uint16_t wMinorVerNum;
};
// One member; |params| points into the library's description.
struct FUNCDESC {
  DISPID memid;
  INVOKEKIND invkind;
  VARTYPE result;
  uint16_t cParams;
  const TypeParamDescription* params;
};

class ITypeLib;

class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR* attr) = 0;
  // TYPE_E_ELEMENTNOTFOUND past the last member.
  virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC* desc) = 0;
  // The member's name, then its arguments' names: at most |max| of them,
  // the number written in |*count|. The caller frees the strings.
  virtual HRESULT GetNames(DISPID member, BSTR* names, uint32_t max,
                           uint32_t* count) = 0;
  // Members by name, ignoring case; DISP_E_UNKNOWNNAME for an unknown one.
  virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count,
                                DISPID* ids) = 0;
  // The name of |member|, or of the type itself for MEMBERID_NIL.
  virtual HRESULT GetDocumentation(DISPID member, BSTR* name) = 0;
  // Classes: the type of the |index|th interface they implement.
  virtual HRESULT GetImplTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) = 0;
};

class ITypeLib : public IUnknown {
 public:
  virtual uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR* attr) = 0;
  // The name of the |index|th type, or of the library for -1.
  virtual HRESULT GetDocumentation(int32_t index, BSTR* name) = 0;
};

inline constexpr IID IID_ITypeInfo = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeLib = {
    0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A library over |description| (one reference).
HRESULT CreateTypeLib(const TypeLibDescription* description, ITypeLib** lib);

// The export of an in-process server that hands out its type library.
using DllGetTypeLibFunc = HRESULT (*)(ITypeLib** lib);
inline constexpr char kDllGetTypeLibExport[] = "DllGetTypeLib";

// The registered library |libid| of version |major|.|minor|:
// TYPE_E_LIBNOTREGISTERED without its registration, TYPE_E_CANTLOADLIBRARY
// when the module it names cannot be loaded, has no DllGetTypeLib, or
// answers a library of another id or version.
HRESULT LoadRegTypeLib(REFGUID libid, uint16_t major, uint16_t minor,
                       LCID lcid, ITypeLib** lib);

}  // namespace platform

#endif  // PLATFORM_COM_COMTYPELIB_H_
