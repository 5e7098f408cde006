#include "hosts/browserhost/browserhost.h"

#include <gtest/gtest.h>

#include "vesk/base/messagehandler.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32socketserver.h"

namespace platform {
namespace {

class Counter : public vesk_base::MessageHandler {
 public:
  void OnMessage(vesk_base::Message* /*msg*/) override { ++count; }
  int count = 0;
};

// A plugin gives the page thread a message-window socket server; the
// browser's message loop must then run the thread's messages, delayed ones
// included.
TEST(BrowserHostTest, PageLoopRunsThePluginThreadsMessages) {
  BrowserHost host{BrowserHostOptions()};
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  vesk_base::SocketServer* previous = thread->socketserver();
  auto* server = new vesk_base::Win32SocketServer(thread);
  thread->set_socketserver(server);
  Counter counter;
  thread->Post(&counter);
  thread->PostDelayed(200, &counter);
  EXPECT_TRUE(host.RunUntil([&] { return counter.count == 2; }, 30000));
  thread->Clear(&counter);
  thread->set_socketserver(previous);
  delete server;
}

}  // namespace
}  // namespace platform
