/*
 * Checks RegKey against a real store kept in a temporary directory, and its two parsing functions
 * against plain tables. The fixture points two environment variables at that directory before each
 * test and restores them afterwards, so tests share no keys and leave the user's own store alone.
 * Most outputs are filled with a stale value first, which shows whether a call wrote, cleared or
 * left them.
 */
#include "vesk/base/regkey.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

namespace fs = std::filesystem;

// Spelled out as numbers instead of being built with HResultFromWin32, so an error in that
// conversion cannot hide in the expectations. The low 16 bits are the Win32 code, for example 0xEA
// = 234 for more data.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003u);
constexpr HRESULT kInvalidHandle = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EAu);
constexpr HRESULT kRegistryCorrupt = static_cast<HRESULT>(0x800703F7u);
constexpr HRESULT kDatatypeMismatch = static_cast<HRESULT>(0x8007065Du);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);

// Has mixed case and spaces so that tests can reach the same key through other spellings.
constexpr char16_t kProductKey[] = u"HKCU\\Software\\Orvane\\Orvane Vesk Plugin";

// Exposes the common steps of the static helpers.
class TestRegKey : public RegKey {
 public:
  using RegKey::GetValueStaticHelper;
  using RegKey::SetValueStaticHelper;
};

// Gives each test an empty registry of its own. SetUp saves the environment before anything that
// can fail, so TearDown has the old values to put back in either case.
class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VESK_HOME", "VESK_MACHINE_ROOT"}) {
      const char* value = getenv(name);
      // Copies the text, because the pointer from getenv may not survive the setenv calls below.
      // The flag tells an unset variable from one set to an empty string.
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vesk-regkey-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    base_ = pattern;
    // These directories are named but not created; UnknownRootTouchesNothing depends on that.
    setenv("VESK_HOME", (base_ + "/home").c_str(), 1);
    setenv("VESK_MACHINE_ROOT", (base_ + "/machine").c_str(), 1);
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.had) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        // Setting an empty string instead would leave behind a variable that did not exist before
        // the test.
        unsetenv(s.name);
      }
    }
    // The error_code overload reports a failed removal without throwing, so cleanup cannot turn a
    // passed test into a failure.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  struct Saved {
    // Points at a string literal from SetUp, so it stays valid without a copy.
    const char* name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
  std::string base_;
};

