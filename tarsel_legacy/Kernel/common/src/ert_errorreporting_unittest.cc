/*
 * Covers text cutting within the test process, and termination in child processes whose exit code
 * and standard error stream are examined. The termination tests share one pattern: install a
 * previous handler that exits with code 3, install the reporting on top, then let an error escape
 * from a thread.
 */
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "tarsel_legacy/Kernel/common/src/esm_error.h"

namespace {

// The output is a plain function pointer without a context argument, so the sink collects its text
// in a static string.
std::string reportingTestSinkText;
void reportingTestSink(const char* textA) { reportingTestSinkText += textA; }

TEST(ErtErrorReportingTest, LastErrorTextCutTo1023) {
  std::string text(1500, 'q');
  ert_setLastErrorText(text.c_str());
  EXPECT_EQ(std::string(ert_lastErrorText()), text.substr(0, 1023));
  ert_setLastErrorText(nullptr);
  EXPECT_STREQ(ert_lastErrorText(), "");
}

TEST(ErtErrorReportingTest, PrintfCutTo1023AndHandedToOutput) {
  reportingTestSinkText.clear();
  ert_MessageOutput previous = ert_setMessageOutput(reportingTestSink);
  std::string text(2000, 'p');
  ebs_printf("%s", text.c_str());
  ebs_printf("%s %i\n", "n", 7);
  ert_setMessageOutput(previous);
  // The two calls arrive one after the other: 1023 characters of the first, whose tail is lost,
  // then "n 7" and the line break.
  EXPECT_EQ(reportingTestSinkText, text.substr(0, 1023) + "n 7\n");
}

// Each death test runs in a fresh process, so the run-once installation is
// the child's own.
class ErtTerminationTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void reportingPreviousHandler() {
  std::fputs("PREVIOUS HANDLER\n", stderr);
  std::fflush(stderr);
  // Code 3 tells this exit apart from an abort, and _exit ends the process without returning to
  // the termination handler.
  _exit(3);
}

void reportingEscape(void (*bodyA)()) {
  std::set_terminate(reportingPreviousHandler);
  ert_initErrorReporting();
  ert_initErrorReporting();  // the second call keeps the first previous handler
  // An exception that leaves a thread's function calls std::terminate. Thrown directly in the
  // death test statement, it could be caught by the test framework instead.
  std::thread(bodyA).join();
}

TEST_F(ErtTerminationTest, EscapingErrorIsReportedBeforePreviousHandler) {
  EXPECT_EXIT(reportingEscape([] { throw esm_AccessError("f(): denied"); }),
              testing::ExitedWithCode(3),
              "TERMINATION\nesm_AccessError f\\(\\): denied\nPREVIOUS HANDLER");
}

TEST_F(ErtTerminationTest, WrappedRethrowIsReported) {
  EXPECT_EXIT(reportingEscape([] {
                try {
                  throw ert_Error("inner");
                } catch (const ert_Error& e) {
                  // The inner error dies during this throw, yet the report must show the outer
                  // text.
                  throw ert_Error("outer: %s", e.text());
                }
              }),
              testing::ExitedWithCode(3),
              "TERMINATION\nert_Error outer: ert_Error inner\nPREVIOUS HANDLER");
}

TEST_F(ErtTerminationTest, HandledErrorLeavesNoReport) {
  EXPECT_EXIT(reportingEscape([] {
                try {
                  throw ert_Error("handled");
                } catch (const ert_Error&) {
                }
                // Terminates with no error alive. The anchored pattern proves that nothing was
                // printed ahead of the previous handler.
                std::terminate();
              }),
              testing::ExitedWithCode(3), "^PREVIOUS HANDLER");
}

// Without a previous handler the report ends the process: the handler
// never returns.
TEST_F(ErtTerminationTest, NoPreviousHandlerAborts) {
  // The exit with code 0 would be reached only if the handler returned, and would fail the signal
  // check.
  EXPECT_EXIT(
      {
        ert_setLastErrorText("ert_Error lost");
        ert_terminateHandler();
        _exit(0);
      },
      testing::KilledBySignal(SIGABRT), "TERMINATION\nert_Error lost\n");
}

}  // namespace
