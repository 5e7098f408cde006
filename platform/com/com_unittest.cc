/*
 * Tests GUID text, the class table, lookups by class id and ProgID, and the automation strings,
 * variants and error info. Tests that reach the classes hive first build a ScratchMachineRoot, so
 * they see just the keys that WriteClassesString puts there. CountingFactory plays the component:
 * its count shows which references are held, and its unusual CreateInstance result shows that a
 * call got through to it. The class table is process-wide, so a factory on a test's stack has to
 * be revoked before the test ends.
 */
#include "platform/com/com.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/com/comauto.h"
#include "platform/com/registry.h"

namespace platform {
namespace {

// All sixteen bytes differ, so a swapped field or byte order would show in the text.
constexpr CLSID kComClass = {
    0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
const char kClassText[] = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// Points the classes hive at a fresh folder for one test.
class ScratchMachineRoot {
 public:
  ScratchMachineRoot() {
    const char* old = getenv("VESK_MACHINE_ROOT");
    // Remembers whether the variable existed at all, because unset and empty are different states
    // to restore.
    had_ = old != nullptr;
    if (had_) old_ = old;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/vesk-com-XXXXXX";
    if (mkdtemp(pattern)) folder_ = pattern;
    setenv("VESK_MACHINE_ROOT", folder_.c_str(), 1);
  }
  ~ScratchMachineRoot() {
    if (had_) {
      setenv("VESK_MACHINE_ROOT", old_.c_str(), 1);
    } else {
      unsetenv("VESK_MACHINE_ROOT");
    }
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  bool had_ = false;
  std::string old_;
  std::string folder_;
};

void WriteClassesString(const std::u16string& key_name, const char16_t* name,
                        const std::u16string& text) {
  HKEY key = nullptr;
  // A failed ASSERT returns from this helper alone; the calling test records the failure but
  // carries on.
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyEx(HKEY_CLASSES_ROOT, key_name.c_str(), nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // The size is in bytes and includes the terminator: the 38 characters of a class id give (38 +
  // 1) * 2 = 78.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueEx(key, name, REG_SZ,
                          reinterpret_cast<const uint8_t*>(text.c_str()),
                          static_cast<uint32_t>((text.size() + 1) * 2)));
  RegCloseKey(key);
}

// A class factory that counts what is done to it.
class CountingFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Does not delete at zero: the factories live on the tests' stacks, and their counts are read
  // after the last release.
  uint32_t Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
    ++creates;
    *object = nullptr;
    return E_OUTOFMEMORY;  // a recognisable result
  }
  HRESULT LockServer(int32_t) override { return S_OK; }

  // Starts at 0 rather than 1, so what is counted is the references held by others.
  std::atomic<int> refs{0};
  int creates = 0;
};

TEST(GuidTest, FormatsAndParses) {
  EXPECT_EQ(kClassText, GuidToString(kComClass));
  GUID parsed;
  ASSERT_TRUE(GuidFromString(kClassText, &parsed));
  EXPECT_EQ(kComClass, parsed);
  ASSERT_TRUE(GuidFromString("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &parsed));
  EXPECT_EQ(kComClass, parsed);
  EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", GuidToString(GUID_NULL));

  // Apart from the empty, unbraced, unclosed and space-trailed texts, these have the right length
  // of 38 and must be caught by the parser itself: a misplaced dash, the non-digit G, and a plus
  // sign that strtoul would accept.
  for (const char* bad : {"", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                          "{0A1B2C3D-4E5F-6071-8293A4B5C6D7E8F9-}",
                          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}",
                          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} ",
                          "{+A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"}) {
    // Filled beforehand to show that a failed parse leaves the output alone.
    GUID untouched = kComClass;
    EXPECT_FALSE(GuidFromString(bad, &untouched)) << bad;
    EXPECT_EQ(kComClass, untouched) << bad;
  }
}

TEST(ClassTableTest, RegisteredObjectIsFoundUntilRevoked) {
  ScratchMachineRoot root;
  CountingFactory factory;
  uint32_t cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kComClass, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie));
  EXPECT_NE(0u, cookie);
  EXPECT_EQ(1, factory.refs.load());  // the table's reference

  IUnknown* object = nullptr;
  // The factory's own error coming back unchanged proves that the call reached CreateInstance.
  EXPECT_EQ(E_OUTOFMEMORY,
            CoCreateInstance(kComClass, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IUnknown, reinterpret_cast<void**>(&object)));
  EXPECT_EQ(1, factory.creates);
  // Back to the table's one reference: the one taken during the lookup and the one returned with
  // the factory pointer are both released.
  EXPECT_EQ(1, factory.refs.load());
  // Another context does not match the registration.
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(kComClass, nullptr, CLSCTX_LOCAL_SERVER,
                             IID_IUnknown, reinterpret_cast<void**>(&object)));

  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  EXPECT_EQ(0, factory.refs.load());
  // The first revoke removed the entry, so the same cookie is now unknown and the factory is not
  // released twice.
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(kComClass, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IUnknown, reinterpret_cast<void**>(&object)));
  EXPECT_EQ(nullptr, object);
}