// Gives the units as bytes in memory order and adds no terminator. Callers build |text| with an
// explicit length, because the constructor from a pointer alone would stop at the first embedded
// NUL.
std::vector<uint8_t> Units(const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

TEST(HResultTest, WrapsWin32Codes) {
  EXPECT_EQ(S_OK, HResultFromWin32(0));
  EXPECT_EQ(kFileNotFound, HResultFromWin32(2));
  // Only the low 16 bits of a code are kept: 0x1FFFF becomes 0xFFFF below the 0x8007 prefix.
  EXPECT_EQ(static_cast<HRESULT>(0x8007FFFFu), HResultFromWin32(0x1FFFF));
  EXPECT_EQ(kPathNotFound, HResultFromWin32(kPathNotFound));  // already one
}

// Covers short and long names, a path without a backslash, one that ends in it and one that begins
// with it. The last has an empty root name and so matches nothing.
TEST(RegKeySplitTest, NamesTheRootIgnoringCase) {
  struct Case {
    const char16_t* path;
    HKEY root;
    const char16_t* rest;
  } cases[] = {
      {u"HKLM\\Software\\A", HKEY_LOCAL_MACHINE, u"Software\\A"},
      {u"hkey_local_machine\\x", HKEY_LOCAL_MACHINE, u"x"},
      {u"hkcu\\Software", HKEY_CURRENT_USER, u"Software"},
      {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER, u""},
      {u"HkU\\S-1", HKEY_USERS, u"S-1"},
      {u"HKEY_USERS\\", HKEY_USERS, u""},
      {u"HKCR\\http\\shell\\open\\command", HKEY_CLASSES_ROOT,
       u"http\\shell\\open\\command"},
      {u"hkey_classes_root\\a", HKEY_CLASSES_ROOT, u"a"},
      {u"HKEY_PERFORMANCE_DATA\\x", nullptr, u"x"},
      {u"HKCUX\\x", nullptr, u"x"},
      {u"\\HKCU\\x", nullptr, u"HKCU\\x"},
      {u"", nullptr, u""},
  };
  for (const Case& c : cases) {
    // Shows that the rest is written for every path, even when the root is unknown or there is
    // nothing after it.
    std::u16string rest = u"stale";
    EXPECT_EQ(c.root, RegKey::SplitKeyPath(c.path, &rest))
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    EXPECT_EQ(std::u16string(c.rest), rest);
  }
}

// Covers the size limit, the check of the closing pair and the early stop at an empty string. The
// literals carry explicit unit counts, so their NULs are part of the data.
TEST(RegKeyMultiStringTest, SplitsAtNulsAndWantsTheFinalPair) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    HRESULT result;
    std::vector<std::u16string> strings;
  } cases[] = {
      {"two strings", Units(std::u16string(u"a\0b\0\0", 5)), S_OK, {u"a", u"b"}},
      {"longer strings", Units(std::u16string(u"one\0three\0\0", 11)), S_OK,
       {u"one", u"three"}},
      {"no final double NUL", Units(std::u16string(u"a\0b\0", 4)),
       E_INVALIDARG, {}},
      {"last unit not NUL", Units(std::u16string(u"a\0\0b", 4)), E_INVALIDARG,
       {}},
      {"stops at the first empty string",
       Units(std::u16string(u"a\0\0b\0\0", 6)), S_OK, {u"a"}},
      {"only the terminators", Units(std::u16string(u"\0\0", 2)), S_OK, {}},
      {"three bytes or fewer", {'a', 0, 'b'}, S_OK, {}},
      {"nothing", {}, S_OK, {}},
      // An odd count: the last whole units are checked.
      {"odd byte count", {'a', 0, 0, 0, 0, 0, 'x'}, S_OK, {u"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old entry must be gone in the failing cases too, where the expected list is empty.
    std::vector<std::u16string> out = {u"stale"};
    EXPECT_EQ(c.result,
              RegKey::MultiStringToList(c.bytes.data(),
                                        static_cast<uint32_t>(c.bytes.size()),
                                        &out));
    EXPECT_EQ(c.strings, out);
  }
  // Unaligned input is read safely.
  std::vector<uint8_t> shifted(1);
  // Placed after one filler byte, so that the 16-bit units start at an odd address.
  std::vector<uint8_t> body = Units(std::u16string(u"xy\0z\0\0", 6));
  shifted.insert(shifted.end(), body.begin(), body.end());
  std::vector<std::u16string> out;
  EXPECT_EQ(S_OK, RegKey::MultiStringToList(
                      shifted.data() + 1,
                      static_cast<uint32_t>(body.size()), &out));
  EXPECT_EQ((std::vector<std::u16string>{u"xy", u"z"}), out);
}

// Writes under one spelling of the path and reads under others, to show that roots, subkeys and
// value names are matched without regard to case.
TEST_F(RegKeyTest, StaticHelpersRoundTripThroughAnySpellingOfThePath) {
  // Mixes ASCII, an accented letter, a Chinese character and an emoji that needs a surrogate pair,
  // so a loss in any of these ranges would show.
  const std::u16string text = u"C:\\Program Files\\Vesk \u00e9\u4e2d\U0001F600";
  ASSERT_EQ(S_OK, RegKey::SetValueStatic(kProductKey, u"install_dir",
                                         text.c_str()));
  ASSERT_EQ(S_OK, RegKey::SetValueStatic(kProductKey, u"loglevel", 3u));

  const char16_t* lower = u"hkcu\\software\\orvane\\orvane vesk plugin";
  std::u16string read;
  EXPECT_EQ(S_OK, RegKey::GetValueStatic(lower, u"INSTALL_DIR", &read));
  EXPECT_EQ(text, read);
  // The same value through the allocating overload and the long root name.
  std::unique_ptr<char16_t[]> allocated;
  EXPECT_EQ(S_OK, RegKey::GetValueStatic(
                      u"HKEY_CURRENT_USER\\Software\\Orvane\\Orvane Vesk Plugin",
                      u"install_dir", &allocated));
  ASSERT_TRUE(allocated);
  EXPECT_EQ(text, std::u16string(allocated.get()));
  uint32_t level = 0;
  EXPECT_EQ(S_OK, RegKey::GetValueStatic(lower, u"loglevel", &level));
  EXPECT_EQ(3u, level);

  // The machine hive is a different place.
  EXPECT_EQ(kFileNotFound,
            RegKey::GetValueStatic(
                u"HKLM\\Software\\Orvane\\Orvane Vesk Plugin", u"loglevel",
                &level));

  // A failed read leaves the string as it was.
  read = u"untouched";
  // A missing value and, below, a missing key give the same code, so callers cannot tell them
  // apart by it.
  EXPECT_EQ(kFileNotFound, RegKey::GetValueStatic(lower, u"missing", &read));
  EXPECT_EQ(u"untouched", read);
  EXPECT_EQ(kFileNotFound,
            RegKey::GetValueStatic(u"HKCU\\No\\Such\\Key", u"x", &read));
  EXPECT_EQ(u"untouched", read);
}

// Runs each static entry point with a root that SplitKeyPath does not know.
TEST_F(RegKeyTest, UnknownRootTouchesNothing) {
  const char16_t* path = u"HKEY_PERFORMANCE_DATA\\Software";
  uint32_t number = 0;
  std::u16string text;
  std::unique_ptr<char16_t[]> allocated;
  EXPECT_EQ(kPathNotFound, RegKey::SetValueStatic(path, u"v", 1u));
  EXPECT_EQ(kPathNotFound, RegKey::SetValueStatic(path, u"v", u"text"));
  EXPECT_EQ(kPathNotFound, RegKey::GetValueStatic(path, u"v", &number));
  EXPECT_EQ(kPathNotFound, RegKey::GetValueStatic(path, u"v", &text));
  EXPECT_EQ(kPathNotFound, RegKey::GetValueStatic(path, u"v", &allocated));
  EXPECT_EQ(kPathNotFound, RegKey::DeleteValueStatic(path, u"v"));
  // SetUp did not create these directories, so finding them would mean that one of the calls had
  // written to the store.
  EXPECT_FALSE(fs::exists(base_ + "/home"));
  EXPECT_FALSE(fs::exists(base_ + "/machine"));
}

// Goes straight to the shared helpers, because the public static functions reach just the DWORD
// and string cases.
TEST_F(RegKeyTest, StaticHelpersHandleEveryListedTypeAndRefuseOthers) {
  const char16_t* path = u"HKCU\\Types";
  // All eight bytes differ, so a cut or a swap of the halves would be noticed.
  const uint64_t big = 0x0123456789ABCDEFull;
  const std::vector<uint8_t> list = Units(std::u16string(u"a\0bc\0\0", 6));
  const uint8_t blob[] = {0, 1, 2, 0xFF};
  // The byte length of 0 has no effect here: the size of a QWORD follows from its type.
  ASSERT_EQ(S_OK, TestRegKey::SetValueStaticHelper(path, u"q", REG_QWORD, &big,
                                                   0));
  ASSERT_EQ(S_OK, TestRegKey::SetValueStaticHelper(
                      path, u"m", REG_MULTI_SZ, list.data(),
                      static_cast<uint32_t>(list.size())));
  ASSERT_EQ(S_OK, TestRegKey::SetValueStaticHelper(path, u"b", REG_BINARY,
                                                   blob, sizeof(blob)));

  uint64_t q = 0;
  EXPECT_EQ(S_OK, TestRegKey::GetValueStaticHelper(path, u"q", REG_QWORD, &q,
                                                   nullptr));
  EXPECT_EQ(big, q);
  std::vector<std::u16string> strings;
  EXPECT_EQ(S_OK, TestRegKey::GetValueStaticHelper(path, u"m", REG_MULTI_SZ,
                                                   &strings, nullptr));
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"bc"}), strings);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t count = 0;
  EXPECT_EQ(S_OK, TestRegKey::GetValueStaticHelper(path, u"b", REG_BINARY,
                                                   &bytes, &count));
  ASSERT_EQ(sizeof(blob), count);
  EXPECT_EQ(0, memcmp(blob, bytes.get(), count));

  // These are types the helpers have no case for; the read below uses the existing value "b", so
  // the error comes from the requested type and not from a missing value.
  for (uint32_t type : {platform::REG_NONE, platform::REG_EXPAND_SZ, 5u, 99u}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(kDatatypeMismatch, TestRegKey::SetValueStaticHelper(
                                     path, u"x", type, blob, sizeof(blob)));
    EXPECT_EQ(kDatatypeMismatch, TestRegKey::GetValueStaticHelper(
                                     path, u"b", type, &bytes, &count));
  }
  // From here on the arguments themselves are refused: no value to dereference, no place for the
  // byte count, no path.
  EXPECT_EQ(E_INVALIDARG, TestRegKey::SetValueStaticHelper(
                              path, u"x", REG_DWORD, nullptr, 0));
  EXPECT_EQ(E_INVALIDARG, TestRegKey::GetValueStaticHelper(
                              path, u"b", REG_BINARY, &bytes, nullptr));
  EXPECT_EQ(E_INVALIDARG, RegKey::SetValueStatic(nullptr, u"x", 1u));
}

