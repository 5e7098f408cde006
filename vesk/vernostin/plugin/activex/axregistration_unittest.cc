/*
 * Runs registration and the module entry points, then reads the classes hive back to compare. The
 * helpers turn a key and a value name into plain text, so that a missing entry shows up as a
 * readable mismatch. The registration tests call AxRegistration directly with a path, while the
 * module test goes through AxModule, which has to be attached to a path first. AxModule's state is
 * static and outlives a test, so the module test expects to start detached and detaches again at
 * its end.
 */
#include "vesk/vernostin/plugin/activex/axregistration.h"

#include <string>

#include "gtest/gtest.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/plugin/activex/axmodule.h"
#include "vesk/vernostin/plugin/activex/oveskplugininterface.h"
#include "vesk/vernostin/plugin/activex/oveskpluginfactory.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

// Has to be absolute, since Register and Attach refuse other paths. The tests only compare it as
// text with the InprocServer32 value.
const char kModule[] = "/opt/orvane/libveskax.so";

std::u16string W(const std::string& text) { return vesk_base::ToUtf16(text); }

// The path is relative to HKEY_CLASSES_ROOT, which the helpers below open it under.
std::u16string ClassKey() {
  return u"CLSID\\" + W(platform::GuidToString(CLSID_OVeskPlugin));
}

// False means that the key could not be opened for reading, whatever the reason.
bool KeyExists(const std::u16string& key) {
  vesk_base::RegKey open;
  return vesk_base::HResultSucceeded(
      open.Open(platform::HKEY_CLASSES_ROOT, key.c_str(), platform::KEY_READ));
}

// The text of a value ("<absent>" when it cannot be read).
std::string Value(const std::u16string& key, const char16_t* name) {
  vesk_base::RegKey open;
  std::u16string value;
  // GetValue runs only on a key that did open, because || stops at the first failure.
  if (!vesk_base::HResultSucceeded(open.Open(platform::HKEY_CLASSES_ROOT,
                                             key.c_str(), platform::KEY_READ)) ||
      !vesk_base::HResultSucceeded(open.GetValue(name, &value))) {
    // Differs from an empty string, so a value that exists but is empty is not taken for a missing
    // one.
    return "<absent>";
  }
  return vesk_base::ToUtf8(value.data(), value.size());
}

