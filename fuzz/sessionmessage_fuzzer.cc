// Page messages through the browser listener to the session handler and the
// calls it makes: each line of the input is one message a page connection
// delivers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/thread.h"
#include "vesk/p2p/client/connectivitychecker.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/win32devicemanager.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/jinglemessagehandler.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace {

// No threads of its own: no proxy detection, no connectivity check.
class FuzzHandler : public ostin::JingleMessageHandler {
 public:
  using ostin::JingleMessageHandler::JingleMessageHandler;

 protected:
  void StartProxyDetection(const std::string&, const std::string&) override {}
  p2p::ConnectivityChecker* CreateConnectivityChecker(
      const std::string&, const std::string&, const std::string&) override {
    return nullptr;
  }
  // Does nothing, so no ping is queued for the RunPendingMessages() calls to meet.
  void SchedulePingBrowser() override {}
};

class QuietIdleMonitor : public ostin::IdleMonitor {
 public:
  void NudgeInput() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Started once, on the first input, and kept for the life of the process: later inputs share
  // this thread, and nothing here stops or deletes it. Anything left running on it would carry
  // over from one input to the next.
  static vesk_base::Thread* media = [] {
    auto* thread = new vesk_base::Thread();
    thread->Start();
    return thread;
  }();
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    // This scope ends the objects in reverse order of declaration. The channel manager goes before
    // the settings and the idle monitor whose addresses it was given, so those must stay declared
    // above it.
    ostin::testing_util::TableSettings settings;
    QuietIdleMonitor idle;
    ostin::testing_util::FixedVersionInfo version;
    ostin::OstinChannelManager channel_manager(
        new phone::NullMediaEngine(), new phone::RtpDataEngine(),
        new phone::Win32DeviceManager(), media, &settings, &idle);
    ostin::FakeBrowserListener listener;
    {
      // The inner scope destroys the handler while the listener, channel manager, settings, idle
      // monitor and version it was given still exist.
      FuzzHandler handler(&channel_manager, &settings, nullptr, &idle,
                          &version);
      handler.Start(&listener);
      ostin::FakePageSocket* page = listener.AddPage();
      page->Authorize();
      page->DeliverLines(input);
      page->PeerCloses();
      // Runs what the lines and the close have queued while the handler is still alive to receive
      // it.
      ostin::RunPendingMessages();
    }
    listener.Stop();
    // A second round, for messages queued while the handler was destroyed or the listener stopped.
    ostin::RunPendingMessages();
  }
  return 0;
}
