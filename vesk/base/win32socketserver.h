// A socket server for a thread that runs a window message loop: it pumps the
// thread's window messages while it waits, wakes the message queue with a
// registered window message, and makes sockets whose readiness arrives as
// window messages (Win32Socket).
#ifndef VESK_BASE_WIN32SOCKETSERVER_H_
#define VESK_BASE_WIN32SOCKETSERVER_H_

#include <atomic>
#include <cstdint>

#include "platform/desktop/msgwin.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/win32window.h"

namespace vesk_base {

class MessageQueue;

class Win32SocketServer : public SocketServer {
 public:
  explicit Win32SocketServer(MessageQueue* message_queue);
  ~Win32SocketServer() override;

  // A modeless dialog whose messages go through IsDialogMessage (null: none).
  void set_modeless_dialog(platform::HWND hdlg) { hdlg_ = hdlg; }
  platform::HWND modeless_dialog() const { return hdlg_; }

  Socket* CreateSocket(int type) override;
  Socket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;

  void SetMessageQueue(MessageQueue* queue) override;
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  // Dispatches the messages queued now, then arms the timer for the next
  // delayed one.
  void Pump();

  platform::HWND handle() const { return wnd_.handle(); }

  // The id of the registered "WM_WAKEUP" message (0 until registered).
  static platform::UINT wakeup_message_id() { return s_wm_wakeup_id.load(); }

  // Timer ids on the message window.
  static constexpr platform::UINT_PTR kWaitTimerId = 0;
  static constexpr platform::UINT_PTR kDelayedMessageTimerId = 1;

 private:
  class MessageWindow : public Win32Window {
   public:
    explicit MessageWindow(Win32SocketServer* ss) : ss_(ss) {}

   protected:
    bool OnMessage(platform::UINT msg, platform::WPARAM wparam,
                   platform::LPARAM lparam, platform::LRESULT& result) override;

   private:
    Win32SocketServer* ss_;
  };

  static const char kWindowName[];
  static std::atomic<platform::UINT> s_wm_wakeup_id;

  MessageQueue* message_queue_;
  MessageWindow wnd_;
  CriticalSection cs_;
  bool posted_;
  platform::HWND hdlg_;
  // Counts the wait timers Wait has set (never 0), so that a wait can tell
  // when a nested one has set (and killed) its own.
  uint32_t wait_timers_set_ = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WIN32SOCKETSERVER_H_
