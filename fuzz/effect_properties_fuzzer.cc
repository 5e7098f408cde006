// A page's JSON properties given to each pixel effect at "init" and again
// as a "modify", each effect then run over frames of two sizes: settings
// limited or left as they were, never a crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/jsonfuzzinput.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/pixeleffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value properties;
  if (!ParseFuzzInputAsJson(data, size, &properties)) return 0;
  for (const char* type :
       {"backlight", "crop", "flip", "grayscale", "sepia", "warmify", "negative", "quantize",
        "color_matrix", "vignetting", "temporal_blur", "freeze_frame", "convolution", "blur"}) {
    std::unique_ptr<vesk_effects::Effect> effect = vesk_effects::CreatePixelEffect(type);
    effect->Init(properties);
    effect->SetEnabled(true);
    uint32_t count = 0;
    for (int width : {33, 48}) {
      vesk_effects::EffectImage image;
      image.Create(width, 17);
      for (int i = 0; i < image.padded_count() * 4; ++i) {
        image.data()[i] = static_cast<uint8_t>(i * 7 + width);
      }
      effect->ProcessVideo(count++, &image);
      effect->SetProperties(properties);
      effect->ProcessVideo(count++, &image);
    }
  }
  return 0;
}
