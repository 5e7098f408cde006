#include "vesk/base/win32socketserver.h"

#include <sys/socket.h>

#include <algorithm>

#include "vesk/base/logging.h"
#include "vesk/base/messagequeue.h"
#include "vesk/base/timeutils.h"
#include "vesk/base/win32socket.h"

namespace vesk_base {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

const char Win32SocketServer::kWindowName[] = "vesk Message Window";
std::atomic<UINT> Win32SocketServer::s_wm_wakeup_id{0};

Win32SocketServer::Win32SocketServer(MessageQueue* message_queue)
    : message_queue_(message_queue), wnd_(this), posted_(false), hdlg_(nullptr) {
  if (s_wm_wakeup_id.load() == 0) {
    s_wm_wakeup_id.store(platform::RegisterWindowMessage("WM_WAKEUP"));
  }
  if (!wnd_.Create(nullptr, kWindowName, 0, 0, 0, 0, 0, 0)) {
    LOG_ERR_EX(LS_ERROR, platform::LastWindowError())
        << "Failed to create message window.";
  }
}

Win32SocketServer::~Win32SocketServer() {
  if (wnd_.handle() != nullptr) {
    platform::KillTimer(wnd_.handle(), kDelayedMessageTimerId);
    wnd_.Destroy();
  }
}

Socket* Win32SocketServer::CreateSocket(int type) {
  return CreateSocket(AF_INET, type);
}

Socket* Win32SocketServer::CreateSocket(int family, int type) {
  return CreateAsyncSocket(family, type);
}

AsyncSocket* Win32SocketServer::CreateAsyncSocket(int type) {
  return CreateAsyncSocket(AF_INET, type);
}

AsyncSocket* Win32SocketServer::CreateAsyncSocket(int family, int type) {
  Win32Socket* socket = new Win32Socket;
  if (socket->Create(family, type)) return socket;
  delete socket;
  return nullptr;
}

void Win32SocketServer::SetMessageQueue(MessageQueue* queue) {
  message_queue_ = queue;
}

bool Win32SocketServer::Wait(int cms, bool process_io) {
  int b;
  if (process_io) {
    // Spin the window message loop until the time is up or the loop is told
    // to quit; timer 0 ends a wait in which nothing else arrives. It is set
    // once for the wait, for what is left of it, and again only after a
    // message whose handler waited here too (and so took it over). Set anew
    // to the whole time after every message, it would hold a wait up to
    // twice its time when a message arrives just before the end.
    const uint32_t start = Time();
    int elapsed = 0;
    uint32_t timer_set = 0;
    do {
      if (timer_set == 0 || timer_set != wait_timers_set_) {
        timer_set = ++wait_timers_set_;
        if (timer_set == 0) timer_set = ++wait_timers_set_;
        platform::SetTimer(wnd_.handle(), kWaitTimerId,
                           static_cast<UINT>(cms < 0 ? cms : cms - elapsed),
                           nullptr);
      }
      platform::MSG msg;
      b = platform::GetMessage(&msg, nullptr, 0, 0);
      if (b == -1) {
        LOG_ERR_EX(LS_ERROR, platform::LastWindowError()) << "GetMessage failed.";
        platform::KillTimer(wnd_.handle(), kWaitTimerId);
        return false;
      }
      if (b) {
        if (!hdlg_ || !platform::IsDialogMessage(hdlg_, &msg)) {
          platform::TranslateMessage(&msg);
          platform::DispatchMessage(&msg);
        }
      }
      elapsed = TimeDiff(Time(), start);
    } while (b && elapsed < cms);
    platform::KillTimer(wnd_.handle(), kWaitTimerId);
  } else if (cms != 0) {
    // A thread waiting for a synchronous send: only the wake-up ends it.
    platform::MSG msg;
    const UINT id = s_wm_wakeup_id.load();
    b = platform::GetMessage(&msg, nullptr, id, id);
    {
      CritScope scope(&cs_);
      posted_ = false;
    }
  } else {
    b = 1;
  }
  return b > 0;
}

void Win32SocketServer::WakeUp() {
  if (wnd_.handle() != nullptr) {
    {
      // At most one wake-up message is in flight.
      CritScope scope(&cs_);
      if (posted_) return;
      posted_ = true;
    }
    platform::PostMessage(wnd_.handle(), s_wm_wakeup_id.load(), 0, 0);
  }
}

void Win32SocketServer::Pump() {
  {
    CritScope scope(&cs_);
    posted_ = false;
  }
  if (!message_queue_) return;

  // Dispatch the messages there are now; those posted meanwhile wait for the
  // next pump, so that the window messages are not starved.
  size_t max_messages = std::max<size_t>(message_queue_->size(), 1);
  for (; max_messages > 0; --max_messages) {
    Message msg;
    if (!message_queue_->Get(&msg, 0, false)) break;
    message_queue_->Dispatch(&msg);
  }

  // Anything remaining? Arm the timer for the next delayed message.
  const int delay = message_queue_->GetDelay();
  if (delay == -1) {
    platform::KillTimer(wnd_.handle(), kDelayedMessageTimerId);
  } else {
    platform::SetTimer(wnd_.handle(), kDelayedMessageTimerId,
                       static_cast<UINT>(delay), nullptr);
  }
}

bool Win32SocketServer::MessageWindow::OnMessage(UINT msg, WPARAM wparam,
                                                 LPARAM lparam, LRESULT& result) {
  if (msg == s_wm_wakeup_id.load() ||
      (msg == platform::WM_TIMER && wparam == kDelayedMessageTimerId)) {
    ss_->Pump();
    result = 0;
    return true;
  }
  return Win32Window::OnMessage(msg, wparam, lparam, result);
}

}  // namespace vesk_base
