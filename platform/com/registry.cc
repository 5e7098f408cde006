/*
 * Keeps a registry of keys and values in the file system: a key is a folder, its sub-keys are
 * folders inside it, and its values share one checksummed file. Operations resolve a handle to a
 * private KeyRef copy and turn sub-key paths into folder names with SplitSubKey and KeyFolders. A
 * change holds the HiveLock of its hive from the first look at the disk to the last write, so
 * writers in separate processes take turns. Readers take no lock; they rely on the values file
 * being replaced whole by a rename.
 */
#include "platform/com/registry.h"

#include "platform/paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// The values index both g_roots and the folder names in HiveFolder, so the three must keep the
// same order.
enum Hive { kClassesRoot = 0, kCurrentUser, kLocalMachine, kUsers };

constexpr size_t kMaxKeyNameUnits = 255;
constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kMaxValueNameUnits = 16383;
// The first limit is 16 MiB for one value, the second 64 MiB for a whole values file. Four values
// of the largest size already exceed the file limit once their headers are added, and
// WriteContents refuses them.
constexpr uint32_t kMaxValueBytes = 16u << 20;
constexpr size_t kMaxFileBytes = 64u << 20;

// Our own files in a key folder. Escaped key names never contain a '%' that
// is not followed by four hex digits, so these cannot collide with sub-keys.
constexpr char kValuesFile[] = "%values";
constexpr char kTempFile[] = "%values.tmp";
constexpr char kLockFile[] = "%lock";

// Exactly 8 bytes with no terminator, so sizeof gives the length that Serialize writes and Parse
// skips.
constexpr char kMagic[8] = {'V', 'S', 'K', 'R', 'E', 'G', '1', '\n'};

}  // namespace

struct RegistryKey {
  // The fields are filled in when the key is made and are not changed afterwards. Other threads
  // may read them only while the handle is known to be open, which ResolveKey ensures.
  int hive;
  bool predefined;
  uint32_t access;
  // Set for opened keys; the roots resolve theirs from the environment on
  // every use.
  std::string hive_folder;
  // Path of the key's own folder. The hive's folder is kept beside it because the lock file lies
  // there, whatever the depth of the key.
  std::string folder;
};

