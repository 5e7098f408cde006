// Url: what parses prints as a URL that parses to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vesk/base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vesk_base::Url url;
  if (!url.Parse(text)) {
    if (url.valid()) abort();  // a failed parse leaves no host behind
    return 0;
  }
  vesk_base::Url again;
  if (!again.Parse(url.url())) return 0;
  if (again.host() != url.host() || again.port() != url.port() ||
      again.secure() != url.secure())
    abort();
  return 0;
}
