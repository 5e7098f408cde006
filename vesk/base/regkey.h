// One open registry key with typed reads and writes of its values, and static
// helpers that take a full key path ("HKCU\Software\...") and open the key for
// a single operation. Every operation returns an HRESULT.
#ifndef VESK_BASE_REGKEY_H_
#define VESK_BASE_REGKEY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/registry.h"

namespace vesk_base {

using platform::E_INVALIDARG;
using platform::HRESULT;
using platform::HResultFromWin32;
using platform::HResultSucceeded;
using platform::S_FALSE;
using platform::S_OK;

using platform::HKEY;
using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::HKEY_USERS;
using platform::KEY_ALL_ACCESS;
using platform::KEY_READ;
using platform::KEY_WRITE;
using platform::REG_BINARY;
using platform::REG_DWORD;
using platform::REG_MULTI_SZ;
using platform::REG_QWORD;
using platform::REG_SZ;

class RegKey {
 public:
  RegKey();
  ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Creates (or opens) |key_name| below |parent|. On success the new key
  // replaces the one held before; on failure that one stays.
  HRESULT Create(HKEY parent, const char16_t* key_name);
  HRESULT Create(HKEY parent, const char16_t* key_name,
                 const char16_t* class_name, uint32_t options,
                 uint32_t access, const void* security_attributes,
                 uint32_t* disposition);

  // Opens an existing key (full access in the short form); replaces the held
  // key on success only.
  HRESULT Open(HKEY parent, const char16_t* key_name);
  HRESULT Open(HKEY parent, const char16_t* key_name, uint32_t access);

  // Closes the held key; S_OK when nothing was open.
  HRESULT Close();

  // Reads. None of them checks the stored type. Outputs are written only on
  // success.
  HRESULT GetValue(const char16_t* value_name, uint32_t* value) const;
  HRESULT GetValue(const char16_t* value_name, uint64_t* value) const;
  // The text up to its first NUL (an unterminated value is terminated).
  HRESULT GetValue(const char16_t* value_name,
                   std::unique_ptr<char16_t[]>* value) const;
  HRESULT GetValue(const char16_t* value_name, std::u16string* value) const;
  // The bytes (null for an empty value) and their count; the typed form also
  // reports the stored type.
  HRESULT GetValue(const char16_t* value_name,
                   std::unique_ptr<uint8_t[]>* value,
                   uint32_t* byte_count) const;
  HRESULT GetValue(const char16_t* value_name,
                   std::unique_ptr<uint8_t[]>* value, uint32_t* byte_count,
                   uint32_t* type) const;
  // A string list (REG_MULTI_SZ layout); E_INVALIDARG when it does not end in
  // two NULs.
  HRESULT GetValue(const char16_t* value_name,
                   std::vector<std::u16string>* value) const;

  // Writes.
  HRESULT SetValue(const char16_t* value_name, uint32_t value) const;
  HRESULT SetValue(const char16_t* value_name, uint64_t value) const;
  // REG_SZ including the terminating NUL.
  HRESULT SetValue(const char16_t* value_name, const char16_t* value) const;
  // REG_BINARY; a null |value| writes 0 bytes.
  HRESULT SetValue(const char16_t* value_name, const uint8_t* value,
                   uint32_t byte_count) const;
  HRESULT SetValue(const char16_t* value_name, const uint8_t* value,
                   uint32_t byte_count, uint32_t type) const;

  // S_FALSE when the value (or the key) does not exist.
  HRESULT DeleteValue(const char16_t* value_name);

  // Helpers on a full key path: the key is created (writes) or opened
  // (reads, deletes) for this one operation and closed again. An unknown root
  // gives 0x80070003 without touching the registry.
  static HRESULT SetValueStatic(const char16_t* full_key_name,
                                const char16_t* value_name, uint32_t value);
  static HRESULT SetValueStatic(const char16_t* full_key_name,
                                const char16_t* value_name,
                                const char16_t* value);
  static HRESULT GetValueStatic(const char16_t* full_key_name,
                                const char16_t* value_name, uint32_t* value);
  static HRESULT GetValueStatic(const char16_t* full_key_name,
                                const char16_t* value_name,
                                std::unique_ptr<char16_t[]>* value);
  static HRESULT GetValueStatic(const char16_t* full_key_name,
                                const char16_t* value_name,
                                std::u16string* value);
  static HRESULT DeleteValueStatic(const char16_t* full_key_name,
                                   const char16_t* value_name);

  // The root named before the first backslash (HKLM, HKCU, HKU, HKCR or their
  // long names, in any case), or null for any other name; |key_name| receives
  // the rest of the path.
  static HKEY SplitKeyPath(const std::u16string& full_key_name,
                           std::u16string* key_name);

  // Splits REG_MULTI_SZ data into its strings.
  static HRESULT MultiStringToList(const uint8_t* buffer, uint32_t byte_count,
                                   std::vector<std::u16string>* value);

 protected:
  // The common steps of the static helpers. |value| points at the value of
  // the type: uint32_t, uint64_t, a NUL-terminated char16_t string, or bytes
  // (REG_BINARY, REG_MULTI_SZ) counted by |byte_length|. For reads: uint32_t,
  // uint64_t, std::unique_ptr<char16_t[]>, std::vector<std::u16string>, or
  // std::unique_ptr<uint8_t[]> with the count in |*byte_length|. Any other
  // type gives 0x8007065D.
  static HRESULT SetValueStaticHelper(const char16_t* full_key_name,
                                      const char16_t* value_name,
                                      uint32_t type, const void* value,
                                      uint32_t byte_length);
  static HRESULT GetValueStaticHelper(const char16_t* full_key_name,
                                      const char16_t* value_name,
                                      uint32_t type, void* value,
                                      uint32_t* byte_length);

 private:
  HKEY key_ = nullptr;
};

}  // namespace vesk_base

#endif  // VESK_BASE_REGKEY_H_
