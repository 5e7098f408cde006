// Termination requests from the system (SIGTERM, SIGINT) as WM_CLOSE to a
// window.
//
// On this platform a process is asked to end by a signal rather than by a
// close message to its window. The handlers installed here only write the
// signal number into a socket pair (the one thing a handler may safely do);
// the read end is watched by the message loop of the thread that installed
// them, which posts WM_CLOSE to the target window. So the close request is
// handled on that thread like any other window message, and a program that
// already ends cleanly on WM_CLOSE ends cleanly on Ctrl-C and on a kill.
#ifndef PLATFORM_DESKTOP_TERMSIGNALS_H_
#define PLATFORM_DESKTOP_TERMSIGNALS_H_

#include "platform/desktop/msgwin.h"

namespace platform {

// Installs the SIGTERM and SIGINT handlers and watches for them on the
// calling thread's message loop. A request that arrives before a target is
// set is kept and delivered when one is. False when already installed or
// when the socket pair or the watching window cannot be made (the signals
// then keep their previous handling).
bool InstallTermSignalHandlers();

// The window that receives WM_CLOSE (null: none for now; requests are kept).
// Must be called on the installing thread.
void SetTermSignalTarget(HWND hwnd);

// Restores the previous handling of both signals and releases the socket
// pair; a request not yet delivered is dropped. Must be called on the
// installing thread.
void RemoveTermSignalHandlers();

// Whether a request arrived and was not yet delivered to a target.
bool TermSignalPending();

}  // namespace platform

#endif  // PLATFORM_DESKTOP_TERMSIGNALS_H_
