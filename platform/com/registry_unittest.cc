/*
 * Exercises the registry functions on real files, with each test working in its own temporary
 * folder. The fixture points the two root variables at that folder before a test makes its first
 * registry call, so hives appear there on demand. Tests mostly act through the public calls and
 * then look at the disk, so folder names, modes and the names "%values" and "%lock" are checked
 * along with the results. Some tests overwrite files or plant links behind the store's back, using
 * helpers that rebuild the values file format. The last ones fork child processes, which inherit
 * the variables and therefore share the parent's hives.
 */
#include "platform/com/registry.h"
#include "platform/testsupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison or search in the caller and not as an error of its own.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites the file in place and bypasses the store's lock and rename. The stream's destructor
// flushes and closes, so the bytes are on hand for the next registry call as soon as this returns.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// FNV-1a, 64 bits: the standard hash the store's files end with, so a test
// can build a file that passes the check but lies in its lengths.
uint64_t Fnv1a(const std::string& bytes) {
  // The byte is mixed in before the multiplication, which wraps modulo 2^64. Reading the
  // characters as unsigned matters: a signed 0xA5 would be sign-extended and flip the upper bits
  // of the hash as well.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The hash covers all of |body|, magic included, and is taken before anything is appended. It goes
// on lowest byte first: 0x0102030405060708 would end the file as 08 07 06 05 04 03 02 01.
std::string WithChecksum(std::string body) {
  uint64_t hash = Fnv1a(body);
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>(hash >> (8 * i)));
  return body;
}

// Four bytes, lowest first, as the file format stores counts, lengths and types: U32(6) is 06 00
// 00 00.
std::string U32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// Gives each test a new folder and removes it afterwards. Neither hive folder is made in advance,
// because some tests check that a call creates nothing.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vesk-registry-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    base_ = pattern;
    home_.Set(base_ + "/home");
    machine_.Set(base_ + "/machine");
    user_hive_ = base_ + "/home/vesk/registry/user";
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a cleanup problem cannot disturb the
    // result of a test that has already finished.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Reports a failure without ending the test, since the fatal ASSERT macros cannot be used in a
  // function that returns a value. Callers that cannot go on without a key check the result for
  // null themselves.
  HKEY CreateKey(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(root, path, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
  }

  // Hands back the result code unchecked, so tests can use it for expected failures as well as for
  // setup.
  static int32_t SetDword(HKEY key, const char16_t* name, uint32_t value) {
    return RegSetValueEx(key, name, REG_DWORD,
                         reinterpret_cast<const uint8_t*>(&value),
                         sizeof(value));
  }

  // |size| goes in as the room available and comes back as the stored size. A longer value ends in
  // ERROR_MORE_DATA, while a shorter one or one of another type succeeds and is caught by the
  // check below. Type and size are looked at only on success, because an error need not fill them
  // in.
  static int32_t GetDword(HKEY key, const char16_t* name, uint32_t* value) {
    uint32_t size = sizeof(*value);
    uint32_t type = 0;
    int32_t result = RegQueryValueEx(
        key, name, &type, reinterpret_cast<uint8_t*>(value), &size);
    if (result == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) {
      ADD_FAILURE() << "type " << type << " size " << size;
    }
    return result;
  }

  std::string base_;
  // Matches the store only while VESK_HOME still has the value from SetUp. The test that changes
  // this variable builds its own paths instead.
  std::string user_hive_;
  ScopedEnv home_{"VESK_HOME"};
  ScopedEnv machine_{"VESK_MACHINE_ROOT"};
};

