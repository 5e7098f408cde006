// A page's "streamon" and "streamoff" requests: any array is either refused
// with a log line or handled, never a crash, and no renderer is kept for a
// request that failed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/rendererfactory.h"
#include "vesk/vernostin/simplerenderingmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool home_set = [] {
    char tmpl[] = "/tmp/streamonfuzzXXXXXX";
    if (mkdtemp(tmpl) != nullptr) setenv("VESK_HOME", tmpl, 1);
    return true;
  }();
  (void)home_set;
  Json::Value message;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!ostin::BrowserListener::ParseMessage(text, &message, nullptr)) return 0;
  ostin::SimpleRenderingManager manager(nullptr);
  manager.RegisterStream("c", "j", "s1", 1234);
  manager.OnStreamOn("c", message);
  manager.OnStreamOff("c", message);
  // No plugin serves any name here: nothing may stay cached.
  if (manager.GetRendererFactory()->size() != 0) abort();
  manager.Shutdown();
  return 0;
}