namespace {

// The predefined handles are the addresses of these entries. They are not in the handle table and
// are not freed.
RegistryKey g_roots[4] = {
    {kClassesRoot, true, KEY_ALL_ACCESS, {}, {}},
    {kCurrentUser, true, KEY_ALL_ACCESS, {}, {}},
    {kLocalMachine, true, KEY_ALL_ACCESS, {}, {}},
    {kUsers, true, KEY_ALL_ACCESS, {}, {}},
};

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &g_roots[kClassesRoot];
const HKEY HKEY_CURRENT_USER = &g_roots[kCurrentUser];
const HKEY HKEY_LOCAL_MACHINE = &g_roots[kLocalMachine];
const HKEY HKEY_USERS = &g_roots[kUsers];

namespace {

// Open handles, so that a stale or foreign handle is refused rather than
// followed.
struct HandleTable {
  // Guards |open|, and with it the lifetime of each key listed there.
  std::mutex lock;
  std::unordered_set<RegistryKey*> open;
};

// The table is created on first use and not destroyed, so a call made while the process shuts down
// still finds it.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

bool IsRoot(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER ||
         key == HKEY_LOCAL_MACHINE || key == HKEY_USERS;
}

// Values not listed fall to ERROR_REGISTRY_IO_FAILED, so the result is a failure whatever |e|
// holds. Callers must read errno before another call can change it.
int32_t ErrorFromErrnoValue(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Fails only when there is no user data root. For the other hives the enum value picks the name:
// kLocalMachine is 2, which gives <root>/registry/machine.
bool HiveFolder(int hive, std::string* folder) {
  if (hive == kCurrentUser) {
    const std::string root = UserDataRoot();
    if (root.empty()) return false;
    *folder = root + "/vesk/registry/user";
    return true;
  }
  const std::string root = MachineDataRoot();
  static const char* const kNames[] = {"classes", "user", "machine", "users"};
  *folder = root + "/registry/" + kNames[hive];
  return true;
}

// What an operation needs of a key, copied out of the handle table.
struct KeyRef {
  int hive = 0;
  bool predefined = false;
  uint32_t access = 0;
  std::string hive_folder;
  std::string folder;
};

// Copies what the operation needs while the table is locked, so another thread may close the
// handle afterwards without pulling the data away. A predefined root has its folder worked out
// anew on each call.
int32_t ResolveKey(HKEY key, KeyRef* ref) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (IsRoot(key)) {
    if (!HiveFolder(key->hive, &ref->hive_folder)) return ERROR_PATH_NOT_FOUND;
    ref->hive = key->hive;
    ref->predefined = true;
    ref->access = KEY_ALL_ACCESS;
    ref->folder = ref->hive_folder;
    return ERROR_SUCCESS;
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  // The pointer is looked up before it is followed; a closed key's memory must not be read.
  if (!table.open.count(key)) return ERROR_INVALID_HANDLE;
  ref->hive = key->hive;
  ref->predefined = false;
  ref->access = key->access;
  ref->hive_folder = key->hive_folder;
  ref->folder = key->folder;
  return ERROR_SUCCESS;
}

// The caller owns the handle and ends it with RegCloseKey. It enters the table before it is
// returned, since ResolveKey refuses handles that are not listed.
HKEY NewHandle(int hive, uint32_t access, const std::string& hive_folder,
               const std::string& folder) {
  RegistryKey* key = new RegistryKey{hive, false, access, hive_folder, folder};
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  table.open.insert(key);
  return key;
}

size_t Length16(const char16_t* text) {
  size_t n = 0;
  if (text) {
    while (text[n]) ++n;
  }
  return n;
}

// Used for folder names as well as for comparing value names, so both ignore case for the same 26
// letters and no others.
char16_t FoldCase(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A'))
                                  : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The folder name of one key name: ASCII letters lower-cased, digits, blank,
// '_', '-' and (not leading) '.' kept, every other unit as '%' and four hex
// digits. False for a name that is empty, too long or does not fit a file
// name.
bool EncodeKeyName(std::u16string_view name, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  if (name.empty() || name.size() > kMaxKeyNameUnits) return false;
  out->clear();
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = FoldCase(name[i]);
    // "My.Key%" becomes "my.key%0025". A slash turns into "%002F" and cannot add a path level, and
    // a leading dot turns into "%002E", so no key can be named "." or "..".
    bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                c == u' ' || c == u'_' || c == u'-' || (c == u'.' && i > 0);
    if (keep) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      // Shifts of 12, 8, 4 and 0 write the highest digit first.
      for (int shift = 12; shift >= 0; shift -= 4) {
        out->push_back(kHex[(c >> shift) & 0xF]);
      }
    }
  }
  // An escaped unit takes 5 bytes, so a name made only of such units fits up to 51 of them (255
  // bytes); 52 would need 260. Plain names may use all 255 units.
  return out->size() <= kMaxFileNameBytes;
}

// Splits a sub-key path at its backslashes. A single trailing backslash is
// allowed; any other empty component is not.
bool SplitSubKey(const char16_t* sub_key, std::vector<std::u16string>* parts) {
  parts->clear();
  std::u16string_view rest(sub_key ? sub_key : u"", Length16(sub_key));
  // A null or empty path succeeds with no parts, which callers treat as the key itself or refuse.
  if (rest.empty()) return true;
  // "a\b\" gives "a" and "b". A lone backslash leaves nothing here, and the loop then rejects the
  // empty part, as it does for "\a" and "a\\b".
  if (rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    size_t slash = rest.find(u'\\');
    std::u16string_view part = rest.substr(0, slash);
    if (part.empty()) return false;
    parts->emplace_back(part);
    if (slash == std::u16string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

// Folder names of |parts| below |folder|, one per level.
int32_t KeyFolders(const std::string& folder,
                   const std::vector<std::u16string>& parts,
                   std::vector<std::string>* folders) {
  folders->clear();
  std::string path = folder;
  std::string encoded;
  for (const std::u16string& part : parts) {
    if (!EncodeKeyName(part, &encoded)) return ERROR_INVALID_PARAMETER;
    // Below "/r", the parts "A" and "b c" give "/r/a" and "/r/a/b c". Callers need each level, to
    // create or check the keys on the way.
    path += '/';
    path += encoded;
    folders->push_back(path);
  }
  return ERROR_SUCCESS;
}

// ERROR_SUCCESS when |path| is a key folder (never a symbolic link).
int32_t CheckKeyFolder(const std::string& path) {
  struct stat st;
  // lstat describes a link itself and not its target, so a link to a folder ends as
  // ERROR_REGISTRY_CORRUPT.
  if (lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrnoValue(errno);
  }
  return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// Creates |path| and its missing parents, 0700 each.
int32_t MakeFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return ERROR_PATH_NOT_FOUND;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string prefix = path.substr(0, slash);
    // Skips the empty component between doubled slashes: "/a//b" makes "/a", passes over the gap,
    // then makes "/a//b".
    if (slash > pos) {
      if (mkdir(prefix.c_str(), 0700) != 0) {
        // An existing entry is fine if it is a folder, which also covers another process making it
        // at the same moment. stat follows links here, so a parent of the hive may be a link to a
        // folder.
        if (errno != EEXIST) return ErrorFromErrnoValue(errno);
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) return ErrorFromErrnoValue(errno);
        if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
      }
    }
    pos = slash + 1;
  }
  return ERROR_SUCCESS;
}

// ---- The values file ----

struct StoredValue {
  // Keeps the spelling used when the value was first set; lookups ignore case through SameName.
  std::u16string name;
  uint32_t type = REG_NONE;
  std::string data;
};

struct KeyContents {
  // The key name as its creator wrote it. The folder name has lost the upper case, so this is
  // where it is preserved.
  std::u16string spelling;
  std::vector<StoredValue> values;
};

// The 64-bit FNV-1a hash: xor with the byte, then multiply, with overflow wrapping. The order and
// both constants are part of the file format; a change would make existing files fail in Parse.
uint64_t Fnv1a(const char* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

void PutU64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// A count of units, not bytes, comes first. "Hi" is written as 02 00 00 00 48 00 69 00.
void PutText(std::string* out, const std::u16string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  for (char16_t c : text) {
    out->push_back(static_cast<char>(c & 0xFF));
    out->push_back(static_cast<char>(c >> 8));
  }
}

// The layout is magic, spelling, value count, the values, then the checksum. A key spelled "Hi"
// without values takes 8 + 8 + 4 + 8 = 28 bytes. Parse reads the same order, so the two must
// change together.
std::string Serialize(const KeyContents& contents) {
  std::string out(kMagic, sizeof(kMagic));
  PutText(&out, contents.spelling);
  PutU32(&out, static_cast<uint32_t>(contents.values.size()));
  for (const StoredValue& value : contents.values) {
    PutText(&out, value.name);
    PutU32(&out, value.type);
    PutU32(&out, static_cast<uint32_t>(value.data.size()));
    out += value.data;
  }
  // The hash is computed before PutU64 appends to |out|, so it covers everything up to the
  // checksum, the magic included.
  PutU64(&out, Fnv1a(out.data(), out.size()));
  return out;
}

// Bounds-checked reader over the bytes of a values file.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  // Cannot wrap below zero, because each read checks what is left before it moves pos_.
  size_t left() const { return bytes_.size() - pos_; }
  bool U32(uint32_t* v) {
    if (left() < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      *v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i]))
            << (8 * i);
    }
    pos_ += 4;
    return true;
  }
  bool Text(size_t max_units, std::u16string* text) {
    uint32_t units;
    // Dividing what is left avoids multiplying a count taken from the file. The limit is tested
    // before the resize, so a large count allocates nothing.
    if (!U32(&units) || units > max_units || left() / 2 < units) return false;
    text->resize(units);
    for (uint32_t i = 0; i < units; ++i) {
      (*text)[i] = static_cast<char16_t>(
          static_cast<unsigned char>(bytes_[pos_]) |
          (static_cast<unsigned char>(bytes_[pos_ + 1]) << 8));
      pos_ += 2;
    }
    return true;
  }
  bool Bytes(size_t count, std::string* out) {
    if (left() < count) return false;
    out->assign(bytes_.data() + pos_, count);
    pos_ += count;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

bool Parse(const std::string& bytes, KeyContents* contents) {
  constexpr size_t kTrailer = 8;
  // The smallest file is 24 bytes: 8 of magic, two empty 32-bit counts and 8 of checksum. This
  // also keeps the subtraction for |body| from wrapping.
  if (bytes.size() < sizeof(kMagic) + 8 + kTrailer) return false;
  if (memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return false;
  size_t body = bytes.size() - kTrailer;
  uint64_t stored = 0;
  for (size_t i = 0; i < kTrailer; ++i) {
    stored |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[body + i]))
              << (8 * i);
  }
  // Checked before any count or length is interpreted, so a file that was cut short or damaged is
  // normally turned away here.
  if (stored != Fnv1a(bytes.data(), body)) return false;

  Reader reader(std::string_view(bytes.data(), body).substr(sizeof(kMagic)));
  uint32_t count;
  if (!reader.Text(kMaxKeyNameUnits, &contents->spelling) ||
      !reader.U32(&count)) {
    return false;
  }
  // Each value takes at least 12 bytes: a bad count cannot size anything.
  if (count > reader.left() / 12) return false;
  // The 12 bytes are the name length, the type and the data size, 4 each, for a value with an
  // empty name and no data.
  contents->values.clear();
  contents->values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    StoredValue value;
    uint32_t size;
    if (!reader.Text(kMaxValueNameUnits, &value.name) ||
        !reader.U32(&value.type) || !reader.U32(&size) ||
        size > kMaxValueBytes || !reader.Bytes(size, &value.data)) {
      return false;
    }
    contents->values.push_back(std::move(value));
  }
  // Bytes left over after the last value make the file invalid, even though the checksum matched.
  return reader.left() == 0;
}

