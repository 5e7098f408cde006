// Page messages through the browser listener to the utility handler: each
// line of the input is one message a page connection delivers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/session/phone/channelmanager.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"
#include "vesk/vernostin/utilitymessagehandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    phone::ChannelManager channel_manager(nullptr);
    ostin::testing_util::FixedVersionInfo version;
    ostin::FakeBrowserListener listener;
    ostin::UtilityMessageHandler handler(&channel_manager, &version);
    handler.RegisterHandlers(&listener);
    ostin::FakePageSocket* page = listener.AddPage();
    page->DeliverLines(input);
    page->PeerCloses();
  }
  ostin::RunPendingMessages();
  return 0;
}
