// A peer's SDES crypto attributes through the key parser and the SRTP
// filter's offer/answer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/session/phone/srtpfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint8_t key[phone::kSrtpMasterKeyLen];
  // The result is ignored: the filter below gets the same text whether or not it parses as a key.
  phone::SrtpFilter::ParseKeyParams(text, key, sizeof(key));
  phone::SrtpFilter filter;
  const std::vector<phone::CryptoParams> offer = {phone::CryptoParams(
      1, phone::kCsAesCm128HmacSha1_80,
      "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR", "")};
  filter.SetOffer(offer, phone::SrtpFilter::CS_LOCAL);
  // The answer repeats the offer's tag, 1, and the input's size picks the suite: 41 bytes answer
  // with the offered one, 40 bytes with one the offer did not list.
  const std::vector<phone::CryptoParams> answer = {phone::CryptoParams(
      1, size % 2 ? phone::kCsAesCm128HmacSha1_80 : phone::kCsAesCm128HmacSha1_32,
      text, "")};
  filter.SetAnswer(answer, phone::SrtpFilter::CS_REMOTE);
  return 0;
}