// Reads the values of the key in |folder|. A key folder without a values file
// (left by an interrupted creation) is a key with no values.
int32_t ReadContents(const std::string& folder, KeyContents* contents) {
  *contents = KeyContents();
  std::string path = folder + "/" + kValuesFile;
  // O_NOFOLLOW makes open fail with ELOOP if the values file is a link, which is reported as
  // corruption.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e != ENOENT) return e == ELOOP ? ERROR_REGISTRY_CORRUPT
                                       : ErrorFromErrnoValue(e);
    // A missing file has two meanings. If the folder is gone too, the key was deleted; if it is
    // there, ERROR_SUCCESS comes back with the empty contents set above.
    int32_t folder_state = CheckKeyFolder(folder);
    if (folder_state == ERROR_FILE_NOT_FOUND) return ERROR_KEY_DELETED;
    return folder_state;
  }
  int32_t result = ERROR_SUCCESS;
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) != 0) {
    result = ErrorFromErrnoValue(errno);
  } else if (!S_ISREG(st.st_mode) ||
             static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    result = ERROR_REGISTRY_CORRUPT;
  } else {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, &bytes[done], bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = ErrorFromErrnoValue(errno);
        break;
      }
      // An early end leaves |done| short of the expected size, which the check below turns into
      // ERROR_REGISTRY_CORRUPT.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    // A file that changed size under us cannot be one of ours: files are
    // only ever replaced, never rewritten in place.
    if (result == ERROR_SUCCESS) {
      char extra;
      ssize_t more;
      do {
        more = read(fd, &extra, 1);
      } while (more < 0 && errno == EINTR);
      if (done != bytes.size() || more != 0) result = ERROR_REGISTRY_CORRUPT;
    }
  }
  close(fd);
  if (result == ERROR_SUCCESS && !Parse(bytes, contents)) {
    *contents = KeyContents();
    result = ERROR_REGISTRY_CORRUPT;
  }
  return result;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the values file of |folder| whole. Callers hold the hive lock.
