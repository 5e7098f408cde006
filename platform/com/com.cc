/*
 * Creates components by class id from two sources: a process-wide table of registered class
 * objects, and modules named in the registry. CoCreateInstance goes through CoGetClassObject,
 * which scans the table and otherwise falls back to FindServerEntry; there a module path is read,
 * converted to UTF-8, loaded and searched for its export. LoadRegTypeLib shares that module path
 * with a different key and export. The class table and the module table each have their own mutex,
 * and neither is held while a module loads, an interface is queried or a reference is released.
 */
#include "platform/com/com.h"

#include <dlfcn.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/comtypelib.h"
#include "platform/com/registry.h"

namespace platform {

namespace {

struct Registration {
  CLSID clsid;
  IUnknown* object;  // one reference held
  uint32_t context;
  uint32_t flags;
  // Set when the object is first handed out; it matters just for REGCLS_SINGLEUSE entries.
  bool used;
};

struct ClassTable {
  std::mutex lock;
  // By cookie; cookies grow, so the oldest registration comes first.
  std::map<uint32_t, Registration> entries;
  // Starts at 1 because 0 is what a refused registration leaves in the caller's cookie.
  uint32_t next_cookie = 1;
};

ClassTable& Table() {
  // Never deleted, so code that runs late in process exit can still revoke its cookies.
  static ClassTable* table = new ClassTable;
  return *table;
}

struct ModuleTable {
  std::mutex lock;
  // Keyed by UTF-8 path. The handles are never closed here, so entry points taken from them stay
  // valid.
  std::map<std::string, void*> handles;
};

ModuleTable& Modules() {
  static ModuleTable* modules = new ModuleTable;
  return *modules;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads |digits| hexadecimal digits at |*pos|.
bool ReadHex(const std::string& text, size_t* pos, int digits,
             uint32_t* value) {
  // The subtraction cannot wrap: |*pos| moves only past characters that exist, so it is at most
  // the text's size.
  if (text.size() - *pos < static_cast<size_t>(digits)) return false;
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[*pos + i]);
    if (d < 0) return false;
    // Each digit shifts in four bits, so |digits| may be at most 8 before the top ones fall out.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *pos += digits;
  *value = v;
  return true;
}

bool Expect(const std::string& text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// The text of a REG_SZ value of the classes hive ("" default value when
// |value_name| is null), as UTF-16 without its terminator.
bool ReadClassesString(const std::u16string& key_name,
                       const char16_t* value_name, std::u16string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key_name.c_str(), KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  uint32_t type = 0;
  uint32_t size = 0;
  // The first query passes no buffer and learns type and size. An odd size cannot be whole UTF-16
  // units and is refused.
  bool ok = RegQueryValueEx(key, value_name, &type, nullptr, &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && size % sizeof(char16_t) == 0;
  std::vector<uint8_t> bytes(size);
  if (ok && size > 0) {
    // The value may change between the two queries, so type and size are checked again before
    // |size| decides how much is copied out.
    ok = RegQueryValueEx(key, value_name, &type, bytes.data(), &size) ==
             ERROR_SUCCESS &&
         type == REG_SZ && size <= bytes.size() &&
         size % sizeof(char16_t) == 0;
  }
  RegCloseKey(key);
  if (!ok) return false;
  text->assign(reinterpret_cast<const char16_t*>(bytes.data()),
               size / sizeof(char16_t));
  // The cut at the first NUL drops a stored terminator and whatever follows it; a value stored
  // without one is kept whole.
  const size_t nul = text->find(u'\0');
  if (nul != std::u16string::npos) text->resize(nul);
  return true;
}

// Turns each char into one UTF-16 unit, which is right only for ASCII. The callers pass GUID text
// and version digits.
std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// A module path from the registry as the file system wants it.
bool PathToUtf8(const std::u16string& path, std::string* out) {
  // Naming the byte order keeps iconv from treating a leading byte order mark as a hint; it
  // matches char16_t in memory on a little-endian machine.
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> input(reinterpret_cast<const char*>(path.data()),
                          reinterpret_cast<const char*>(path.data()) +
                              path.size() * sizeof(char16_t));
  // One UTF-16 unit becomes at most 3 bytes, and a surrogate pair (two units) becomes 4, so the
  // output always fits. The extra byte keeps the buffer non-empty for an empty path.
  std::vector<char> output(path.size() * 3 + 1);
  char* in = input.data();
  size_t in_left = input.size();
  char* outp = output.data();
  size_t out_left = output.size();
  const size_t done = iconv(cd, &in, &in_left, &outp, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || in_left != 0) return false;
  out->assign(output.data(), output.size() - out_left);
  return true;
}

// The export |name| of the module named by the default value of the classes
// key |key_name|: |missing| when the key names none, CO_E_ERRORINDLL when
// it cannot be loaded or lacks the export.
HRESULT FindModuleExport(const std::u16string& key_name, const char* name,
                         HRESULT missing, void** symbol) {
  std::u16string path16;
  // A key that cannot be read and an empty value both count as not registered. Past this point a
  // module is named, so failures are reported as module errors.
  if (!ReadClassesString(key_name, nullptr, &path16) || path16.empty()) {
    return missing;
  }
  std::string path;
  // Only absolute paths: a bare name would be looked for along the loader's
  // search path.
  if (!PathToUtf8(path16, &path) || path.empty() || path[0] != '/' ||
      path.find('\0') != std::string::npos) {
    return CO_E_ERRORINDLL;
  }
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(Modules().lock);
    auto it = Modules().handles.find(path);
    if (it != Modules().handles.end()) handle = it->second;
  }
  if (!handle) {
    // Not under a lock: the module's load hooks may register class objects.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_ERRORINDLL;
    std::lock_guard<std::mutex> hold(Modules().lock);
    // A second load of the same file only counted up the loader's
    // reference; the module stays loaded either way.
    Modules().handles.emplace(path, handle);
  }
  *symbol = dlsym(handle, name);
  return *symbol ? S_OK : CO_E_ERRORINDLL;
}

// The DllGetClassObject of the in-process server registered for |clsid|.
HRESULT FindServerEntry(REFCLSID clsid, DllGetClassObjectFunc* entry) {
  void* symbol = nullptr;
  const HRESULT hr = FindModuleExport(
      u"CLSID\\" + Widen(GuidToString(clsid)) + u"\\InprocServer32",
      kDllGetClassObjectExport, REGDB_E_CLASSNOTREG, &symbol);
  if (Failed(hr)) return hr;
  *entry = reinterpret_cast<DllGetClassObjectFunc>(symbol);
  return S_OK;
}

}  // namespace

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// Orders by the numeric fields first and then by the bytes of Data4, consistent with operator==,
// so GUIDs can serve as keys of ordered containers.
bool operator<(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) < 0;
}

std::string GuidToString(const GUID& guid) {
  // 32 digits, four dashes and two braces make 38 characters, plus the NUL.
  char text[39];
  std::snprintf(text, sizeof(text),
                "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

bool GuidFromString(const std::string& text, GUID* guid) {
  if (!guid || text.size() != 38) return false;
  // Parsing fills a local, so malformed text leaves the caller's |*guid| as it was.
  GUID parsed;
  size_t pos = 0;
  uint32_t v = 0;
  if (!Expect(text, &pos, '{') || !ReadHex(text, &pos, 8, &parsed.Data1) ||
      !Expect(text, &pos, '-') || !ReadHex(text, &pos, 4, &v)) {
    return false;
  }
  parsed.Data2 = static_cast<uint16_t>(v);
  if (!Expect(text, &pos, '-') || !ReadHex(text, &pos, 4, &v)) return false;
  parsed.Data3 = static_cast<uint16_t>(v);
  if (!Expect(text, &pos, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The last dash stands after the second byte of Data4, as in 8293-A4B5C6D7E8F9.
    if (i == 2 && !Expect(text, &pos, '-')) return false;
    if (!ReadHex(text, &pos, 2, &v)) return false;
    parsed.Data4[i] = static_cast<uint8_t>(v);
  }
  if (!Expect(text, &pos, '}') || pos != text.size()) return false;
  *guid = parsed;
  return true;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object,
                              uint32_t cls_context, uint32_t flags,
                              uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!object || (cls_context & CLSCTX_ALL) == 0 ||
      flags > REGCLS_MULTI_SEPARATE) {
    return E_INVALIDARG;
  }
  // This is the table's reference, given back by CoRevokeClassObject. Taking it before the lock
  // keeps the object's code out of the locked section.
  object->AddRef();
  ClassTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  uint32_t id = table.next_cookie++;
  // When the counter wraps after 0xFFFFFFFF, 0 is skipped so that it never names a registration.
  if (table.next_cookie == 0) table.next_cookie = 1;
  table.entries[id] = Registration{clsid, object, cls_context, flags, false};
  *cookie = id;
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  IUnknown* object = nullptr;
  {
    ClassTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.entries.find(cookie);
    if (it == table.entries.end()) return CO_E_OBJNOTREG;
    object = it->second.object;
    table.entries.erase(it);
  }
  // Outside the lock: the last release may run the object's own code.
  object->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t cls_context,
                         void* server_info, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (server_info) return E_INVALIDARG;
  IUnknown* registered = nullptr;
  {
    ClassTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    for (auto& [cookie, entry] : table.entries) {
      // One shared context bit is enough for a match.
      if (entry.clsid != clsid || (entry.context & cls_context) == 0) continue;
      // A spent single-use entry stays in the table until it is revoked but is passed over, so a
      // later registration or the registry can answer instead.
      if (entry.flags == REGCLS_SINGLEUSE && entry.used) continue;
      entry.used = true;
      registered = entry.object;
      // Taken under the lock, so a revoke on another thread cannot drop the last reference before
      // the query below.
      registered->AddRef();
      break;
    }
  }
  if (registered) {
    // The registered object's answer is final: if it lacks |riid|, its error is returned and the
    // registry is not tried.
    HRESULT hr = registered->QueryInterface(riid, object);
    registered->Release();
    return hr;
  }
  if ((cls_context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunc entry = nullptr;
  HRESULT hr = FindServerEntry(clsid, &entry);
  if (Failed(hr)) return hr;
  return entry(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer,
                         uint32_t cls_context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, cls_context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (Failed(hr)) return hr;
  // Covers a server that reports success without giving a factory, which would otherwise be called
  // through null.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, object);
  factory->Release();
  return hr;
}

HRESULT CLSIDFromProgID(const char16_t* prog_id, CLSID* clsid) {
  if (!prog_id || !clsid) return E_INVALIDARG;
  std::u16string name(prog_id);
  // A backslash would let the name walk into subkeys: "A\B" would read the key A\B\CLSID.
  if (name.empty() || name.find(u'\\') != std::u16string::npos) {
    return CO_E_CLASSSTRING;
  }
  std::u16string text;
  if (!ReadClassesString(name + u"\\CLSID", nullptr, &text)) {
    return CO_E_CLASSSTRING;
  }
  std::string ascii;
  for (char16_t c : text) {
    // Without this check the narrowing could forge a digit: U+0130 would be cut to 0x30, which is
    // '0'.
    if (c > 0x7F) return CO_E_CLASSSTRING;
    ascii.push_back(static_cast<char>(c));
  }
  return GuidFromString(ascii, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT LoadRegTypeLib(REFGUID libid, uint16_t major, uint16_t minor,
                       LCID /*lcid*/, ITypeLib** lib) {
  if (lib == nullptr) return E_POINTER;
  *lib = nullptr;
  char version[16];
  // Both parts are hexadecimal without padding, so version 10.2 is looked up as "a.2". The
  // longest, "ffff.ffff", needs 10 bytes with its NUL.
  std::snprintf(version, sizeof(version), "%x.%x", major, minor);
  void* symbol = nullptr;
  const HRESULT hr = FindModuleExport(
      u"TypeLib\\" + Widen(GuidToString(libid)) + u"\\" + Widen(version) +
          u"\\0\\linux64",
      kDllGetTypeLibExport, TYPE_E_LIBNOTREGISTERED, &symbol);
  // Just "not registered" passes through unchanged; a module that cannot be loaded or lacks the
  // export becomes TYPE_E_CANTLOADLIBRARY below.
  if (hr == TYPE_E_LIBNOTREGISTERED) return hr;
  ITypeLib* found = nullptr;
  if (Failed(hr) ||
      Failed(reinterpret_cast<DllGetTypeLibFunc>(symbol)(&found)) || !found) {
    return TYPE_E_CANTLOADLIBRARY;
  }
  TLIBATTR attr = {};
  // The registry says only where the module is, so the library itself must confirm its id and
  // exact version. If 1.0 was asked for and the module holds 1.1, it is released and the call
  // fails.
  if (Failed(found->GetLibAttr(&attr)) || attr.guid != libid ||
      attr.wMajorVerNum != major || attr.wMinorVerNum != minor) {
    found->Release();
    return TYPE_E_CANTLOADLIBRARY;
  }
  *lib = found;
  return S_OK;
}

// Spent single-use registrations count too, since entries leave the table only when revoked.
int RegisteredClassObjectCount() {
  ClassTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  return static_cast<int>(table.entries.size());
}

}  // namespace platform