TEST(ClassTableTest, RegisteredObjectComesBeforeTheRegistry) {
  ScratchMachineRoot root;
  const std::u16string server = u"CLSID\\" +
                                std::u16string(kClassText, kClassText + 38) +
                                u"\\InprocServer32";
  // The module does not exist, so CO_E_ERRORINDLL below is the sign that the lookup went as far as
  // the registry.
  WriteClassesString(server, nullptr, u"/nonexistent/libserver.so");

  IClassFactory* found = nullptr;
  EXPECT_EQ(CO_E_ERRORINDLL,
            CoGetClassObject(kComClass, CLSCTX_INPROC_SERVER, nullptr,
                             IID_IClassFactory,
                             reinterpret_cast<void**>(&found)));

  CountingFactory factory;
  uint32_t cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kComClass, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie));
  // The broken registry entry is still there, so success can come only from the table.
  ASSERT_EQ(S_OK, CoGetClassObject(kComClass, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory,
                                   reinterpret_cast<void**>(&found)));
  EXPECT_EQ(&factory, found);
  found->Release();
  // The factory's refusal is final; a fallback to the registry would have given CO_E_ERRORINDLL.
  EXPECT_EQ(E_NOINTERFACE,
            CoGetClassObject(kComClass, CLSCTX_INPROC_SERVER, nullptr,
                             IID_IDispatch, reinterpret_cast<void**>(&found)));
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));

  // A bare name would be searched for along the loader's path: refused.
  WriteClassesString(server, nullptr, u"libserver.so");
  EXPECT_EQ(CO_E_ERRORINDLL,
            CoGetClassObject(kComClass, CLSCTX_INPROC_SERVER, nullptr,
                             IID_IClassFactory,
                             reinterpret_cast<void**>(&found)));
}

TEST(ClassTableTest, RejectsBadArguments) {
  CountingFactory factory;
  // Starts at a value other than 0, so the check below shows that a refused call resets it.
  uint32_t cookie = 7;
  EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kComClass, nullptr,
                                                CLSCTX_INPROC_SERVER,
                                                REGCLS_MULTIPLEUSE, &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(E_INVALIDARG,
            CoRegisterClassObject(kComClass, &factory, 0, REGCLS_MULTIPLEUSE,
                                  &cookie));
  EXPECT_EQ(E_POINTER, CoRegisterClassObject(kComClass, &factory,
                                             CLSCTX_INPROC_SERVER,
                                             REGCLS_MULTIPLEUSE, nullptr));
  // None of the refused calls kept a reference.
  EXPECT_EQ(0, factory.refs.load());
  EXPECT_EQ(E_POINTER, CoCreateInstance(kComClass, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IUnknown, nullptr));
}