int32_t WriteContents(const std::string& folder, const KeyContents& contents) {
  std::string bytes = Serialize(contents);
  // The same limit that ReadContents applies, tested before the disk is touched, so no file is
  // written that could not be read back.
  if (bytes.size() > kMaxFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
  std::string temp = folder + "/" + kTempFile;
  std::string path = folder + "/" + kValuesFile;
  // A temporary file left by a writer that died; the lock makes it ours.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return ErrorFromErrnoValue(errno);
  }
  // O_EXCL insists on a new file: if the name has reappeared since the unlink, the write fails
  // instead of going into a file made by someone else.
  int fd = open(temp.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ErrorFromErrnoValue(errno);
  int32_t result = ERROR_SUCCESS;
  // The data reaches the disk before the name does, so that a crash leaves
  // either the old or the new version, never an empty file.
  if (!WriteAll(fd, bytes) || fdatasync(fd) != 0) {
    result = ErrorFromErrnoValue(errno);
  }
  // Closing can report a late write error, so it counts as a failure too; an earlier error is kept
  // because it came first.
  if (close(fd) != 0 && result == ERROR_SUCCESS) {
    result = ErrorFromErrnoValue(errno);
  }
  // The rename swaps the files in one step. A reader that has the old file open goes on reading
  // the old version to its end.
  if (result == ERROR_SUCCESS && rename(temp.c_str(), path.c_str()) != 0) {
    result = ErrorFromErrnoValue(errno);
  }
  // On failure the previous values file is still in place, and only the temporary one is removed.
  if (result != ERROR_SUCCESS) unlink(temp.c_str());
  return result;
}

// The exclusive lock of one hive, held for the whole of a change.
class HiveLock {
 public:
  HiveLock() = default;
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);  // releases the flock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

  // With |create|, a missing hive folder is made first; without it, a
  // missing hive is ERROR_FILE_NOT_FOUND.
  int32_t Acquire(const std::string& hive_folder, bool create) {
    if (create) {
      int32_t made = MakeFolders(hive_folder);
      if (made != ERROR_SUCCESS) return made;
    }
    std::string path = hive_folder + "/" + kLockFile;
    // O_CREAT makes the lock file but not its folder, so a hive that does not exist still fails
    // with ENOENT when |create| is false.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return ErrorFromErrnoValue(errno);
    // flock belongs to this particular open, so two threads of one process exclude each other just
    // as two processes do. The call waits without a time limit and starts again after a signal.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return ErrorFromErrnoValue(errno);
    }
    return ERROR_SUCCESS;
  }

 private:
  int fd_ = -1;
};

