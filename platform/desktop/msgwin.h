// Hidden message windows and window messages for threads that run a window
// message loop.
//
// Every thread that uses these calls gets a message queue of its own (made on
// first use): a FIFO of posted messages, the messages other threads send to
// it and wait for, its timers, and an epoll set over an eventfd (the wake-up)
// and the sockets whose readiness is reported to its windows
// (platform/desktop/msgwinsock.h). Windows are records in a process-wide handle table
// bound to the thread that created them; their window procedure runs on that
// thread only.
//
// Top-level windows can be found and sent to from other processes of the
// same user: each process that has one listens on a Unix stream socket in a
// per-user runtime folder (WindowRuntimeFolder), which FindWindow asks for
// windows of a class and title and SendMessageTimeout sends messages
// through. A peer of another user is refused.
#ifndef PLATFORM_DESKTOP_MSGWIN_H_
#define PLATFORM_DESKTOP_MSGWIN_H_

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "platform/systemerrors.h"

namespace platform {

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HANDLE = void*;

using BOOL = int;
using UINT = uint32_t;
using DWORD = uint32_t;
using ATOM = uint16_t;
using LONG = int32_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_USER = 0x0400;
// Registered message ids (RegisterWindowMessage) lie in [0xC000, 0xFFFF].
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

// WM_POWERBROADCAST events (wParam).
inline constexpr WPARAM PBT_APMSUSPEND = 4;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 6;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 7;

// Window styles (kept on the window; there is no display to apply them to).
inline constexpr DWORD WS_DISABLED = 0x08000000;

// GetWindowLongPtr / SetWindowLongPtr.
inline constexpr int GWLP_USERDATA = -21;
// GetWindow.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_CHILD = 5;

// GetModuleHandleEx flags.
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// SendMessageTimeout flags. The time-out alone decides whether a window
// counts as hung; the flags are accepted for callers that pass them.
inline constexpr UINT SMTO_NORMAL = 0x0;
inline constexpr UINT SMTO_BLOCK = 0x1;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x2;

// Timer periods are clamped to this maximum (about 24.8 days), so that the
// -1 of "wait forever" is a timer that never fires in practice.
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Error values of the window calls (LastWindowError); ERROR_SUCCESS,
// ERROR_ACCESS_DENIED and ERROR_INVALID_PARAMETER are in systemerrors.h.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

struct WNDCLASSEX {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  void* hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
  void* hIconSm;
};

// The lParam of WM_CREATE.
struct CREATESTRUCT {
  void* lpCreateParams;
  HINSTANCE hInstance;
  void* hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

struct POINT {
  long x;
  long y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// The calling thread's last error of the calls below (thread-local).
DWORD LastWindowError();
void SetLastWindowError(DWORD error);

// The module (executable or shared object) that contains |address|, found
// with the dynamic loader; only the FROM_ADDRESS form is supported.
BOOL GetModuleHandleEx(DWORD flags, const void* address, HMODULE* module);

// Window classes, by case-insensitive name. Returns the class atom, or 0
// (ERROR_CLASS_ALREADY_EXISTS, ERROR_INVALID_PARAMETER).
ATOM RegisterClassEx(const WNDCLASSEX* wc);
// Takes a class out of the table so its name can be registered again (a
// module that is unloaded and loaded anew). Fails with
// ERROR_CLASS_DOES_NOT_EXIST for an unknown name and ERROR_CLASS_HAS_WINDOWS
// while windows of the class exist.
BOOL UnregisterClass(const char* class_name, HINSTANCE instance);

// Creates a window of a registered class on the calling thread and sends it
// WM_CREATE (lParam: a CREATESTRUCT whose lpCreateParams is |param|). A
// WM_CREATE result of -1 destroys it again and fails. Null on failure.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title,
                    DWORD style, int x, int y, int width, int height,
                    HWND parent, void* menu, HINSTANCE instance, void* param);
// Destroys a window of the calling thread: WM_DESTROY to it, then each child
// is destroyed the same way, then WM_NCDESTROY to it. Its timers, its posted
// messages and its socket notifications go with it; the handle is never
// reused.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);
// The owning thread's kernel id, and the process id in |*pid| when given;
// 0 for an unknown window.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// Returns the previous value.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
// The default handling: WM_CLOSE destroys the window; everything else
// results in 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Registered message ids: the same name always gives the same id in
// [0xC000, 0xFFFF]; 0 for an empty name or when the range is used up.
UINT RegisterWindowMessage(const char* name);

// Queues a message for a window (on any thread of this or, for a window
// found by FindWindow, another process). A null |hwnd| posts to the calling
// thread's queue. False for a destroyed or unknown window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Posts WM_QUIT (wParam |exit_code|) to the calling thread; GetMessage
// returns it once no other posted message is waiting.
void PostQuitMessage(int exit_code);

// Calls the window procedure with the message: directly for a window of the
// calling thread, else on the window's thread, waiting until it has run
// there (while waiting, messages sent to the calling thread are handled).
// 0 when the window is unknown or was destroyed first.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// As SendMessage, but gives up after |timeout_ms|: 0 with ERROR_TIMEOUT. On
// success returns non-zero and the procedure's result in |*result|.
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                           UINT flags, UINT timeout_ms, DWORD_PTR* result);

// Takes the next message of the calling thread (waiting when there is none).
// First the messages other threads sent are handled, then posted messages
// in order, then WM_QUIT, then due timers (WM_TIMER, wParam the timer id).
// |hwnd| limits it to one window's messages and [min, max] to a range of
// ids (both 0: all); WM_QUIT is taken whatever the filter. Returns 0 for
// WM_QUIT, -1 on failure (an invalid |hwnd|), else 1.
int GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max);
// No keyboard input exists, so there is nothing to translate: returns false.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window (a window of the calling
// thread); 0 for thread messages and destroyed windows.
LRESULT DispatchMessage(const MSG* msg);
// When |msg| is for the dialog window |dialog| or one of its children,
// dispatches it and returns true; else false.
BOOL IsDialogMessage(HWND dialog, MSG* msg);

// A timer of a window of the calling thread: WM_TIMER with wParam |id| each
// |elapse_ms| (clamped to USER_TIMER_MAXIMUM; 0 fires at the next message
// check). Setting an existing id restarts it. Callback procedures are not
// supported (|timer_proc| must be null). Returns non-zero on success.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void* timer_proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Whether the timer exists, and its period.
bool GetTimerInfo(HWND hwnd, UINT_PTR id, UINT* elapse_ms);

// Top-level windows by class and title (null matches any), in this process
// and in the other processes of the same user. FindWindowEx continues after
// |after| (null: from the first); |parent| must be null.
HWND FindWindow(const char* class_name, const char* title);
HWND FindWindowEx(HWND parent, HWND after, const char* class_name,
                  const char* title);

// The folder where processes publish their windows:
// $VESK_HOME, else $XDG_DATA_HOME, else ~/.local/share, then "vesk/run".
std::string WindowRuntimeFolder();

// Where the layer reports what it refuses (bad peers, bad requests).
// Severity uses the base library's scale (2 info, 3 warning, 4 error).
using MsgWinLogSink = void (*)(int severity, const std::string& text);
void SetMsgWinLogSink(MsgWinLogSink sink);

// Test hooks.
// Sends WM_POWERBROADCAST (|event|, |data|) to every top-level window of
// this process, as the system does when the power state changes.
void BroadcastPowerEventForTesting(WPARAM event, LPARAM data);
// Makes the publishing server take every peer for user |uid| (the check
// itself stays); a negative value returns to the real peer credentials.
void SetPeerUidForTesting(long uid);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_MSGWIN_H_