// Covers a full cycle: plant a stale subkey, register, compare each entry, look the class up by
// ProgID, unregister and see that the keys are gone.
TEST(AxRegistrationTest, WritesTheEntriesAndRemovesThemAgain) {
  testing_util::ScratchHome home;
  const std::string clsid = platform::GuidToString(CLSID_OVeskPlugin);
  const std::string appid = platform::GuidToString(APPID_VeskPlugin);
  const std::string libid = platform::GuidToString(LIBID_OVeskPluginLib);
  // Left over from an older registration: removed with the class key.
  {
    // The enclosing block ends the life of this key object before Register removes the class key
    // above it.
    vesk_base::RegKey stale;
    ASSERT_TRUE(vesk_base::HResultSucceeded(stale.Create(
        platform::HKEY_CLASSES_ROOT, (ClassKey() + u"\\LocalServer32").c_str())));
  }
  ASSERT_EQ(platform::S_OK, AxRegistration::Register(kModule));

  const std::u16string cls = ClassKey();
  // Used twice: after Register for the values, after Unregister for the absence of the keys. A
  // null name means the key's default value. A key with two rows, such as the class key with its
  // AppID, is simply checked twice the second time.
  struct Expected {
    std::u16string key;
    const char16_t* name;
    std::string value;
  } expected[] = {
      {u"AppID\\" + W(appid), nullptr, "veskplugin"},
      {u"AppID\\veskplugin.dll", u"AppID", appid},
      {u"OrvaneVesk.Plugin.1", nullptr, "Orvane Vesk ActiveX Plugin"},
      {u"OrvaneVesk.Plugin.1\\CLSID", nullptr, clsid},
      {u"OrvaneVesk.Plugin", nullptr, "Orvane Vesk ActiveX Plugin"},
      {u"OrvaneVesk.Plugin\\CLSID", nullptr, clsid},
      {u"OrvaneVesk.Plugin\\CurVer", nullptr, "OrvaneVesk.Plugin.1"},
      {cls, nullptr, "Orvane Vesk ActiveX Plugin"},
      {cls, u"AppID", appid},
      {cls + u"\\ProgID", nullptr, "OrvaneVesk.Plugin.1"},
      {cls + u"\\VersionIndependentProgID", nullptr, "OrvaneVesk.Plugin"},
      {cls + u"\\InprocServer32", nullptr, kModule},
      {cls + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
      {cls + u"\\TypeLib", nullptr, libid},
      {u"TypeLib\\" + W(libid) + u"\\1.0", nullptr, "OVeskPluginLib"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(e.value, Value(e.key, e.name))
        << vesk_base::ToUtf8(e.key.data(), e.key.size());
  }
  // Only its presence is compared, so it has no row in the table. Its removal follows from that of
  // the class key, as a subkey cannot outlive its parent.
  EXPECT_TRUE(KeyExists(cls + u"\\Programmable"));
  EXPECT_FALSE(KeyExists(cls + u"\\LocalServer32"));

  // The ProgID leads to the class, as a host finds it.
  platform::CLSID found;
  ASSERT_EQ(platform::S_OK, platform::CLSIDFromProgID(u"OrvaneVesk.Plugin", &found));
  EXPECT_EQ(CLSID_OVeskPlugin, found);

  ASSERT_EQ(platform::S_OK, AxRegistration::Unregister());
  for (const Expected& e : expected) {
    EXPECT_FALSE(KeyExists(e.key))
        << vesk_base::ToUtf8(e.key.data(), e.key.size());
  }
  // The parent keys are shared with other classes, so Unregister must remove only what lies below
  // them.
  EXPECT_TRUE(KeyExists(u"AppID"));
  EXPECT_TRUE(KeyExists(u"CLSID"));
  // Nothing left to remove is no failure.
  EXPECT_EQ(platform::S_OK, AxRegistration::Unregister());
}

// A bare file name must be refused without leaving a class key behind.
TEST(AxRegistrationTest, RefusesAPathThatIsNotAbsolute) {
  testing_util::ScratchHome home;
  EXPECT_EQ(platform::SELFREG_E_CLASS, AxRegistration::Register("libveskax.so"));
  EXPECT_FALSE(KeyExists(ClassKey()));
}

// Follows the module's lock count: the factory reference makes it 1, the control 2, LockServer(1)
// 3. Releasing the factory and then the control brings it to 1, and LockServer(0) to 0, where
// unloading is allowed.
TEST(AxModuleTest, ServesTheControlOnlyWhenAttachedAndCountsLocks) {
  testing_util::ScratchHome home;
  void* object = nullptr;
  EXPECT_EQ(platform::CLASS_E_CLASSNOTAVAILABLE,
            AxModule::GetClassObject(CLSID_OVeskPlugin,
                                     platform::IID_IClassFactory, &object));
  EXPECT_EQ(platform::SELFREG_E_CLASS, AxModule::RegisterServer());
  EXPECT_FALSE(AxModule::Attach("relative/libveskax.so"));
  ASSERT_TRUE(AxModule::Attach(kModule));

  // A GUID other than the control's class is refused even while attached.
  EXPECT_EQ(platform::CLASS_E_CLASSNOTAVAILABLE,
            AxModule::GetClassObject(APPID_VeskPlugin,
                                     platform::IID_IClassFactory, &object));
  platform::IClassFactory* factory = nullptr;
  ASSERT_EQ(platform::S_OK,
            AxModule::GetClassObject(CLSID_OVeskPlugin,
                                     platform::IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(platform::S_FALSE, AxModule::CanUnloadNow());

  platform::IDispatch* control = nullptr;
  // Any non-null outer object will do to ask for aggregation; the factory is merely at hand.
  platform::IUnknown* outer = factory;
  EXPECT_EQ(platform::CLASS_E_NOAGGREGATION,
            factory->CreateInstance(outer, platform::IID_IDispatch,
                                    reinterpret_cast<void**>(&control)));
  // The control made for this call is destroyed again when it lacks the interface, so the count is
  // back at 1 afterwards.
  EXPECT_EQ(platform::E_NOINTERFACE,
            factory->CreateInstance(nullptr, platform::IID_IClassFactory,
                                    reinterpret_cast<void**>(&control)));
  ASSERT_EQ(platform::S_OK,
            factory->CreateInstance(nullptr, platform::IID_IDispatch,
                                    reinterpret_cast<void**>(&control)));
  factory->LockServer(1);
  factory->Release();
  EXPECT_EQ(platform::S_FALSE, AxModule::CanUnloadNow());  // control + lock
  control->Release();
  EXPECT_EQ(platform::S_FALSE, AxModule::CanUnloadNow());  // lock
  // Instance() takes no reference, so the lock can be given back after |factory| was released.
  OVeskPluginFactory::Instance()->LockServer(0);
  EXPECT_EQ(platform::S_OK, AxModule::CanUnloadNow());
  // An unbalanced unlock does not go below zero.
  OVeskPluginFactory::Instance()->LockServer(0);
  EXPECT_EQ(0, AxModule::LockCount());

  ASSERT_EQ(platform::S_OK, AxModule::RegisterServer());
  EXPECT_EQ(kModule, Value(ClassKey() + u"\\InprocServer32", nullptr));
  ASSERT_EQ(platform::S_OK, AxModule::UnregisterServer());
  AxModule::Detach();
  EXPECT_FALSE(AxModule::attached());
}

}  // namespace
}  // namespace ostin
