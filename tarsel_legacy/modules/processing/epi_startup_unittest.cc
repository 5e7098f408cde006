/*
 * Checks that initialising this library alone registers the libraries it needs in the expected
 * order, and that an initialiser which throws can be run again.
 */
#include "tarsel_legacy/modules/processing/epi_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EpiStartupTest, EpiInitAloneRegistersItsDependenciesFirst) {
  // In this style the child process runs the test binary afresh, so libraries registered by other
  // tests in the parent cannot affect the list.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        epi_init();
        std::string namesL;
        for (int32 i = 0; i < ebs_registeredLibCount(); ++i) {
          // The separator goes in front of every name but the first, so the text has no trailing
          // blank to upset the comparison.
          if (i > 0) namesL += ' ';
          namesL += ebs_registeredLib(i).nameE;
        }
        std::fprintf(stderr, "%s\n", namesL.c_str());
        _exit(namesL == "ebs ets egr eim ege egp evc enn egc erf epi" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An initialiser whose work fails while |epiStartupFailing| is set.
int epiStartupRuns = 0;
bool epiStartupFailing = true;
void epiStartupProbeInit() {
  EBS_RUN_ONCE();
  ++epiStartupRuns;
  if (epiStartupFailing) throw ert_Error("registration failed");
}

TEST(EpiStartupTest, AFailedInitialiserIsNotMarkedDone) {
  EXPECT_EQ(tarselThrownText<ert_Error>(epiStartupProbeInit), "ert_Error registration failed");
  // The next call runs it again and reports the failure again.
  EXPECT_EQ(tarselThrownText<ert_Error>(epiStartupProbeInit), "ert_Error registration failed");
  epiStartupFailing = false;
  epiStartupProbeInit();
  epiStartupProbeInit();
  // Two failing runs and one good run make three; the fourth call is stopped by the guard.
  EXPECT_EQ(epiStartupRuns, 3);
}

}  // namespace
