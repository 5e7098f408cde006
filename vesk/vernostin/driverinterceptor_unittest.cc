/*
 * Checks that in-process creation of the intercepted classes changes from "not registered" to a
 * plain failure while the intercepts are installed, and back once they are removed. The class ids
 * come from the intercept table itself, and the count of registered class objects shows that
 * nothing is registered twice or left behind. The dummy class object is also tested directly.
 */
#include "vesk/vernostin/driverinterceptor.h"

#include "gtest/gtest.h"
#include "platform/com/com.h"
#include "vesk/vernostin/dummyclassobject.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

// Turns the table's text form back into a class id, which also checks that the text parses.
platform::CLSID ClassOf(size_t index) {
  platform::CLSID clsid = platform::GUID_NULL;
  EXPECT_TRUE(platform::GuidFromString(DriverInterceptClassId(index), &clsid));
  return clsid;
}

// Returns the result code for the caller to compare; in every state tested here no object may come
// back.
platform::HRESULT CreateInProcess(const platform::CLSID& clsid) {
  platform::IUnknown* object = nullptr;
  platform::HRESULT hr = platform::CoCreateInstance(
      clsid, nullptr, platform::CLSCTX_INPROC_SERVER, platform::IID_IUnknown,
      reinterpret_cast<void**>(&object));
  EXPECT_EQ(nullptr, object);
  return hr;
}

class DriverInterceptorTest : public ::testing::Test {
 protected:
  // The registrations are shared by the whole process, so they are removed even when an ASSERT
  // ends a test early. Removing when nothing is installed is harmless.
  void TearDown() override { RemoveDriverIntercepts(); }
  testing_util::ScratchHome home_;
};

TEST_F(DriverInterceptorTest, TableHoldsTheSystemFilterAndOneOther) {
  ASSERT_EQ(2u, DriverInterceptCount());
  EXPECT_EQ("{1B544C22-FD0B-11CE-8C63-00AA0044B51E}", DriverInterceptClassId(0));
  EXPECT_NE(DriverInterceptClassId(0), DriverInterceptClassId(1));
  EXPECT_EQ("", DriverInterceptClassId(2));
}

TEST_F(DriverInterceptorTest, InProcessCreationFailsOnlyWhileInstalled) {
  // Counts are compared with this starting value, so other registrations in the process don't
  // matter.
  const int before = platform::RegisteredClassObjectCount();
  for (size_t i = 0; i < DriverInterceptCount(); ++i) {
    EXPECT_EQ(platform::REGDB_E_CLASSNOTREG, CreateInProcess(ClassOf(i))) << i;
  }

  ASSERT_TRUE(InstallDriverIntercepts());
  EXPECT_TRUE(DriverInterceptsInstalled());
  // Installing again registers nothing more.
  EXPECT_TRUE(InstallDriverIntercepts());
  // Both table entries have a null process name, so both apply whatever the test's executable is
  // called.
  EXPECT_EQ(before + 2, platform::RegisteredClassObjectCount());
  for (size_t i = 0; i < DriverInterceptCount(); ++i) {
    // E_FAIL comes from the dummy's CreateInstance, which proves the request reached it; an
    // unregistered class gives REGDB_E_CLASSNOTREG instead.
    EXPECT_EQ(platform::E_FAIL, CreateInProcess(ClassOf(i))) << i;
  }
  // Other contexts are not intercepted.
  platform::IUnknown* object = nullptr;
  EXPECT_EQ(platform::REGDB_E_CLASSNOTREG,
            platform::CoCreateInstance(ClassOf(0), nullptr,
                                       platform::CLSCTX_LOCAL_SERVER,
                                       platform::IID_IUnknown,
                                       reinterpret_cast<void**>(&object)));

  EXPECT_TRUE(RemoveDriverIntercepts());
  EXPECT_FALSE(DriverInterceptsInstalled());
  EXPECT_EQ(before, platform::RegisteredClassObjectCount());
  for (size_t i = 0; i < DriverInterceptCount(); ++i) {
    EXPECT_EQ(platform::REGDB_E_CLASSNOTREG, CreateInProcess(ClassOf(i))) << i;
  }
  // Removing again does nothing; installing again works.
  EXPECT_TRUE(RemoveDriverIntercepts());
  ASSERT_TRUE(InstallDriverIntercepts());
  EXPECT_EQ(platform::E_FAIL, CreateInProcess(ClassOf(1)));
}

TEST(DummyClassObjectTest, AnswersOnlyItsInterfacesAndIgnoresEverything) {
  // It can live on the stack because Release doesn't delete it.
  DummyClassObject dummy;
  EXPECT_EQ(1u, dummy.AddRef());
  EXPECT_EQ(1u, dummy.Release());
  EXPECT_EQ(1u, dummy.Release());  // never freed by Release

  void* object = nullptr;
  ASSERT_EQ(platform::S_OK,
            dummy.QueryInterface(platform::IID_IClassFactory, &object));
  void* unknown = nullptr;
  ASSERT_EQ(platform::S_OK, dummy.QueryInterface(platform::IID_IUnknown,
                                                 &unknown));
  EXPECT_EQ(object, unknown);
  // Starts out non-null so that the check below shows the failed query cleared it.
  object = &dummy;
  EXPECT_EQ(platform::E_NOINTERFACE,
            dummy.QueryInterface(platform::GUID_NULL, &object));
  EXPECT_EQ(nullptr, object);

  object = &dummy;
  EXPECT_EQ(platform::E_FAIL,
            dummy.CreateInstance(nullptr, platform::IID_IUnknown, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(platform::E_NOTIMPL, dummy.LockServer(1));
}

}  // namespace
}  // namespace ostin