// Deleting a value leaves its key in place, so the second deletion still opens the key and reports
// S_FALSE for the value.
TEST_F(RegKeyTest, DeletingTwiceGivesSFalse) {
  ASSERT_EQ(S_OK, RegKey::SetValueStatic(kProductKey, u"gone", 1u));
  EXPECT_EQ(S_OK, RegKey::DeleteValueStatic(kProductKey, u"gone"));
  EXPECT_EQ(S_FALSE, RegKey::DeleteValueStatic(kProductKey, u"gone"));
  uint32_t value = 0;
  EXPECT_EQ(kFileNotFound, RegKey::GetValueStatic(kProductKey, u"gone", &value));
  // A key that does not exist cannot be opened for the deletion.
  EXPECT_EQ(kFileNotFound, RegKey::DeleteValueStatic(u"HKCU\\Nope", u"gone"));

  // The member function gives the same answers on a key that stays open between the calls.
  RegKey key;
  ASSERT_EQ(S_OK, key.Create(HKEY_CURRENT_USER, u"Member"));
  ASSERT_EQ(S_OK, key.SetValue(u"v", 1u));
  EXPECT_EQ(S_OK, key.DeleteValue(u"v"));
  EXPECT_EQ(S_FALSE, key.DeleteValue(u"v"));
}