TEST_F(RegistryTest, CreatesKeysPrivatelyAndFindsThemIgnoringCase) {
  uint32_t disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Orvane\\Vesk Plugin",
                           nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Level", 7));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

  // The same key in other capitals and with one backslash at the end. A single trailing separator
  // is accepted here, whereas a leading or doubled one is refused (see RefusesBadKeyPaths).
  HKEY again = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\orvane\\VESK PLUGIN\\",
                           nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                           &again, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  uint32_t level = 0;
  EXPECT_EQ(ERROR_SUCCESS, GetDword(again, u"LEVEL", &level));
  EXPECT_EQ(7u, level);
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));

  // Folders 0700 and files 0600, in the user's hive.
  const std::string folder = user_hive_ + "/software/orvane/vesk plugin";
  struct stat st;
  for (const std::string& path :
       {user_hive_, user_hive_ + "/software", folder}) {
    ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    EXPECT_EQ(0700u, st.st_mode & 0777) << path;
  }
  // There is one "%values" per key folder but one "%lock" per hive, directly in the hive's folder.
  for (const std::string& path : {folder + "/%values", user_hive_ + "/%lock"}) {
    ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
    EXPECT_EQ(0600u, st.st_mode & 0777) << path;
  }
  // The key's own spelling is kept with it.
  const std::string values = ReadFile(folder + "/%values");
  // The folder name is all lower case, so this spelling can only come from the file's contents. It
  // must be the one used at creation, not the capitals used to reopen the key. The text is sought
  // as UTF-16LE, where each of these ASCII letters is followed by a zero byte: "V" is 56 00.
  const char16_t spelling[] = u"Vesk Plugin";
  std::string utf16le;
  for (const char16_t* c = spelling; *c; ++c) {
    utf16le.push_back(static_cast<char>(*c));
    utf16le.push_back('\0');
  }
  EXPECT_NE(std::string::npos, values.find(utf16le));
}

TEST_F(RegistryTest, KeepsEachHiveInItsOwnFolder) {
  struct Case {
    HKEY root;
    std::string folder;
  } cases[] = {
      {HKEY_CURRENT_USER, "/home/vesk/registry/user"},
      {HKEY_LOCAL_MACHINE, "/machine/registry/machine"},
      {HKEY_USERS, "/machine/registry/users"},
      {HKEY_CLASSES_ROOT, "/machine/registry/classes"},
  };
  // All four hives are written before any is read back. If two shared a folder, the later number
  // would have replaced the earlier one, and the second loop, which expects 1 to 4 in order, would
  // notice.
  uint32_t n = 0;
  for (const Case& c : cases) {
    HKEY key = CreateKey(c.root, u"Shared");
    ASSERT_NE(nullptr, key);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"which", ++n));
    RegCloseKey(key);
    EXPECT_TRUE(fs::exists(base_ + c.folder + "/shared/%values")) << c.folder;
  }
  // Same key name, four different keys.
  n = 0;
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(c.root, u"shared", KEY_READ, &key));
    uint32_t which = 0;
    EXPECT_EQ(ERROR_SUCCESS, GetDword(key, u"which", &which));
    EXPECT_EQ(++n, which);
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, UserHiveFollowsTheDataRootVariables) {
  ScopedEnv xdg("XDG_DATA_HOME");
  ScopedEnv home("HOME");
  home.Set(base_ + "/h");
  struct Case {
    const char* vesk_home;  // null: unset
    const char* xdg;
    const char* expected;
  } cases[] = {
      {"/v", "/x", "/v/vesk/registry/user"},
      {nullptr, "/x", "/x/vesk/registry/user"},
      // A relative XDG_DATA_HOME is not a base folder.
      {nullptr, "relative", "/h/.local/share/vesk/registry/user"},
      {nullptr, nullptr, "/h/.local/share/vesk/registry/user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.vesk_home) {
      home_.Set(base_ + c.vesk_home);
    } else {
      home_.Unset();
    }
    // An absolute value is moved below the test folder, but a relative one is passed on unchanged:
    // with the prefix it would become absolute and the case would test nothing.
    if (!c.xdg) {
      xdg.Unset();
    } else if (c.xdg[0] == '/') {
      xdg.Set(base_ + c.xdg);
    } else {
      xdg.Set(c.xdg);
    }
    // Writing to the root key itself creates the whole hive path, so the values file lies directly
    // in the hive folder.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, u"probe", 1));
    EXPECT_TRUE(fs::exists(base_ + c.expected + "/%values"));
    std::error_code ignored;
    // The last two cases expect the same folder. Without this removal the fourth could pass on the
    // file left by the third.
    fs::remove_all(base_ + c.expected, ignored);
  }
}