TEST(ClassTableTest, ProgIdNamesItsClass) {
  ScratchMachineRoot root;
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Test.Thing.1", &clsid));
  WriteClassesString(u"Test.Thing.1\\CLSID", nullptr,
                     std::u16string(kClassText, kClassText + 38));
  // The key was written as Test.Thing.1, so this also shows that ProgIDs are found regardless of
  // case.
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"test.thing.1", &clsid));
  EXPECT_EQ(kComClass, clsid);
  WriteClassesString(u"Test.Broken\\CLSID", nullptr, u"{not-a-guid}");
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Test.Broken", &clsid));
  // This names an existing key, yet it is refused because a ProgID may not contain a backslash.
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Test.Thing.1\\CLSID", &clsid));
}

TEST(AutomationTest, StringsAndVariants) {
  BSTR text = SysAllocString(u"h\u00e9llo");
  ASSERT_NE(nullptr, text);
  // The length counts UTF-16 units, not bytes; the accented letter is one unit.
  EXPECT_EQ(5u, SysStringLen(text));
  EXPECT_EQ(std::u16string(u"h\u00e9llo"), std::u16string(text));
  // Counted strings may hold NULs.
  BSTR counted = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(3u, SysStringLen(counted));
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  // A null string counts as an empty one.
  EXPECT_EQ(0u, SysStringLen(nullptr));

  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = counted;
  VARIANT copy;
  VariantInit(&copy);
  copy.vt = VT_BSTR;
  copy.bstrVal = text;  // replaced (and freed) by the copy
  ASSERT_EQ(S_OK, VariantCopy(&copy, &source));
  EXPECT_EQ(VT_BSTR, copy.vt);
  // A different pointer means the copy owns its own string, so both variants can be cleared.
  EXPECT_NE(counted, copy.bstrVal);
  // The explicit lengths matter: a comparison up to the first NUL would see only "a".
  EXPECT_EQ(std::u16string(u"a\0b", 3),
            std::u16string(copy.bstrVal, SysStringLen(copy.bstrVal)));
  EXPECT_EQ(S_OK, VariantClear(&copy));
  EXPECT_EQ(VT_EMPTY, copy.vt);
  // This frees |counted| as well, which the variant has owned since it was assigned.
  EXPECT_EQ(S_OK, VariantClear(&source));

  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = 0x7FFF;
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&unknown));
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&copy, &unknown));
}

TEST(AutomationTest, ErrorInfoBelongsToItsThreadAndIsTakenOnce) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(u"went wrong");
  create->SetSource(u"Test.Thing.1");
  IErrorInfo* info = nullptr;
  ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo,
                                         reinterpret_cast<void**>(&info)));
  // The reference behind |info| keeps the object alive from here on.
  create->Release();
  ASSERT_EQ(S_OK, SetErrorInfo(0, info));
  // The error slot holds its own reference, so the object can still be fetched below.
  info->Release();

  // Runs and joins before this thread takes its error, so an empty result shows the slot is per
  // thread and not merely used up.
  std::thread([] {
    IErrorInfo* other = nullptr;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &other));
    EXPECT_EQ(nullptr, other);
  }).join();

  IErrorInfo* taken = nullptr;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &taken));
  BSTR description = nullptr;
  BSTR source = nullptr;
  // Filled with another id, so GUID_NULL below proves that GetGUID wrote the value; no GUID was
  // set on this error.
  GUID guid = kComClass;
  taken->GetDescription(&description);
  taken->GetSource(&source);
  taken->GetGUID(&guid);
  EXPECT_EQ(std::u16string(u"went wrong"), std::u16string(description));
  EXPECT_EQ(std::u16string(u"Test.Thing.1"), std::u16string(source));
  EXPECT_EQ(GUID_NULL, guid);
  SysFreeString(description);
  SysFreeString(source);
  taken->Release();
  // The first fetch emptied the slot. |taken| still holds its old pointer before this call, so the
  // null below shows that the call resets it.
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &taken));
  EXPECT_EQ(nullptr, taken);
}

}  // namespace
}  // namespace platform
