/*
 * Holds one static last-error buffer, shared by all threads, which the termination handler prints
 * before handing over to the previous handler. Diagnostics from ebs_printf take a separate path
 * through a replaceable output function.
 */
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

char reportingLastError[1024];
std::terminate_handler reportingPreviousHandler = nullptr;
bool reportingInstalled = false;
ert_MessageOutput reportingOutput = ert_printStderr;

}  // namespace

void ert_setLastErrorText(const char* textA) {
  std::strncpy(reportingLastError, textA != nullptr ? textA : "",
               sizeof(reportingLastError));
  // strncpy writes no terminator when the text has 1024 characters or more.
  reportingLastError[sizeof(reportingLastError) - 1] = 0;
}

const char* ert_lastErrorText() { return reportingLastError; }

void ert_terminateHandler() {
  if (reportingLastError[0] != 0) {
    std::fprintf(stderr, "TERMINATION\n%s\n", reportingLastError);
    std::fflush(stderr);
  }
  if (reportingPreviousHandler != nullptr) reportingPreviousHandler();
  // A termination handler must not return.
  std::abort();
}

void ert_printStderr(const char* textA) {
  std::fprintf(stderr, "%s", textA);
}

void ert_initErrorReporting() {
  // A second installation would get this handler back as the previous one, and it would then call
  // itself without end.
  if (reportingInstalled) return;
  reportingInstalled = true;
  reportingPreviousHandler = std::set_terminate(ert_terminateHandler);
  reportingOutput = ert_printStderr;
}

ert_MessageOutput ert_setMessageOutput(ert_MessageOutput outputA) {
  ert_MessageOutput previousL = reportingOutput;
  reportingOutput = outputA;
  return previousL;
}

void ebs_printf(const char* formatA, ...) {
  char bufferL[1024];
  va_list argsL;
  va_start(argsL, formatA);
  std::vsnprintf(bufferL, sizeof(bufferL), formatA, argsL);
  va_end(argsL);
  // With a null output the text is dropped.
  if (reportingOutput != nullptr) reportingOutput(bufferL);
}
