// Resources carried in the page's command as data URIs:
// "data:<media type>[;...];base64,<payload>" with the media types
// image/png, image/jpeg and audio/wav.
#ifndef VESK_EFFECTS_DATAURIDECODER_H_
#define VESK_EFFECTS_DATAURIDECODER_H_

#include <memory>
#include <string>

#include "vesk/effects/resource.h"

namespace vesk_effects {

class DataUriDecoder {
 public:
  // The ";base64," marker must begin within the first this many characters.
  static constexpr size_t kMarkerWindow = 51;

  // An ImageResource or AudioResource of |key| decoded from |uri|, or null
  // (with a warning, except for a media type that is not one of the three).
  static std::unique_ptr<Resource> Decode(const std::string& key, const std::string& uri);
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_DATAURIDECODER_H_
