/*
 * Turns effect settings from JSON into numbers the pixel code can use. A region stays in fractions
 * of the frame until TopLeft and BottomRight scale it to an image's size through FractionToPixels,
 * so one parsed region serves images of differing sizes.
 */
#include "vesk/effects/effectproperties.h"

#include <algorithm>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"

namespace vesk_effects {

int FractionToPixels(int size, double fraction) { return TruncateToInt(size * fraction + 0.5); }

void FrameRegion::Parse(const Json::Value& properties, bool clamp_negative) {
  Json::Value top_left;
  // Read into locals first, so that a "top_left" lacking "x" or "y" leaves both stored coordinates
  // as they were.
  double px = 0, py = 0;
  if (vesk_base::GetValueFromJsonObject(properties, "top_left", &top_left) &&
      vesk_base::GetDoubleFromJsonObject(top_left, "x", &px) &&
      vesk_base::GetDoubleFromJsonObject(top_left, "y", &py)) {
    x = static_cast<float>(px);
    y = static_cast<float>(py);
  }
  double value = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "width", &value)) {
    width = static_cast<float>(clamp_negative ? std::max(value, 0.0) : value);
  }
  if (vesk_base::GetDoubleFromJsonObject(properties, "height", &value)) {
    height = static_cast<float>(clamp_negative ? std::max(value, 0.0) : value);
  }
}

ImagePoint FrameRegion::TopLeft(int image_width, int image_height) const {
  return {FractionToPixels(image_width, x), FractionToPixels(image_height, y)};
}

// Both corners belong to the region, hence the minus 1: x 0.25 and width 0.5 of 640 pixels give
// columns 160 to 479. A zero width puts the right corner one column left of the left one.
ImagePoint FrameRegion::BottomRight(int image_width, int image_height) const {
  const ImagePoint top_left = TopLeft(image_width, image_height);
  return {
      TruncateToInt(static_cast<double>(top_left.x) + FractionToPixels(image_width, width) - 1),
      TruncateToInt(static_cast<double>(top_left.y) + FractionToPixels(image_height, height) - 1)};
}

bool ReadOddSize(const Json::Value& properties, const char* key, const char* warning, int* size) {
  int value = 0;
  if (!vesk_base::GetIntFromJsonObject(properties, key, &value)) return false;
  // Raised before the parity test, so 0 becomes 1 without a warning, while 4 warns and becomes 5.
  value = std::max(value, 1);
  if (value % 2 == 0) {
    LOG(LS_WARNING) << warning << " odd number.";
    ++value;
  }
  *size = value;
  return true;
}

}  // namespace vesk_effects
