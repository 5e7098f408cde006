// A page's data URI through the decoder: the scheme, the media type, the
// ";base64," marker within its window, the lenient Base64 payload and the
// picture or sound parser it names. A resource or null, never a crash, hang
// or leak. Payloads that decode into a picture larger than the fuzz bound
// are skipped (fuzz/smallpicture.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/smallpicture.h"
#include "vesk/base/base64.h"
#include "vesk/effects/datauridecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string uri(reinterpret_cast<const char*>(data), size);
  const size_t marker = uri.rfind(";base64,", vesk_effects::DataUriDecoder::kMarkerWindow - 1);
  if (marker != std::string::npos) {
    std::string payload;
    vesk_base::Base64::DecodeFromArray(uri.data() + marker + 8, uri.size() - marker - 8,
                                       vesk_base::B64_PARSE_ANY + vesk_base::B64_PAD_OPTIONAL +
                                           vesk_base::B64_END_AT_CHAR,
                                       &payload, nullptr);
    if (!FuzzSmallPicture(payload)) return 0;
  }
  std::unique_ptr<vesk_effects::Resource> resource = vesk_effects::DataUriDecoder::Decode("k", uri);
  if (resource && resource->key() != "k") __builtin_trap();
  return 0;
}