TEST_F(RegistryTest, QueriesFollowTheSizeProtocol) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Values");
  ASSERT_NE(nullptr, key);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, u"Blob", REG_BINARY, bytes, 6));

  // Size only.
  uint32_t type = 0;
  uint32_t size = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, u"blob", &type, nullptr, &size));
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ(6u, size);

  // Too small a buffer: the size needed, the buffer untouched.
  uint8_t small[4] = {9, 9, 9, 9};
  // The buffer has room for 4 of the 6 bytes. It is filled with 9, so even a partial copy would
  // show, as the first stored byte is 1.
  size = sizeof(small);
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueEx(key, u"Blob", nullptr, small, &size));
  EXPECT_EQ(6u, size);
  EXPECT_EQ(9, small[0]);

  uint8_t big[16] = {};
  size = sizeof(big);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, u"Blob", &type, big, &size));
  EXPECT_EQ(6u, size);
  EXPECT_EQ(0, memcmp(bytes, big, 6));

  // A buffer without a size is a caller error.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueEx(key, u"Blob", nullptr, big, nullptr));

  // Replacing a value may change its type; the default value has no name.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"BLOB", 5));
  uint32_t number = 0;
  EXPECT_EQ(ERROR_SUCCESS, GetDword(key, u"blob", &number));
  EXPECT_EQ(5u, number);
  // The default value is written under a null name and read under an empty one; both must reach
  // the same entry.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, nullptr, 11));
  EXPECT_EQ(ERROR_SUCCESS, GetDword(key, u"", &number));
  EXPECT_EQ(11u, number);

  // An empty value exists and has size 0.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, u"Empty", REG_SZ, nullptr, 0));
  // Starts at a number that cannot be right, so the 0 expected below proves that the call wrote
  // the size.
  size = 99;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, u"Empty", &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(0u, size);
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegSetValueEx(key, u"Bad", REG_BINARY, nullptr, 3));

  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValue(key, u"blob"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(key, u"blob"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegQueryValueEx(key, u"Blob", nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_SUCCESS, GetDword(key, u"", &number));  // others stay
  RegCloseKey(key);
}

TEST_F(RegistryTest, MissingKeysAndValues) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"Nothing\\Here", KEY_READ, &key));
  EXPECT_EQ(nullptr, key);
  // Reading or deleting in a hive never written is "not found", and creates
  // nothing.
  uint32_t size = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegQueryValueEx(HKEY_LOCAL_MACHINE, u"x", nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(HKEY_LOCAL_MACHINE, u"x"));
  // This covers the lock file too: deleting a value from a hive that does not exist must give up
  // before it makes a folder to hold the lock.
  EXPECT_FALSE(fs::exists(base_ + "/machine"));
}

TEST_F(RegistryTest, RefusesBadKeyPaths) {
  // These sit on both sides of the limits. 256 characters is one too many and 255 ASCII letters
  // just fit. The 60 accented letters are far below the character limit, but escaped they take 60
  // * 5 = 300 bytes, more than the 255 a file name may have.
  const std::u16string long_name(256, u'k');
  const std::u16string fits(255, u'k');
  const std::u16string wide(60, u'\u00e9');  // 5 bytes each once escaped
  const char16_t* bad[] = {u"a\\\\b", u"\\a", u"\\", long_name.c_str(),
                           wide.c_str()};
  for (const char16_t* path : bad) {
    HKEY key = nullptr;
    // Opening has to refuse the same paths as creating, and as malformed, not merely as keys that
    // were not found.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyEx(HKEY_CURRENT_USER, path, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, &key));
  }
  HKEY key = CreateKey(HKEY_CURRENT_USER, fits.c_str());
  EXPECT_NE(nullptr, key);
  RegCloseKey(key);
  // Volatile keys are not kept; a missing result pointer is a caller error.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyEx(HKEY_CURRENT_USER, u"v", nullptr,
                           REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"v", KEY_READ, nullptr));
}

TEST_F(RegistryTest, KeyNamesStayInsideTheHive) {
  // Names that mean something to the file system are only names here.
  const char16_t* names[] = {u"..", u".", u"a/../../b", u"%values", u"%lock",
                             u".hidden", u"tab\there", u"\u00c4rger"};
  // Every name gets its own number and all are written before any is read, so two names that ended
  // up in the same folder would be found out. Only the backslash separates keys, which makes
  // "a/../../b" a single name.
  uint32_t n = 0;
  for (const char16_t* name : names) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, name);
    ASSERT_NE(nullptr, key);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"n", ++n));
    RegCloseKey(key);
  }
  n = 0;
  for (const char16_t* name : names) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyEx(HKEY_CURRENT_USER, name, KEY_READ, &key));
    uint32_t value = 0;
    EXPECT_EQ(ERROR_SUCCESS, GetDword(key, u"n", &value));
    EXPECT_EQ(++n, value);
    RegCloseKey(key);
  }
  // Only the hive grew.
  for (const auto& entry : fs::directory_iterator(base_)) {
    EXPECT_EQ(base_ + "/home", entry.path().string());
  }
  // Keys named "%values" and "%lock" must have become folders beside the hive's own files of those
  // names. Anything here that is not a folder has to be one of the store's files, whose names
  // begin with "%".
  for (const auto& entry : fs::directory_iterator(user_hive_)) {
    EXPECT_TRUE(entry.is_directory() ||
                entry.path().filename().string()[0] == '%')
        << entry.path();
  }
}

