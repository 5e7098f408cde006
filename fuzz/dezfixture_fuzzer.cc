// The virtual devices' fixtures and the Y4M stream header of a file camera.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dez/dez.h"

// Gives the same text to the camera and desktop parsers, whatever each returns, then its first
// line to the Y4M header parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::DezVirtualCamera> cameras;
  std::vector<platform::DezVirtualScreen> screens;
  std::vector<platform::DezVirtualWindow> windows;
  std::string error;
  platform::DezParseCameraFixture(text, &cameras, &error);
  platform::DezParseDesktopFixture(text, &screens, &windows, &error);
  int w = 0, h = 0, fps = 0;
  // Without a newline, find returns npos and substr passes the whole text.
  platform::DezParseY4mHeader(text.substr(0, text.find('\n')), &w, &h, &fps);
  return 0;
}
