/*
 * Writes and removes the registry entries through which COM finds the control. Entries builds the
 * full list of keys and values from the module's path, and Register clears the class key and then
 * writes that list in order. If a write fails, Register calls Unregister, so a failed registration
 * is taken back rather than left half written. The key helpers are shared by both directions,
 * which keeps what is removed in step with what is written.
 */
#include "vesk/vernostin/plugin/activex/axregistration.h"

#include <string>
#include <vector>

#include "vesk/base/logging.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/plugin/activex/oveskplugininterface.h"

namespace ostin {

namespace {

using platform::HRESULT;

std::u16string Guid16(const platform::GUID& guid) {
  return vesk_base::ToUtf16(platform::GuidToString(guid));
}

std::u16string AppIdKey() { return u"AppID\\" + Guid16(APPID_VeskPlugin); }
std::u16string AppIdModuleKey() {
  return std::u16string(u"AppID\\") + AxRegistration::kAppIdModule;
}
std::u16string ClassKey() { return u"CLSID\\" + Guid16(CLSID_OVeskPlugin); }
// Registration writes below the "1.0" subkey of this key; removal takes this key itself and with
// it the whole tree.
std::u16string TypeLibKey() {
  return u"TypeLib\\" + Guid16(LIBID_OVeskPluginLib);
}
std::u16string InterfaceKey() {
  return u"Interface\\" + Guid16(IID_OVeskPluginInterface);
}

// One value to write: the key below HKEY_CLASSES_ROOT, the value name (null:
// the key's default value) and the text (null: the key only).
struct Entry {
  std::u16string key;
  // Null selects the key's default value, not the absence of a value; has_text tells whether there
  // is a value to write.
  const char16_t* name;
  std::u16string text;
  bool has_text;
};

Entry Value(const std::u16string& key, const char16_t* name,
            const std::u16string& text) {
  return Entry{key, name, text, true};
}

// For keys whose mere presence is the information, such as "Programmable".
Entry KeyOnly(const std::u16string& key) {
  return Entry{key, nullptr, std::u16string(), false};
}

// The same path serves as the server file and as the type library's file, so moving the module
// calls for a new registration.
std::vector<Entry> Entries(const std::string& module_path) {
  const std::u16string clsid = Guid16(CLSID_OVeskPlugin);
  const std::u16string appid = Guid16(APPID_VeskPlugin);
  const std::u16string libid = Guid16(LIBID_OVeskPluginLib);
  const std::u16string path = vesk_base::ToUtf16(module_path);
  // Keeps the final slash: "/opt/x/mod.so" gives "/opt/x/". Register has already checked that the
  // path begins with a slash, so one is found.
  std::string folder = module_path.substr(0, module_path.rfind('/') + 1);
  const std::u16string desc = AxRegistration::kDescription;
  const std::u16string prog = kProgId;
  const std::u16string vprog = kVersionIndependentProgId;
  const std::u16string cls = ClassKey();
  const std::u16string lib = TypeLibKey() + u"\\1.0";
  return {
      Value(AppIdKey(), nullptr, AxRegistration::kAppIdName),
      Value(AppIdModuleKey(), u"AppID", appid),
      Value(prog, nullptr, desc),
      Value(prog + u"\\CLSID", nullptr, clsid),
      Value(vprog, nullptr, desc),
      Value(vprog + u"\\CLSID", nullptr, clsid),
      Value(vprog + u"\\CurVer", nullptr, prog),
      Value(cls, nullptr, desc),
      Value(cls + u"\\ProgID", nullptr, prog),
      Value(cls + u"\\VersionIndependentProgID", nullptr, vprog),
      KeyOnly(cls + u"\\Programmable"),
      Value(cls + u"\\InprocServer32", nullptr, path),
      Value(cls + u"\\InprocServer32", u"ThreadingModel",
            AxRegistration::kThreadingModel),
      Value(cls, u"AppID", appid),
      Value(cls + u"\\TypeLib", nullptr, libid),
      // The type library is part of the module file.
      Value(lib, nullptr, kTypeLibName),
      Value(lib + u"\\0\\linux64", nullptr, path),
      Value(lib + u"\\FLAGS", nullptr, u"0"),
      Value(lib + u"\\HELPDIR", nullptr, vesk_base::ToUtf16(folder)),
      Value(InterfaceKey(), nullptr, kInterfaceName),
      Value(InterfaceKey() + u"\\TypeLib", nullptr, libid),
      Value(InterfaceKey() + u"\\TypeLib", u"Version", u"1.0"),
  };
}

// Removes one key tree; an absent key is no failure.
bool RemoveKey(const std::u16string& key) {
  // Deletes the key with its subkeys, so callers name only the top of each tree.
  int32_t result = platform::RegDeleteTree(platform::HKEY_CLASSES_ROOT,
                                           key.c_str());
  // Treating an absent key as success lets a first registration and a repeated removal go through.
  if (result == platform::ERROR_SUCCESS ||
      result == platform::ERROR_FILE_NOT_FOUND) {
    return true;
  }
  LOG(LS_ERROR) << "AxRegistration: removing "
                << vesk_base::ToUtf8(key.data(), key.size())
                << " failed, error=" << result;
  return false;
}

}  // namespace

HRESULT AxRegistration::Register(const std::string& module_path) {
  // A relative path would be resolved against the current folder of whichever process loads the
  // control, so it is refused before anything in the registry is touched.
  if (module_path.empty() || module_path[0] != '/') {
    LOG(LS_ERROR) << "AxRegistration: module path is not absolute: "
                  << module_path;
    return platform::SELFREG_E_CLASS;
  }
  // Nothing of an older registration stays below the class key.
  if (!RemoveKey(ClassKey())) return platform::SELFREG_E_CLASS;
  for (const Entry& entry : Entries(module_path)) {
    vesk_base::RegKey key;
    HRESULT hr = key.Create(platform::HKEY_CLASSES_ROOT, entry.key.c_str());
    // Entries without text are complete once their key exists; for the others the value is written
    // only if the key could be created.
    if (vesk_base::HResultSucceeded(hr) && entry.has_text) {
      hr = key.SetValue(entry.name, entry.text.c_str());
    }
    if (!vesk_base::HResultSucceeded(hr)) {
      LOG(LS_ERROR) << "AxRegistration: writing "
                    << vesk_base::ToUtf8(entry.key.data(), entry.key.size())
                    << " failed, hr=" << hr;
      // Removes the entries written so far and also those that an earlier registration left under
      // the same keys. Its own result is dropped, since failure is reported either way.
      Unregister();
      return platform::SELFREG_E_CLASS;
    }
  }
  return platform::S_OK;
}

HRESULT AxRegistration::Unregister() {
  // The AppID key itself is shared with other servers and stays.
  const std::u16string keys[] = {
      AppIdKey(),       AppIdModuleKey(), kProgId,        kVersionIndependentProgId,
      ClassKey(),       TypeLibKey(),     InterfaceKey(),
  };
  bool ok = true;
  // RemoveKey stands before the "&&" so that it runs for every key; the other way round, the first
  // failure would leave the remaining keys in place.
  for (const std::u16string& key : keys) ok = RemoveKey(key) && ok;
  return ok ? platform::S_OK : platform::SELFREG_E_CLASS;
}

}  // namespace ostin