TEST_F(RegistryTest, EnforcesAccessRightsAndHandles) {
  HKEY writable = CreateKey(HKEY_CURRENT_USER, u"Rights");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(writable, u"v", 1));
  // KEY_READ (0x20019) contains the query bit 0x1 but neither 0x2 nor 0x4, so |reader| may not
  // set, delete or create. KEY_WRITE (0x20006) contains 0x2 and 0x4 but not 0x1, so |writer| may
  // not query.
  HKEY reader = nullptr;
  HKEY writer = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"Rights", KEY_READ, &reader));
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"Rights", KEY_WRITE, &writer));
  uint32_t value = 0;
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(reader, u"v", 2));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValue(reader, u"v"));
  HKEY child = nullptr;
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegCreateKeyEx(reader, u"Child", nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &child, nullptr));
  uint32_t size = sizeof(value);
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegQueryValueEx(writer, u"v", nullptr,
                            reinterpret_cast<uint8_t*>(&value), &size));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(writer, u"v", 3));
  // |reader| was opened before this write and still sees the 3, so an open handle must not serve
  // values remembered from the time it was opened.
  EXPECT_EQ(ERROR_SUCCESS, GetDword(reader, u"v", &value));
  EXPECT_EQ(3u, value);
  // Keys below an open key.
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyEx(writer, u"Child", nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &child, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(child, u"c", 4));
  RegCloseKey(child);
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"rights\\child", KEY_READ, &child));
  EXPECT_EQ(ERROR_SUCCESS, GetDword(child, u"c", &value));
  EXPECT_EQ(4u, value);

  for (HKEY key : {writable, reader, writer, child}) {
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  }
  // Closed, null and root handles.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reader));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetDword(reader, u"v", &value));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(nullptr, u"v", 1));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, u"root", 1));
}

TEST_F(RegistryTest, DamagedValuesFileFailsOnlyThatKey) {
  HKEY parent = CreateKey(HKEY_CURRENT_USER, u"Product");
  HKEY victim = CreateKey(HKEY_CURRENT_USER, u"Product\\Victim");
  HKEY sibling = CreateKey(HKEY_CURRENT_USER, u"Product\\Sibling");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(parent, u"p", 1));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(victim, u"v", 2));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(victim, u"w", 3));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(sibling, u"s", 4));
  const std::string file = user_hive_ + "/product/victim/%values";
  const std::string good = ReadFile(file);
  // In the layout the cases below build, the file takes 72 bytes: 8 of magic, 16 for the key name,
  // 4 for the count, 18 for each of the two values and 8 of checksum. The bound makes sure that
  // cutting it in half or flipping its middle byte hits real contents.
  ASSERT_GT(good.size(), 40u);
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  const std::string magic = good.substr(0, 8);
  // The length counts UTF-16 units, not bytes: 6 units, 12 bytes. The explicit 12 is needed
  // because the literal contains zero bytes and would otherwise end after "V".
  const std::string name = U32(6) + std::string("V\0i\0c\0t\0i\0m\0", 12);

  // The first cases break the frame. Those marked "checked" carry a correct checksum, so only the
  // length checks behind it can reject them. Their numbers are chosen to be extreme: in the data
  // size case the data starts at offset 42, and 42 + 0xFFFFFFF0 wraps to 26 in 32 bits, which
  // would look as if it lay inside the 54-byte file.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated by one byte", good.substr(0, good.size() - 1)},
      {"truncated to half", good.substr(0, good.size() / 2)},
      {"trailing byte", good + "x"},
      {"one bit flipped", flipped},
      {"garbage", std::string(300, '\xA5')},
      {"checked, value count beyond the data",
       WithChecksum(magic + name + U32(0x7FFFFFFF))},
      {"checked, data size beyond the file",
       WithChecksum(magic + name + U32(1) + U32(1) + std::string("v\0", 2) +
                    U32(REG_DWORD) + U32(0xFFFFFFF0) + "abcd")},
      {"checked, name length beyond the file",
       WithChecksum(magic + U32(0xFFFFFFFF) + "ab")},
      {"checked, extra bytes after the values",
       WithChecksum(magic + name + U32(0) + "zz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The damage is done while |victim| is open, and the calls below must notice it through that
    // same handle.
    WriteFile(file, c.bytes);
    uint32_t value = 0;
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, GetDword(victim, u"v", &value));
    // A write would drop whatever the file still holds: refused, file kept.
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SetDword(victim, u"v", 9));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegDeleteValue(victim, u"w"));
    EXPECT_EQ(c.bytes, ReadFile(file));
    // The key still opens; its neighbours read and write as before.
    HKEY reopened = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER,
                                          u"Product\\Victim", KEY_READ,
                                          &reopened));
    RegCloseKey(reopened);
    EXPECT_EQ(ERROR_SUCCESS, GetDword(parent, u"p", &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(ERROR_SUCCESS, GetDword(sibling, u"s", &value));
    EXPECT_EQ(4u, value);
    EXPECT_EQ(ERROR_SUCCESS, SetDword(sibling, u"t", 5));
  }
  // Put back, the key works again.
  WriteFile(file, good);
  // |victim| was never reopened, so a key that was once found corrupt must not be remembered as
  // such.
  uint32_t value = 0;
  EXPECT_EQ(ERROR_SUCCESS, GetDword(victim, u"w", &value));
  EXPECT_EQ(3u, value);
  for (HKEY key : {parent, victim, sibling}) RegCloseKey(key);
}

