// Readers of the settings the pixel effects share: a rectangle given as
// fractions of the frame, and odd window or kernel sizes.
#ifndef VESK_EFFECTS_EFFECTPROPERTIES_H_
#define VESK_EFFECTS_EFFECTPROPERTIES_H_

#include <json/json.h>

#include "vesk/effects/effectimage.h"

namespace vesk_effects {

// round(size * fraction): value + 0.5 truncated toward zero.
int FractionToPixels(int size, double fraction);

// A rectangle in fractions of the frame's width and height.
struct FrameRegion {
  float x = 0;
  float y = 0;
  float width = 1;
  float height = 1;

  // "top_left" (an object with numbers "x" and "y", both needed), "width"
  // and "height"; with |clamp_negative| a negative width or height becomes 0.
  void Parse(const Json::Value& properties, bool clamp_negative);
  // Inclusive pixel corners in a width by height image.
  ImagePoint TopLeft(int image_width, int image_height) const;
  ImagePoint BottomRight(int image_width, int image_height) const;
};

// Member |key| as an odd size: below 1 becomes 1; an even value logs
// |warning| followed by " odd number." and is increased by 1. False (|size|
// unchanged) when the member is absent or not an integer.
bool ReadOddSize(const Json::Value& properties, const char* key, const char* warning, int* size);

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_EFFECTPROPERTIES_H_
