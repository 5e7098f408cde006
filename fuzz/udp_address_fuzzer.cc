// Address texts as the engines pass them on from their callers: validation,
// the filter and the destination setters of the UDP transport.
#include <cstddef>
#include <cstdint>
#include <string>

#include "morva/udp_transport/udptransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  morva::UdpTransport::IsIpAddressValid(text.c_str(), false);
  morva::UdpTransport::IsIpAddressValid(text.c_str(), true);
  uint8_t out[16];
  morva::UdpTransport::InetPresentationToNumeric(2, text.c_str(), out);
  morva::UdpTransport::InetPresentationToNumeric(23, text.c_str(), out);
  return 0;
}