TEST_F(RegistryTest, NeverFollowsALinkInPlaceOfAStoreFile) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Linked");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"v", 1));
  const std::string outside = base_ + "/outside";
  WriteFile(outside, "precious");
  const std::string file = user_hive_ + "/linked/%values";
  // symlink fails if the name already exists, so the real values file has to go first.
  ASSERT_EQ(0, unlink(file.c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), file.c_str()));
  uint32_t value = 0;
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, GetDword(key, u"v", &value));
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SetDword(key, u"v", 2));
  EXPECT_EQ("precious", ReadFile(outside));
  RegCloseKey(key);

  // A link in place of a key folder is no key.
  ASSERT_EQ(0, mkdir((base_ + "/elsewhere").c_str(), 0700));
  ASSERT_EQ(0, symlink((base_ + "/elsewhere").c_str(),
                       (user_hive_ + "/jump").c_str()));
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"Jump", KEY_READ, &key));
  // Which error comes back is left open. What counts is the check after it: the link leads to a
  // real folder that could have taken the new key, and it must still be empty.
  EXPECT_NE(ERROR_SUCCESS,
            RegCreateKeyEx(HKEY_CURRENT_USER, u"Jump\\In", nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_TRUE(fs::is_empty(base_ + "/elsewhere"));
}

// Runs |body| in a child process; true when it exited with status 0.
template <typename Body>
pid_t Spawn(Body body) {
  pid_t pid = fork();
  // The child must leave here. If it returned, it would run the rest of the test a second time,
  // including the TearDown that deletes the folder the parent is still using. _exit also skips the
  // exit handlers and stream buffers copied from the parent.
  if (pid == 0) _exit(body() ? 0 : 1);
  return pid;
}

// Waits for the child, and is true only if it ended by itself with status 0, not by a signal. The
// test for a positive |pid| comes first because a failed fork gives -1, and waitpid(-1) would wait
// for any child at all. A child can be reaped only once.
bool Reaped(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Builds names such as "a12" from 'a' and 12. Widening one character at a time is enough because
// digits and prefixes are ASCII.
std::u16string ValueName(char prefix, int i) {
  std::u16string name(1, static_cast<char16_t>(prefix));
  for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
  return name;
}

TEST_F(RegistryTest, DeletesAKeyTreeWithoutFollowingLinks) {
  HKEY leaf = CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\InprocServer32");
  EXPECT_EQ(ERROR_SUCCESS, SetDword(leaf, u"x", 1));
  HKEY keep = CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{B}");
  // A link planted inside the tree is removed, not followed.
  const std::string outside = base_ + "/outside";
  fs::create_directories(outside);
  WriteFile(outside + "/precious", "data");
  HKEY parent = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\{A}",
                                        KEY_READ, &parent));
  // The folder name shows the escaping: letters are lowered, and a brace becomes "%" with four
  // hexadecimal digits, so "{A}" is stored as "%007Ba%007D".
  fs::create_directory_symlink(
      outside, base_ + "/machine/registry/classes/clsid/%007Ba%007D/link");

  // |parent| was opened with KEY_READ, which lacks KEY_SET_VALUE, so the subtree must survive this
  // call for the next one to remove.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTree(parent, u"InprocServer32"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CLASSES_ROOT, u"clsid\\{a}"));
  HKEY gone = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\{A}", KEY_READ, &gone));
  // |leaf| was opened before its key was removed. The handle itself is still valid, hence
  // ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE, and it still gets closed at the end.
  EXPECT_EQ(ERROR_KEY_DELETED, SetDword(leaf, u"x", 2));
  EXPECT_EQ("data", ReadFile(outside + "/precious"));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(keep, u"y", 1));

  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegDeleteTree(HKEY_CLASSES_ROOT, u"CLSID\\{A}"));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteTree(HKEY_CLASSES_ROOT, u""));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteTree(HKEY_CLASSES_ROOT, nullptr));
  RegCloseKey(parent);
  RegCloseKey(leaf);
  RegCloseKey(keep);
}

