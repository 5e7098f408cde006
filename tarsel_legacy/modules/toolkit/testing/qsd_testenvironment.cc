// The test environment of the face-analysis library's test binaries: brings
// the whole library up (qsd_init) once, before the first test of the binary
// runs, so that every test finds the classes registered whichever test a
// process runs first, and no test includes the toolkit for it.
#include "gtest/gtest.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

class QsdStartupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test of the "threadsafe" style runs its statement in a fresh
    // run of the binary: the tests of the start-up and of the registry use
    // it for a library that nothing has brought up yet, so the library is
    // left down there.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    qsd_init();
  }
};

[[maybe_unused]] ::testing::Environment* const kQsdStartup =
    ::testing::AddGlobalTestEnvironment(new QsdStartupEnvironment);

}  // namespace
