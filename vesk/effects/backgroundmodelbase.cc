/*
 * Holds the fixed image size for background models; a non-positive size is logged but still stored
 * as given.
 */
#include "vesk/effects/backgroundmodelbase.h"

#include "vesk/base/logging.h"

namespace vesk_effects {

BackgroundModelBase::BackgroundModelBase(int width, int height) : width_(width), height_(height) {
  if (width_ <= 0 || height_ <= 0) LOG(LS_ERROR) << "Width and height must be positive.";
}

BackgroundModelBase::~BackgroundModelBase() = default;

}  // namespace vesk_effects
