// IP address texts: a parsed address prints as a text that parses back to
// the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vesk/base/ipaddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_base;
  const std::string text(reinterpret_cast<const char*>(data), size);
  IPAddress ip;
  if (!IPFromString(text, &ip)) return 0;
  IPAddress again;
  if (!IPFromString(ip.ToString(), &again) || !(again == ip)) abort();
  IPIsLoopback(ip);
  IPIsPrivate(ip);
  return 0;
}
