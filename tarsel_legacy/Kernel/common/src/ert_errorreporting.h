// The process-wide last-error text, the termination report that prints it
// when an error escapes, and the diagnostic message output.
#ifndef TARSEL_COMMON_ERT_ERRORREPORTING_H_
#define TARSEL_COMMON_ERT_ERRORREPORTING_H_

#include "tarsel_legacy/Kernel/common/src/ert_printfformat.h"

// Copies at most 1023 characters of |textA| (null: empty) into the
// last-error buffer.
void ert_setLastErrorText(const char* textA);
// The buffer's text (never null).
const char* ert_lastErrorText();

// Termination handler: writes "TERMINATION\n<text>\n" to the standard error
// stream when the last-error text is not empty, then passes control to the
// handler that was installed before it; without one (or should it return)
// it aborts.
void ert_terminateHandler();
// The default message output: the text on the standard error stream.
void ert_printStderr(const char* textA);
// Installs the termination handler (keeping the previous one) and the
// default message output. Runs once per process; later calls do nothing.
void ert_initErrorReporting();

using ert_MessageOutput = void (*)(const char* textA);
// Replaces the message output of ebs_printf and returns the one before.
ert_MessageOutput ert_setMessageOutput(ert_MessageOutput outputA);

// Formats into 1024 bytes (longer output is cut to 1023 characters) and
// hands the text to the message output.
void ebs_printf(const char* formatA, ...) ERT_PRINTF_FORMAT(1, 2);

#endif  // TARSEL_COMMON_ERT_ERRORREPORTING_H_
