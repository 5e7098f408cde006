// A file-backed registry: hierarchical keys holding typed values, with the
// calling conventions of the Windows registry functions (Win32 error codes as
// results, byte buffers sized by the caller).
//
// Storage. Each hive is a folder:
//   HKEY_CURRENT_USER   <user root>/vesk/registry/user, where <user root> is
//                       $VESK_HOME if set, else $XDG_DATA_HOME, else
//                       ~/.local/share
//   HKEY_LOCAL_MACHINE  <machine root>/registry/machine
//   HKEY_USERS          <machine root>/registry/users
//   HKEY_CLASSES_ROOT   <machine root>/registry/classes
// where <machine root> is $VESK_MACHINE_ROOT, default /var/lib/vesk. The
// variables are read whenever a root key is used, so a test can point the
// hives at its own folders.
//
// Every key is a folder named after its ASCII-lower-cased name (characters
// that may not stand in a file name escaped), so key names ignore case; the
// key's own spelling is kept in its values file, which holds the key's typed
// values in a checked binary form. Value names ignore ASCII case as well.
//
// Every change takes an exclusive flock on the hive's lock file, reads the
// values file, and replaces it whole (temporary file + rename). Processes
// sharing a hive therefore never lose each other's writes, and readers (which
// take no lock) always see one complete version of a key. A values file that
// is truncated or garbled gives ERROR_REGISTRY_CORRUPT for that key, both on
// reads and on writes (the damaged file is left for inspection); other keys
// are not affected. Folders are created 0700, files 0600.
//
// Limits: a key name component is at most 255 characters and must fit a file
// name once escaped (non-ASCII characters take five bytes); a value name at
// most 16,383 characters; a value's data at most 16 MiB; a key's values file
// at most 64 MiB. Case folding covers ASCII letters only.
#ifndef PLATFORM_COM_REGISTRY_H_
#define PLATFORM_COM_REGISTRY_H_

#include <cstdint>
#include <string>

#include "platform/systemerrors.h"

namespace platform {

// Win32 error codes the registry functions return (with those of
// systemerrors.h).
inline constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr int32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr int32_t ERROR_OUTOFMEMORY = 14;
inline constexpr int32_t ERROR_DISK_FULL = 112;
inline constexpr int32_t ERROR_MORE_DATA = 234;
inline constexpr int32_t ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr int32_t ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr int32_t ERROR_KEY_DELETED = 1018;
inline constexpr int32_t ERROR_DATATYPE_MISMATCH = 1629;
inline constexpr int32_t ERROR_NOT_ENOUGH_QUOTA = 1816;

// Value types (the registry's type numbers). Any number may be stored; these
// are the ones the rest of the system uses.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Access rights. Reading values needs KEY_QUERY_VALUE, writing or deleting
// them KEY_SET_VALUE, creating a key below another KEY_CREATE_SUB_KEY on the
// parent.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Creation options: only non-volatile keys are kept (a volatile key, which
// would have to vanish at the next start of the machine, is refused with
// ERROR_INVALID_PARAMETER).
inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_OPTION_VOLATILE = 1;

// Dispositions reported by RegCreateKeyEx.
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// An open key. The four roots are always open; closing them does nothing.
struct RegistryKey;
using HKEY = RegistryKey*;

extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_USERS;

// Opens |sub_key| below |parent|, creating it and any missing keys on the way.
// A null or empty |sub_key| opens |parent| again. |class_name| and
// |security_attributes| are accepted and ignored (the store's files are always
// private to the user). |disposition|, when given, tells whether the key was
// created or already existed.
int32_t RegCreateKeyEx(HKEY parent, const char16_t* sub_key,
                       const char16_t* class_name, uint32_t options,
                       uint32_t access, const void* security_attributes,
                       HKEY* result, uint32_t* disposition);

// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
int32_t RegOpenKeyEx(HKEY parent, const char16_t* sub_key, uint32_t access,
                     HKEY* result);

// Closes a key opened by the two functions above; ERROR_INVALID_HANDLE for a
// handle that is not open.
int32_t RegCloseKey(HKEY key);

// Reads a value (a null or empty name is the key's default value). |type|,
// when given, receives the stored type. With a null |data| only the size is
// reported in |*byte_count|; with a buffer too small for the data the result
// is ERROR_MORE_DATA and |*byte_count| is the size needed. Strings are
// returned as stored, with no terminator added. ERROR_FILE_NOT_FOUND when the
// value does not exist.
int32_t RegQueryValueEx(HKEY key, const char16_t* value_name, uint32_t* type,
                        uint8_t* data, uint32_t* byte_count);

// Writes (adds or replaces) a value of any type. |data| may be null only with
// a |byte_count| of 0.
int32_t RegSetValueEx(HKEY key, const char16_t* value_name, uint32_t type,
                      const uint8_t* data, uint32_t byte_count);

// Removes a value; ERROR_FILE_NOT_FOUND when it does not exist.
int32_t RegDeleteValue(HKEY key, const char16_t* value_name);

// Removes the key |sub_key| below |key| with all its values and every key
// below it (needs KEY_SET_VALUE on |key|). |sub_key| must name a key: an
// empty or null one is ERROR_INVALID_PARAMETER, so a hive is never emptied by
// accident. ERROR_FILE_NOT_FOUND when it does not exist. Links in the store
// are removed, never followed. Handles still open on removed keys report
// ERROR_KEY_DELETED.
int32_t RegDeleteTree(HKEY key, const char16_t* sub_key);

// The values file of one key, as the store reads it (for tests and fuzz
// targets): the count of values in |bytes|, or -1 when the file is
// malformed (magic, checksum, lengths or sizes).
int RegistryValuesFileCount(const std::string& bytes);
// |body| framed as a values file (magic in front, checksum behind), so that
// a test can write a file whose contents are wrong but whose frame is sound.
std::string RegistryValuesFileFrame(const std::string& body);

}  // namespace platform

#endif  // PLATFORM_COM_REGISTRY_H_