TEST_F(RegistryTest, AValueWrittenByOneProcessIsReadByAnother) {
  pid_t writer = Spawn([] {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
      return false;
    }
    // sizeof counts the terminator: 14 letters and spaces plus a zero make 15 units, 30 bytes. The
    // store keeps exactly what it is given, so the terminator comes back only because it was
    // written.
    const char16_t text[] = u"from the child";
    return RegSetValueEx(key, u"Text", REG_SZ,
                         reinterpret_cast<const uint8_t*>(text),
                         sizeof(text)) == ERROR_SUCCESS;
  });
  // Waiting for the child first guarantees that its write is complete before the parent opens the
  // key.
  ASSERT_TRUE(Reaped(writer));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, u"software\\shared",
                                        KEY_READ, &key));
  char16_t text[32] = {};
  uint32_t size = sizeof(text);
  uint32_t type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, u"text", &type,
                                           reinterpret_cast<uint8_t*>(text),
                                           &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(std::u16string(u"from the child"), std::u16string(text));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Four writers with 150 names each make 600 values in one file. Since every change replaces the
  // whole file, two overlapping changes would drop one of the names. Each writer has its own
  // prefix, so none overwrites another's value and a missing name means a lost write.
  constexpr int kPerWriter = 150;
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Busy");
  ASSERT_NE(nullptr, key);
  RegCloseKey(key);
  // Two processes and, in each, two threads write into the same key at once,
  // each through its own handle.
  auto writer = [](char prefix) {
    HKEY mine = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Busy", KEY_WRITE, &mine) != 0) {
      return false;
    }
    bool ok = true;
    for (int i = 0; i < kPerWriter && ok; ++i) {
      uint32_t value = static_cast<uint32_t>(i);
      ok = RegSetValueEx(mine, ValueName(prefix, i).c_str(), REG_DWORD,
                         reinterpret_cast<const uint8_t*>(&value),
                         sizeof(value)) == ERROR_SUCCESS;
    }
    RegCloseKey(mine);
    return ok;
  };
  auto process = [&writer](char first, char second) {
    bool ok_first = false;
    // |ok_first| is set in the other thread and may be read only after join, which orders the two
    // accesses.
    std::thread other([&] { ok_first = writer(first); });
    bool ok_second = writer(second);
    other.join();
    return ok_first && ok_second;
  };
  // The threads are started inside the children, after the fork, because fork copies only the
  // calling thread. Both children are started before either is waited for, so that they overlap.
  pid_t a = Spawn([&] { return process('a', 'b'); });
  pid_t b = Spawn([&] { return process('c', 'd'); });
  ASSERT_TRUE(Reaped(a));
  ASSERT_TRUE(Reaped(b));

  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, u"Busy", KEY_READ, &key));
  int missing = 0;
  for (char prefix : {'a', 'b', 'c', 'd'}) {
    for (int i = 0; i < kPerWriter; ++i) {
      // No writer stores this number (they store 0 to 149), so a query that left it untouched
      // cannot pass for a match.
      uint32_t value = 0xFFFFFFFF;
      if (GetDword(key, ValueName(prefix, i).c_str(), &value) != 0 ||
          value != static_cast<uint32_t>(i)) {
        ++missing;
      }
    }
  }
  EXPECT_EQ(0, missing);
  RegCloseKey(key);
  // The temporary file of the last write must have been renamed to "%values", not left lying
  // beside it.
  EXPECT_FALSE(fs::exists(user_hive_ + "/busy/%values.tmp"));
}

}  // namespace
}  // namespace platform