// A value name as the store keeps it (null is the default value).
bool ValueName(const char16_t* value_name, std::u16string* name) {
  size_t length = Length16(value_name);
  // Refused before copying. Callers that look a value up report this as not found, since no stored
  // name can be that long, while RegSetValueEx reports a bad parameter.
  if (length > kMaxValueNameUnits) return false;
  name->assign(value_name ? value_name : u"", length);
  return true;
}

// The pointer leads into |contents| and is valid only until its list of values changes. The first
// match wins.
StoredValue* FindValue(KeyContents* contents, std::u16string_view name) {
  for (StoredValue& value : contents->values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

}  // namespace

// Opens or creates each key along the path in turn. If a later level fails, the keys already made
// stay. The class name and security attributes are ignored, and |*result| is written only on
// success.
int32_t RegCreateKeyEx(HKEY parent, const char16_t* sub_key,
                       const char16_t* /*class_name*/, uint32_t options,
                       uint32_t access, const void* /*security_attributes*/,
                       HKEY* result, uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  int32_t status = ResolveKey(parent, &ref);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::u16string> parts;
  std::vector<std::string> folders;
  if (!SplitSubKey(sub_key, &parts)) return ERROR_INVALID_PARAMETER;
  status = KeyFolders(ref.folder, parts, &folders);
  if (status != ERROR_SUCCESS) return status;

  if (parts.empty()) {
    // The parent itself, again.
    *result = NewHandle(ref.hive, access, ref.hive_folder, ref.folder);
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;

  HiveLock lock;
  status = lock.Acquire(ref.hive_folder, /*create=*/true);
  if (status != ERROR_SUCCESS) return status;
  // Checked under the lock, since the key may have been deleted after its handle was opened. A
  // root needs no check, as Acquire has just made its folder.
  if (!ref.predefined) {
    status = CheckKeyFolder(ref.folder);
    if (status != ERROR_SUCCESS) {
      return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
    }
  }
  bool created = false;
  for (size_t i = 0; i < folders.size(); ++i) {
    // Reset for each level so that the disposition describes the last key alone: for "a\b" with
    // "a" present, it is false after the first round and true after the second.
    created = false;
    if (mkdir(folders[i].c_str(), 0700) == 0) {
      created = true;
      KeyContents contents;
      contents.spelling = parts[i];
      // The folder comes first, then the file with the spelling. A stop between the two leaves a
      // key that ReadContents accepts as having no values.
      status = WriteContents(folders[i], contents);
      if (status != ERROR_SUCCESS) return status;
    } else if (errno == EEXIST) {
      // The name is taken, but perhaps by a file or a link; only a real folder counts as an
      // existing key.
      status = CheckKeyFolder(folders[i]);
      if (status != ERROR_SUCCESS) return status;
    } else {
      return ErrorFromErrnoValue(errno);
    }
  }
  *result = NewHandle(ref.hive, access, ref.hive_folder, folders.back());
  if (disposition) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

// The parent key (unless it is a predefined root) and every key on the way
// to the wanted one must exist as folders.
static int32_t CheckKeyChain(const KeyRef& ref,
                             const std::vector<std::string>& folders) {
  // A missing parent means that the handle outlived its key, hence ERROR_KEY_DELETED; a missing
  // sub-key below is merely not found.
  if (!ref.predefined) {
    int32_t status = CheckKeyFolder(ref.folder);
    if (status != ERROR_SUCCESS) {
      return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
    }
  }
  // Goes from the top down, so the first missing level decides the result.
  for (const std::string& folder : folders) {
    int32_t status = CheckKeyFolder(folder);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

int32_t RegOpenKeyEx(HKEY parent, const char16_t* sub_key, uint32_t access,
                     HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  int32_t status = ResolveKey(parent, &ref);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::u16string> parts;
  std::vector<std::string> folders;
  if (!SplitSubKey(sub_key, &parts)) return ERROR_INVALID_PARAMETER;
  status = KeyFolders(ref.folder, parts, &folders);
  if (status != ERROR_SUCCESS) return status;
  // No lock is taken, so the key may vanish right after this check; later calls on the handle look
  // at the disk again.
  status = CheckKeyChain(ref, folders);
  if (status != ERROR_SUCCESS) return status;
  *result = NewHandle(ref.hive, access, ref.hive_folder,
                      folders.empty() ? ref.folder : folders.back());
  return ERROR_SUCCESS;
}

// Removing the entry under the lock decides who may delete the key: of two threads closing the
// same handle, one erases it and the other gets ERROR_INVALID_HANDLE. ResolveKey copies under the
// same lock, so nobody is still reading the key when it is freed.
int32_t RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (IsRoot(key)) return ERROR_SUCCESS;
  {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> hold(table.lock);
    if (table.open.erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

// With null |data|, this reports only the type and size. Two calls in a row may see different
// versions of the value, so a caller that asks for the size first must still expect
// ERROR_MORE_DATA.
int32_t RegQueryValueEx(HKEY key, const char16_t* value_name, uint32_t* type,
                        uint8_t* data, uint32_t* byte_count) {
  if (data && !byte_count) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  int32_t status = ResolveKey(key, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name;
  if (!ValueName(value_name, &name)) return ERROR_FILE_NOT_FOUND;
  KeyContents contents;
  status = ReadContents(ref.folder, &contents);
  if (status == ERROR_KEY_DELETED && ref.predefined) {
    status = ERROR_FILE_NOT_FOUND;  // a hive not written yet
  }
  if (status != ERROR_SUCCESS) return status;
  const StoredValue* value = FindValue(&contents, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  uint32_t size = static_cast<uint32_t>(value->data.size());
  // For a value of 10 bytes and a buffer of 4, |*byte_count| becomes 10 and neither the data nor
  // the type is written.
  if (data && *byte_count < size) {
    *byte_count = size;
    return ERROR_MORE_DATA;
  }
  if (type) *type = value->type;
  if (data && size) memcpy(data, value->data.data(), size);
  if (byte_count) *byte_count = size;
  return ERROR_SUCCESS;
}

// Reads all values of the key, changes one and writes the whole file again. The lock spans all
// three steps; without it, two writers could each save a list that lacks the other's change.
int32_t RegSetValueEx(HKEY key, const char16_t* value_name, uint32_t type,
                      const uint8_t* data, uint32_t byte_count) {
  if (!data && byte_count) return ERROR_INVALID_PARAMETER;
  if (byte_count > kMaxValueBytes) return ERROR_NOT_ENOUGH_QUOTA;
  KeyRef ref;
  int32_t status = ResolveKey(key, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name;
  if (!ValueName(value_name, &name)) return ERROR_INVALID_PARAMETER;

  HiveLock lock;
  // Setting a value on a root may be the first write to its hive, so the folder is made. For an
  // opened key a missing hive means that the key is gone, and nothing must be created for it.
  status = lock.Acquire(ref.hive_folder, /*create=*/ref.predefined);
  if (status != ERROR_SUCCESS) {
    return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
  }
  KeyContents contents;
  status = ReadContents(ref.folder, &contents);
  if (status != ERROR_SUCCESS) return status;
  std::string bytes =
      data ? std::string(reinterpret_cast<const char*>(data), byte_count)
           : std::string();
  StoredValue* value = FindValue(&contents, name);
  // An existing value keeps its place and the spelling of its name; only the type and data change.
  if (value) {
    value->type = type;
    value->data = std::move(bytes);
  } else {
    StoredValue added;
    added.name = std::move(name);
    added.type = type;
    added.data = std::move(bytes);
    contents.values.push_back(std::move(added));
  }
  return WriteContents(ref.folder, contents);
}

int32_t RegDeleteValue(HKEY key, const char16_t* value_name) {
  KeyRef ref;
  int32_t status = ResolveKey(key, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name;
  if (!ValueName(value_name, &name)) return ERROR_FILE_NOT_FOUND;

  HiveLock lock;
  status = lock.Acquire(ref.hive_folder, /*create=*/false);
  if (status != ERROR_SUCCESS) {
    if (status != ERROR_FILE_NOT_FOUND) return status;
    // Without a hive folder there is nothing to delete: for a root that means no such value, for
    // an opened key that the key itself is gone.
    return ref.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  }
  KeyContents contents;
  status = ReadContents(ref.folder, &contents);
  if (status == ERROR_KEY_DELETED && ref.predefined) {
    status = ERROR_FILE_NOT_FOUND;
  }
  if (status != ERROR_SUCCESS) return status;
  for (size_t i = 0; i < contents.values.size(); ++i) {
    if (SameName(contents.values[i].name, name)) {
      contents.values.erase(contents.values.begin() + i);
      // Returns at once, as the erase has shifted the remaining values. One removal is enough,
      // because RegSetValueEx replaces a value of the same name and does not add a second.
      return WriteContents(ref.folder, contents);
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

namespace {

// Removes the entry |name| of the folder |parent_fd| and, for a folder,
// everything below it. Links and files are unlinked, never followed.
int32_t RemoveEntryAt(int parent_fd, const char* name) {
  // Opening relative to the parent's descriptor keeps the removal inside that folder, even if a
  // path above it is renamed meanwhile.
  int fd = openat(parent_fd, name,
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // The entry is a file or a link, so the name itself is removed and a link's target is left
    // alone.
    if (errno == ENOTDIR || errno == ELOOP) {
      return unlinkat(parent_fd, name, 0) == 0 ? ERROR_SUCCESS
                                               : ErrorFromErrnoValue(errno);
    }
    return ErrorFromErrnoValue(errno);
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int32_t error = ErrorFromErrnoValue(errno);
    // fdopendir takes over the descriptor only on success, so it is closed by hand here and by
    // closedir further down.
    close(fd);
    return error;
  }
  // Names first: the folder is not changed while it is being read.
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names.emplace_back(entry->d_name);
  }
  int32_t status = ERROR_SUCCESS;
  for (const std::string& child : names) {
    // |dir| must stay open, because the children are removed relative to it. Each level of nesting
    // therefore holds one descriptor during the descent. The first failure ends the work, and
    // entries already removed are not restored.
    status = RemoveEntryAt(dirfd(dir), child.c_str());
    if (status != ERROR_SUCCESS) break;
  }
  closedir(dir);
  if (status != ERROR_SUCCESS) return status;
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0
             ? ERROR_SUCCESS
             : ErrorFromErrnoValue(errno);
}

}  // namespace

// Deletes a key with all its sub-keys and values. An empty path is refused, so a handle cannot be
// used to delete its own key and a hive's root folder cannot be removed. Handles still open on the
// deleted keys stay in the table and get ERROR_KEY_DELETED when their values are read.
int32_t RegDeleteTree(HKEY key, const char16_t* sub_key) {
  KeyRef ref;
  int32_t status = ResolveKey(key, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<std::u16string> parts;
  std::vector<std::string> folders;
  if (!SplitSubKey(sub_key, &parts) || parts.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  status = KeyFolders(ref.folder, parts, &folders);
  if (status != ERROR_SUCCESS) return status;

  HiveLock lock;
  status = lock.Acquire(ref.hive_folder, /*create=*/false);
  if (status != ERROR_SUCCESS) {
    if (status != ERROR_FILE_NOT_FOUND) return status;
    return ref.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  }
  status = CheckKeyChain(ref, folders);
  if (status != ERROR_SUCCESS) return status;
  const std::string& target = folders.back();
  // "/r/a/b" is split into the folder "/r/a" and the entry "b". A slash is always present, since
  // KeyFolders puts one before each name.
  const size_t slash = target.rfind('/');
  const std::string parent = target.substr(0, slash);
  int parent_fd =
      open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent_fd < 0) return ErrorFromErrnoValue(errno);
  status = RemoveEntryAt(parent_fd, target.c_str() + slash + 1);
  close(parent_fd);
  return status;
}

// Runs the same checks as a normal read, without touching the disk; -1 stands for bytes that Parse
// refuses.
int RegistryValuesFileCount(const std::string& bytes) {
  KeyContents contents;
  if (!Parse(bytes, &contents)) return -1;
  return static_cast<int>(contents.values.size());
}

// Puts the magic before |body| and a matching checksum after it, without looking at the body.
// Eight zero bytes give a 24-byte file with an empty spelling and no values, for which
// RegistryValuesFileCount returns 0.
std::string RegistryValuesFileFrame(const std::string& body) {
  std::string out(kMagic, sizeof(kMagic));
  out += body;
  PutU64(&out, Fnv1a(out.data(), out.size()));
  return out;
}

}  // namespace platform
