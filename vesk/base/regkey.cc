/*
 * Reads, writes and deletes registry values through one held handle, turning Win32 status codes
 * into HRESULTs on the way. Text and byte reads query twice, first for the size and then for the
 * data, while numbers are read in one call into a fixed buffer. Create or Open has to succeed
 * before there is a key to work on, and both give up the old handle after the new one exists. The
 * static helpers split a full path into root and subkey, run one member call on a local RegKey,
 * and merge its result with that of the close.
 */
#include "vesk/base/regkey.h"

#include <cstring>

namespace vesk_base {

namespace {

// Returned by the static helpers when the path names no known root; DeleteValue also takes it,
// like kFileNotFound, as a sign that there was nothing to delete.
constexpr HRESULT kPathNotFound =
    HResultFromWin32(platform::ERROR_PATH_NOT_FOUND);
constexpr HRESULT kFileNotFound =
    HResultFromWin32(platform::ERROR_FILE_NOT_FOUND);
constexpr HRESULT kDatatypeMismatch =
    HResultFromWin32(platform::ERROR_DATATYPE_MISMATCH);

// Counts 16-bit units, not characters: a surrogate pair counts as two. The text must be
// NUL-terminated, since nothing else stops the loop.
size_t Length16(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Leaves everything outside a-z as it is, so the result does not depend on the locale. That is
// enough for root names, which are plain ASCII.
char16_t ToUpperAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A'))
                                  : c;
}

// A null |data| asks for the size alone. |byte_count| works both ways: it gives the room in |data|
// going in and holds the value's size coming out.
HRESULT Query(HKEY key, const char16_t* value_name, uint32_t* type,
              void* data, uint32_t* byte_count) {
  return HResultFromWin32(platform::RegQueryValueEx(
      key, value_name, type, static_cast<uint8_t*>(data), byte_count));
}

HRESULT Write(HKEY key, const char16_t* value_name, uint32_t type,
              const void* data, uint32_t byte_count) {
  return HResultFromWin32(platform::RegSetValueEx(
      key, value_name, type, static_cast<const uint8_t*>(data), byte_count));
}

// A number read into a variable of |size| bytes; the variable is written only
// on success, and a shorter stored value is zero-extended.
HRESULT QueryNumber(HKEY key, const char16_t* value_name, void* out,
                    uint32_t size) {
  // Eight bytes cover both callers, which pass 4 or 8; a larger |size| would run past the buffer.
  // The zeros supply the high bytes of a short value, because the low byte is stored first.
  uint8_t buffer[8] = {};
  // The capacity offered is that of the caller's variable, not of the buffer. An 8-byte value read
  // as uint32_t therefore fails instead of losing its upper half.
  uint32_t byte_count = size;
  HRESULT hr = Query(key, value_name, nullptr, buffer, &byte_count);
  // Copies |size| bytes, not |byte_count|, so old high bytes in the variable are replaced too: a
  // stored DWORD 0xDEADBEEF read into a uint64_t gives 0x00000000DEADBEEF.
  if (HResultSucceeded(hr)) memcpy(out, buffer, size);
  return hr;
}

// The text of a string value, up to its first NUL. |size| is the byte count
// the first query reported; the buffer has a NUL unit beyond it even when the
// count is odd.
HRESULT QueryText(HKEY key, const char16_t* value_name, uint32_t size,
                  std::unique_ptr<char16_t[]>* text) {
  // Rounds up to whole units and adds one: 12 bytes give 7 units, 3 bytes give 3. Widening to
  // size_t first keeps the sum from wrapping at the largest 32-bit size.
  size_t units = (static_cast<size_t>(size) + 1) / 2 + 1;
  std::unique_ptr<char16_t[]> buffer(new char16_t[units]());
  // Offers the reported size rather than the whole buffer, which keeps the last unit zero. If the
  // value has grown since the first query, this call fails and |*text| stays as it was.
  uint32_t byte_count = size;
  HRESULT hr = Query(key, value_name, nullptr, buffer.get(), &byte_count);
  if (HResultSucceeded(hr)) *text = std::move(buffer);
  return hr;
}

// The result of a one-operation helper: the operation's, or the close's when
// the operation succeeded and the close did not.
HRESULT Finish(HRESULT hr, RegKey* key) {
  // The close runs even after a failed operation. S_FALSE counts as success here, so it survives a
  // good close but gives way to a close error.
  HRESULT close_hr = key->Close();
  return HResultSucceeded(hr) && !HResultSucceeded(close_hr) ? close_hr : hr;
}

}  // namespace

RegKey::RegKey() = default;

// The result of this close is lost; a caller that needs it has to call Close itself beforehand.
RegKey::~RegKey() { Close(); }

HRESULT RegKey::Create(HKEY parent, const char16_t* key_name) {
  return Create(parent, key_name, nullptr, platform::REG_OPTION_NON_VOLATILE,
                KEY_ALL_ACCESS, nullptr, nullptr);
}

HRESULT RegKey::Create(HKEY parent, const char16_t* key_name,
                       const char16_t* class_name, uint32_t options,
                       uint32_t access, const void* security_attributes,
                       uint32_t* disposition) {
  // The new handle is kept in a local until the call has succeeded, so a failure leaves key_
  // untouched.
  HKEY key = nullptr;
  uint32_t created = 0;
  HRESULT hr = HResultFromWin32(
      platform::RegCreateKeyEx(parent, key_name, class_name, options, access,
                               security_attributes, &key, &created));
  if (!HResultSucceeded(hr)) return hr;
  // Must come before the assignment: afterwards it would close the new handle and leak the old
  // one. Its result is dropped, as |hr| reports on the creation.
  Close();
  key_ = key;
  // Optional, and written on success alone.
  if (disposition) *disposition = created;
  return hr;
}

HRESULT RegKey::Open(HKEY parent, const char16_t* key_name) {
  return Open(parent, key_name, KEY_ALL_ACCESS);
}

HRESULT RegKey::Open(HKEY parent, const char16_t* key_name, uint32_t access) {
  HKEY key = nullptr;
  HRESULT hr = HResultFromWin32(
      platform::RegOpenKeyEx(parent, key_name, access, &key));
  if (!HResultSucceeded(hr)) return hr;
  // Same order as in Create: release the old handle, then take over the new one.
  Close();
  key_ = key;
  return hr;
}

HRESULT RegKey::Close() {
  // Makes repeated calls harmless, which the destructor relies on after an explicit Close.
  if (!key_) return S_OK;
  HRESULT hr = HResultFromWin32(platform::RegCloseKey(key_));
  // Cleared even when the close failed, so the same handle is not closed a second time.
  key_ = nullptr;
  return hr;
}

// Here and in the reads and writes below, a null value, count or key path
// is refused with E_INVALIDARG: the registry calls would write through it,
// or read from it, and crash.
HRESULT RegKey::GetValue(const char16_t* value_name, uint32_t* value) const {
  if (!value) return E_INVALIDARG;
  return QueryNumber(key_, value_name, value, sizeof(*value));
}

HRESULT RegKey::GetValue(const char16_t* value_name, uint64_t* value) const {
  if (!value) return E_INVALIDARG;
  return QueryNumber(key_, value_name, value, sizeof(*value));
}

HRESULT RegKey::GetValue(const char16_t* value_name,
                         std::unique_ptr<char16_t[]>* value) const {
  if (!value) return E_INVALIDARG;
  uint32_t size = 0;
  HRESULT hr = Query(key_, value_name, nullptr, nullptr, &size);
  if (!HResultSucceeded(hr)) return hr;
  // An empty value becomes a one-unit empty string, so after success the caller can read through
  // the pointer without a null check.
  if (size == 0) {
    value->reset(new char16_t[1]());
    return hr;
  }
  return QueryText(key_, value_name, size, value);
}

HRESULT RegKey::GetValue(const char16_t* value_name,
                         std::u16string* value) const {
  if (!value) return E_INVALIDARG;
  uint32_t size = 0;
  HRESULT hr = Query(key_, value_name, nullptr, nullptr, &size);
  if (!HResultSucceeded(hr)) return hr;
  if (size == 0) {
    value->clear();
    return hr;
  }
  // Read into a local first, so that a failure of the second query leaves |*value| unchanged. The
  // assign below then stops at the first NUL.
  std::unique_ptr<char16_t[]> text;
  hr = QueryText(key_, value_name, size, &text);
  if (HResultSucceeded(hr)) value->assign(text.get());
  return hr;
}

HRESULT RegKey::GetValue(const char16_t* value_name,
                         std::unique_ptr<uint8_t[]>* value,
                         uint32_t* byte_count) const {
  uint32_t type = 0;
  return GetValue(value_name, value, byte_count, &type);
}

HRESULT RegKey::GetValue(const char16_t* value_name,
                         std::unique_ptr<uint8_t[]>* value,
                         uint32_t* byte_count, uint32_t* type) const {
  // All three outputs are checked before the first query because they are filled together, after
  // the last step that can fail.
  if (!value || !byte_count || !type) return E_INVALIDARG;
  uint32_t size = 0;
  uint32_t stored_type = 0;
  HRESULT hr = Query(key_, value_name, &stored_type, nullptr, &size);
  if (!HResultSucceeded(hr)) return hr;
  std::unique_ptr<uint8_t[]> bytes;
  // An empty value skips the second query, leaving |bytes| null and the type from the first one.
  // Otherwise the second call updates both |size| and |stored_type|, so the count matches the
  // bytes fetched even if the value shrank in between.
  if (size != 0) {
    bytes.reset(new uint8_t[size]());
    hr = Query(key_, value_name, &stored_type, bytes.get(), &size);
    if (!HResultSucceeded(hr)) return hr;
  }
  *value = std::move(bytes);
  *byte_count = size;
  *type = stored_type;
  return hr;
}

HRESULT RegKey::GetValue(const char16_t* value_name,
                         std::vector<std::u16string>* value) const {
  if (!value) return E_INVALIDARG;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t byte_count = 0;
  HRESULT hr = GetValue(value_name, &bytes, &byte_count);
  if (!HResultSucceeded(hr)) return hr;
  // The parse has its own failure: data of the wrong shape gives E_INVALIDARG although the read
  // succeeded.
  return MultiStringToList(bytes.get(), byte_count, value);
}

HRESULT RegKey::SetValue(const char16_t* value_name, uint32_t value) const {
  return Write(key_, value_name, REG_DWORD, &value, sizeof(value));
}

HRESULT RegKey::SetValue(const char16_t* value_name, uint64_t value) const {
  return Write(key_, value_name, REG_QWORD, &value, sizeof(value));
}

HRESULT RegKey::SetValue(const char16_t* value_name,
                         const char16_t* value) const {
  if (!value) return E_INVALIDARG;
  // The terminator is stored as well: "hello" takes (5 + 1) * 2 = 12 bytes.
  size_t bytes = (Length16(value) + 1) * sizeof(char16_t);
  // The stored size is 32 bits: a longer text would be cut and stored
  // without its end.
  if (bytes > UINT32_MAX) return E_INVALIDARG;
  return Write(key_, value_name, REG_SZ, value, static_cast<uint32_t>(bytes));
}

HRESULT RegKey::SetValue(const char16_t* value_name, const uint8_t* value,
                         uint32_t byte_count) const {
  return Write(key_, value_name, REG_BINARY, value, value ? byte_count : 0);
}

HRESULT RegKey::SetValue(const char16_t* value_name, const uint8_t* value,
                         uint32_t byte_count, uint32_t type) const {
  // Pointer and count go through unchanged, so a caller with a null |value| has to pass 0 itself.
  return Write(key_, value_name, type, value, byte_count);
}

HRESULT RegKey::DeleteValue(const char16_t* value_name) {
  HRESULT hr =
      HResultFromWin32(platform::RegDeleteValue(key_, value_name));
  // S_FALSE is a success code, so callers that test for success treat a missing value like a
  // deleted one. Other errors pass through.
  if (hr == kFileNotFound || hr == kPathNotFound) return S_FALSE;
  return hr;
}

HRESULT RegKey::SetValueStatic(const char16_t* full_key_name,
                               const char16_t* value_name, uint32_t value) {
  return SetValueStaticHelper(full_key_name, value_name, REG_DWORD, &value, 0);
}

HRESULT RegKey::SetValueStatic(const char16_t* full_key_name,
                               const char16_t* value_name,
                               const char16_t* value) {
  return SetValueStaticHelper(full_key_name, value_name, REG_SZ, value, 0);
}

HRESULT RegKey::GetValueStatic(const char16_t* full_key_name,
                               const char16_t* value_name, uint32_t* value) {
  return GetValueStaticHelper(full_key_name, value_name, REG_DWORD, value,
                              nullptr);
}

HRESULT RegKey::GetValueStatic(const char16_t* full_key_name,
                               const char16_t* value_name,
                               std::unique_ptr<char16_t[]>* value) {
  return GetValueStaticHelper(full_key_name, value_name, REG_SZ, value,
                              nullptr);
}

HRESULT RegKey::GetValueStatic(const char16_t* full_key_name,
                               const char16_t* value_name,
                               std::u16string* value) {
  // Has to be checked here, because the helper is handed the address of |text| and cannot see a
  // null |value|.
  if (!value) return E_INVALIDARG;
  std::unique_ptr<char16_t[]> text;
  HRESULT hr = GetValueStatic(full_key_name, value_name, &text);
  if (HResultSucceeded(hr) && text) value->assign(text.get());
  return hr;
}

HRESULT RegKey::DeleteValueStatic(const char16_t* full_key_name,
                                  const char16_t* value_name) {
  // SplitKeyPath takes a std::u16string, which must not be built from a null pointer.
  if (!full_key_name) return E_INVALIDARG;
  std::u16string key_name;
  HKEY root = SplitKeyPath(full_key_name, &key_name);
  if (!root) return kPathNotFound;
  RegKey key;
  // Open rather than Create, so a deletion does not bring a missing key into being. That case
  // comes back as the open error, not as S_FALSE.
  HRESULT hr = key.Open(root, key_name.c_str(), KEY_ALL_ACCESS);
  if (!HResultSucceeded(hr)) return hr;
  hr = key.DeleteValue(value_name);
  return Finish(hr, &key);
}

HRESULT RegKey::SetValueStaticHelper(const char16_t* full_key_name,
                                     const char16_t* value_name,
                                     uint32_t type, const void* value,
                                     uint32_t byte_length) {
  if (!full_key_name) return E_INVALIDARG;
  // These types are dereferenced or measured below, while the two byte types accept null as empty
  // data. Checking ahead of Create keeps a bad argument from creating the key.
  if (!value && (type == REG_DWORD || type == REG_QWORD || type == REG_SZ)) {
    return E_INVALIDARG;
  }
  std::u16string key_name;
  HKEY root = SplitKeyPath(full_key_name, &key_name);
  if (!root) return kPathNotFound;
  RegKey key;
  HRESULT hr = key.Create(root, key_name.c_str());
  if (!HResultSucceeded(hr)) return hr;
  // Each cast both states what |value| must point at and selects the SetValue overload. A pointer
  // to another type cannot be detected through void*.
  switch (type) {
    case REG_DWORD:
      hr = key.SetValue(value_name, *static_cast<const uint32_t*>(value));
      break;
    case REG_QWORD:
      hr = key.SetValue(value_name, *static_cast<const uint64_t*>(value));
      break;
    case REG_SZ:
      hr = key.SetValue(value_name, static_cast<const char16_t*>(value));
      break;
    case REG_BINARY:
      hr = key.SetValue(value_name, static_cast<const uint8_t*>(value),
                        byte_length);
      break;
    case REG_MULTI_SZ:
      // The typed SetValue does not turn null into zero bytes as the REG_BINARY form does, so it
      // is done here.
      hr = key.SetValue(value_name, static_cast<const uint8_t*>(value),
                        value ? byte_length : 0, REG_MULTI_SZ);
      break;
    default:
      hr = kDatatypeMismatch;
      break;
  }
  return Finish(hr, &key);
}

HRESULT RegKey::GetValueStaticHelper(const char16_t* full_key_name,
                                     const char16_t* value_name,
                                     uint32_t type, void* value,
                                     uint32_t* byte_length) {
  if (!full_key_name || !value) return E_INVALIDARG;
  // Among the readable types, REG_BINARY alone hands back a count; the others leave |byte_length|
  // unused and may get null.
  if (type == REG_BINARY && !byte_length) return E_INVALIDARG;
  std::u16string key_name;
  HKEY root = SplitKeyPath(full_key_name, &key_name);
  if (!root) return kPathNotFound;
  RegKey key;
  // Read access is enough here and lets keys be read that the caller may not change.
  HRESULT hr = key.Open(root, key_name.c_str(), KEY_READ);
  if (!HResultSucceeded(hr)) return hr;
  switch (type) {
    case REG_DWORD:
      hr = key.GetValue(value_name, static_cast<uint32_t*>(value));
      break;
    case REG_QWORD:
      hr = key.GetValue(value_name, static_cast<uint64_t*>(value));
      break;
    case REG_SZ:
      hr = key.GetValue(value_name,
                        static_cast<std::unique_ptr<char16_t[]>*>(value));
      break;
    case REG_MULTI_SZ:
      hr = key.GetValue(value_name,
                        static_cast<std::vector<std::u16string>*>(value));
      break;
    case REG_BINARY:
      hr = key.GetValue(value_name,
                        static_cast<std::unique_ptr<uint8_t[]>*>(value),
                        byte_length);
      break;
    default:
      hr = kDatatypeMismatch;
      break;
  }
  return Finish(hr, &key);
}

HKEY RegKey::SplitKeyPath(const std::u16string& full_key_name,
                          std::u16string* key_name) {
  size_t slash = full_key_name.find(u'\\');
  std::u16string root = full_key_name.substr(0, slash);
  if (key_name) {
    // Without this branch npos + 1 would wrap to 0 and hand back the root name as the subkey.
    if (slash == std::u16string::npos) {
      key_name->clear();
    } else {
      *key_name = full_key_name.substr(slash + 1);
    }
  }
  // Changes the copied root alone; the rest of the path keeps its spelling. The comparisons below
  // are on the whole name, so "HKCUX" matches nothing.
  for (char16_t& c : root) c = ToUpperAscii(c);
  if (root == u"HKLM" || root == u"HKEY_LOCAL_MACHINE") {
    return HKEY_LOCAL_MACHINE;
  }
  if (root == u"HKCU" || root == u"HKEY_CURRENT_USER") {
    return HKEY_CURRENT_USER;
  }
  if (root == u"HKU" || root == u"HKEY_USERS") return HKEY_USERS;
  if (root == u"HKCR" || root == u"HKEY_CLASSES_ROOT") {
    return HKEY_CLASSES_ROOT;
  }
  return nullptr;
}

HRESULT RegKey::MultiStringToList(const uint8_t* buffer, uint32_t byte_count,
                                  std::vector<std::u16string>* value) {
  if (!value) return E_INVALIDARG;
  // Cleared before the data is checked, so malformed input leaves an empty list rather than old
  // entries.
  value->clear();
  // Fewer than 4 bytes cannot hold the two closing NULs and count as an empty list. It also
  // ensures at least two units below, so units - 2 cannot wrap.
  if (byte_count <= 3) return S_OK;
  if (!buffer) return E_INVALIDARG;
  // Units are copied out one by one: the bytes need not be aligned.
  auto unit_at = [buffer](size_t index) {
    char16_t unit;
    memcpy(&unit, buffer + index * sizeof(char16_t), sizeof(unit));
    return unit;
  };
  // Drops an odd last byte: 7 bytes are treated as 3 units.
  size_t units = byte_count / sizeof(char16_t);
  if (unit_at(units - 1) != 0 || unit_at(units - 2) != 0) return E_INVALIDARG;
  std::vector<std::u16string> strings;
  size_t pos = 0;
  while (true) {
    std::u16string text;
    // Stops at the latest at the final two NULs checked above.
    for (char16_t c = unit_at(pos); c != 0; c = unit_at(++pos)) text += c;
    // An empty string ends the list, even if more data follows. For "a\0b\0\0" the scans start at
    // units 0, 2 and 4, and the last finds a NUL at once. A non-empty string ends at the
    // second-last unit or earlier, so the next start is still inside the data.
    if (text.empty()) break;
    strings.push_back(std::move(text));
    ++pos;
  }
  *value = std::move(strings);
  return S_OK;
}

}  // namespace vesk_base