// Stores text in shapes that other writers may leave behind and expects both string overloads to
// agree on each.
TEST_F(RegKeyTest, StringReads) {
  RegKey key;
  ASSERT_EQ(S_OK, key.Create(HKEY_CURRENT_USER, u"Strings"));
  ASSERT_EQ(S_OK, key.SetValue(u"plain", u"hello"));
  // As another component writes it: one unit, no terminator.
  const char16_t one = u'1';
  // The typed overload stores exactly these 2 bytes, whereas the string overload would have added
  // a NUL.
  ASSERT_EQ(S_OK, key.SetValue(u"dr", reinterpret_cast<const uint8_t*>(&one),
                               2, REG_SZ));
  // Three bytes: the lone 'b' is completed by a zero from the read buffer and comes out as a full
  // unit.
  const uint8_t odd[] = {'a', 0, 'b'};
  ASSERT_EQ(S_OK, key.SetValue(u"odd", odd, sizeof(odd), REG_SZ));
  // 3 + 1 + 4 = 8 units are stored, but a read ends at the NUL and yields "cut".
  const std::u16string embedded(u"cut\0here", 8);
  ASSERT_EQ(S_OK, key.SetValue(
                      u"embedded",
                      reinterpret_cast<const uint8_t*>(embedded.data()),
                      static_cast<uint32_t>(embedded.size() * 2), REG_SZ));
  ASSERT_EQ(S_OK, key.SetValue(u"empty", nullptr, 0, REG_SZ));

  struct Case {
    const char16_t* name;
    std::u16string expected;
  } cases[] = {
      {u"plain", u"hello"},
      {u"dr", u"1"},
      {u"odd", std::u16string(u"a") + static_cast<char16_t>('b')},
      {u"embedded", u"cut"},
      {u"empty", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // For the empty value this has to be cleared, not merely left alone.
    std::u16string text = u"stale";
    EXPECT_EQ(S_OK, key.GetValue(c.name, &text));
    EXPECT_EQ(c.expected, text);
    std::unique_ptr<char16_t[]> allocated;
    EXPECT_EQ(S_OK, key.GetValue(c.name, &allocated));
    // Holds for the empty value as well, which is returned as an allocated empty string and not as
    // null.
    ASSERT_TRUE(allocated);
    EXPECT_EQ(c.expected, std::u16string(allocated.get()));
  }
  // The string is written with its terminator.
  std::unique_ptr<uint8_t[]> raw;
  uint32_t count = 0;
  uint32_t type = 0;
  EXPECT_EQ(S_OK, key.GetValue(u"plain", &raw, &count, &type));
  // Five letters and the NUL make 6 units of 2 bytes.
  EXPECT_EQ(12u, count);
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(E_INVALIDARG, key.SetValue(u"null", static_cast<const char16_t*>(nullptr)));
}

TEST_F(RegKeyTest, NumberBinaryAndListReads) {
  RegKey key;
  ASSERT_EQ(S_OK, key.Create(HKEY_CURRENT_USER, u"Numbers"));
  ASSERT_EQ(S_OK, key.SetValue(u"dword", 0xDEADBEEFu));
  // The explicit uint64_t selects the overload; where unsigned long long is a different type, the
  // bare literal would be ambiguous.
  ASSERT_EQ(S_OK, key.SetValue(u"qword", uint64_t{0x1122334455667788ull}));
  // The count of 9 must be ignored because the pointer is null.
  ASSERT_EQ(S_OK, key.SetValue(u"blob", static_cast<const uint8_t*>(nullptr), 9));
  const std::vector<uint8_t> list = Units(std::u16string(u"x\0yy\0\0", 6));
  ASSERT_EQ(S_OK, key.SetValue(u"list", list.data(),
                               static_cast<uint32_t>(list.size()),
                               REG_MULTI_SZ));
  // Leaves off the last unit, so the data ends in 'y' and one NUL instead of two NULs.
  ASSERT_EQ(S_OK, key.SetValue(u"badlist", list.data(),
                               static_cast<uint32_t>(list.size() - 2),
                               REG_MULTI_SZ));

  uint32_t d = 0;
  uint64_t q = 0;
  EXPECT_EQ(S_OK, key.GetValue(u"dword", &d));
  EXPECT_EQ(0xDEADBEEFu, d);
  EXPECT_EQ(S_OK, key.GetValue(u"qword", &q));
  EXPECT_EQ(0x1122334455667788ull, q);
  // Reads do not check the type; an 8-byte value does not fit 4 bytes.
  d = 7;
  EXPECT_EQ(kMoreData, key.GetValue(u"qword", &d));
  EXPECT_EQ(7u, d);
  // |q| still holds the QWORD read above, so this also shows that its upper four bytes are set to
  // zero.
  EXPECT_EQ(S_OK, key.GetValue(u"dword", &q));
  EXPECT_EQ(0xDEADBEEFull, q);
  EXPECT_EQ(kFileNotFound, key.GetValue(u"missing", &d));
  EXPECT_EQ(7u, d);

  // A null pointer wrote 0 bytes.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[1]);
  uint32_t count = 5;
  uint32_t type = 0;
  EXPECT_EQ(S_OK, key.GetValue(u"blob", &bytes, &count, &type));
  // The pointer held an allocation before, so null here proves that the output was replaced.
  EXPECT_EQ(nullptr, bytes);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(REG_BINARY, type);

  std::vector<std::u16string> strings;
  EXPECT_EQ(S_OK, key.GetValue(u"list", &strings));
  EXPECT_EQ((std::vector<std::u16string>{u"x", u"yy"}), strings);
  // |strings| still holds the two entries of the good list; the failed parse empties it.
  EXPECT_EQ(E_INVALIDARG, key.GetValue(u"badlist", &strings));
  EXPECT_TRUE(strings.empty());
}

// Uses one RegKey object throughout and tells by the value "v" which key it holds at each point.
TEST_F(RegKeyTest, OpenAndCreateReplaceTheKeyOnlyOnSuccess) {
  RegKey key;
  EXPECT_EQ(S_OK, key.Close());  // nothing open
  uint32_t value = 0;
  // Without a key the calls pass on a null handle, and the error comes back from the registry.
  EXPECT_EQ(kInvalidHandle, key.GetValue(u"v", &value));
  EXPECT_EQ(kInvalidHandle, key.SetValue(u"v", 1u));

  uint32_t disposition = 0;
  // The long form is needed to see whether the key was created or found.
  ASSERT_EQ(S_OK, key.Create(HKEY_CURRENT_USER, u"First", nullptr,
                             platform::REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &disposition));
  EXPECT_EQ(platform::REG_CREATED_NEW_KEY, disposition);
  ASSERT_EQ(S_OK, key.SetValue(u"v", 1u));

  EXPECT_EQ(kFileNotFound, key.Open(HKEY_CURRENT_USER, u"Absent"));
  EXPECT_EQ(S_OK, key.GetValue(u"v", &value));  // still the first key
  EXPECT_EQ(1u, value);
  // An empty name between two backslashes is refused. The exact code is left open; what counts is
  // that the first key stays usable afterwards.
  EXPECT_NE(S_OK, key.Create(HKEY_CURRENT_USER, u"bad\\\\path"));
  EXPECT_EQ(S_OK, key.GetValue(u"v", &value));

  // Differs from "First" in case alone, so it has to find that key instead of creating another.
  ASSERT_EQ(S_OK, key.Create(HKEY_CURRENT_USER, u"first", nullptr,
                             platform::REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &disposition));
  EXPECT_EQ(platform::REG_OPENED_EXISTING_KEY, disposition);

  ASSERT_EQ(S_OK, key.Create(HKEY_CURRENT_USER, u"Second"));
  // "v" was written to the first key, so its absence shows that the object has moved on to the
  // second.
  EXPECT_EQ(kFileNotFound, key.GetValue(u"v", &value));

  // Read access only.
  ASSERT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, u"FIRST", KEY_READ));
  EXPECT_EQ(S_OK, key.GetValue(u"v", &value));
  // The refused write shows that the access passed to Open is kept with the handle.
  EXPECT_EQ(kAccessDenied, key.SetValue(u"v", 2u));
  EXPECT_EQ(S_OK, key.Close());
  EXPECT_EQ(S_OK, key.Close());
}

