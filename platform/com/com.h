// A small component object model: GUIDs, reference-counted interfaces found
// through QueryInterface, class factories, and the process-wide table of
// class objects through which components are created.
//
// Components are created by class id. The table of class objects that code
// registered in this process (CoRegisterClassObject) is asked first; only
// when it has no matching entry is an in-process server looked up in the
// classes hive of the registry: HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32
// names the module (an absolute path), which is loaded with the dynamic
// loader and asked for the class object through its DllGetClassObject
// export. Loaded modules stay loaded for the life of the process.
//
// The table lives in the platform library, which every module of a process
// shares (see platform/os/platformos.cc), so a host program and the
// modules it loads see one table.
#ifndef PLATFORM_COM_COM_H_
#define PLATFORM_COM_COM_H_

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"

namespace platform {

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION =
    static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE =
    static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG =
    static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
inline constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
bool operator<(const GUID& a, const GUID& b);

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const IID& IID_NULL = GUID_NULL;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::string GuidToString(const GUID& guid);
// Parses that form (either case, braces required, nothing around it).
bool GuidFromString(const std::string& text, GUID* guid);

// The basic interface of every object. Objects are destroyed by their own
// Release, never through this interface.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid,
                                 void** object) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;
};

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Server contexts and registration kinds.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr uint32_t CLSCTX_ALL = CLSCTX_INPROC_SERVER |
                                       CLSCTX_INPROC_HANDLER |
                                       CLSCTX_LOCAL_SERVER |
                                       CLSCTX_REMOTE_SERVER;
inline constexpr uint32_t REGCLS_SINGLEUSE = 0;
inline constexpr uint32_t REGCLS_MULTIPLEUSE = 1;
inline constexpr uint32_t REGCLS_MULTI_SEPARATE = 2;

// The export of an in-process server that hands out its class objects.
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID clsid, REFIID riid,
                                          void** object);
inline constexpr char kDllGetClassObjectExport[] = "DllGetClassObject";

// Makes |object| the class object of |clsid| in this process for the
// contexts in |cls_context| (a reference is kept until it is revoked).
// |*cookie| identifies the registration. When several registrations of one
// class match, the oldest is used. A REGCLS_SINGLEUSE registration is handed
// out once.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object,
                              uint32_t cls_context, uint32_t flags,
                              uint32_t* cookie);
// Ends a registration; CO_E_OBJNOTREG for a cookie that is not registered.
HRESULT CoRevokeClassObject(uint32_t cookie);

// The class object of |clsid| as |riid|: a registered one, else (with
// CLSCTX_INPROC_SERVER in |cls_context|) the one of the registered
// in-process server. REGDB_E_CLASSNOTREG when neither exists,
// CO_E_ERRORINDLL when the server module cannot be loaded or has no
// DllGetClassObject. |server_info| must be null.
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t cls_context,
                         void* server_info, REFIID riid, void** object);

// CoGetClassObject for IClassFactory, then CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer,
                         uint32_t cls_context, REFIID riid, void** object);

// The class id named by HKEY_CLASSES_ROOT\<prog_id>\CLSID; CO_E_CLASSSTRING
// when the ProgID is not registered or its class id is malformed.
HRESULT CLSIDFromProgID(const char16_t* prog_id, CLSID* clsid);

// Registered class objects (for tests of code that registers them).
int RegisteredClassObjectCount();

}  // namespace platform

#endif  // PLATFORM_COM_COM_H_