// Each key has its own values file, so damage to one must not affect reads of its neighbour.
TEST_F(RegKeyTest, DamagedStoreFileIsAnErrorForThatKeyOnly) {
  ASSERT_EQ(S_OK, RegKey::SetValueStatic(u"HKCU\\Good", u"v", 1u));
  ASSERT_EQ(S_OK, RegKey::SetValueStatic(u"HKCU\\Bad", u"v", 2u));
  {
    // Spells out the on-disk layout, with the key name in lower case, and must be changed together
    // with it. The surrounding block closes the stream, so the bytes are in the file before the
    // first read.
    std::ofstream out(base_ + "/home/vesk/registry/user/bad/%values",
                      std::ios::binary | std::ios::trunc);
    out << "not a store file";
  }
  uint32_t value = 0;
  EXPECT_EQ(kRegistryCorrupt, RegKey::GetValueStatic(u"HKCU\\Bad", u"v", &value));
  // A write also has to fail, rather than replace the damaged file with a new one holding just
  // this value.
  EXPECT_EQ(kRegistryCorrupt, RegKey::SetValueStatic(u"HKCU\\Bad", u"v", 3u));
  EXPECT_EQ(kRegistryCorrupt, RegKey::DeleteValueStatic(u"HKCU\\Bad", u"v"));
  EXPECT_EQ(S_OK, RegKey::GetValueStatic(u"HKCU\\Good", u"v", &value));
  EXPECT_EQ(1u, value);
}

}  // namespace
}  // namespace vesk_base
