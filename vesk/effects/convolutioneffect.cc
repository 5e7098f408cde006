/*
 * Applies a page-supplied grid of factors to a region of each frame. Parsing stores the sizes at
 * once but the factors only as a complete set, so the two can disagree after a change of size
 * alone; ProcessVideo compares them on every frame. A flag shared by both sides keeps a kernel
 * that is too short from being tried again and again.
 */
#include "vesk/effects/convolutioneffect.h"

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string ConvolutionKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "convolution";
}

void ConvolutionKernel::ProcessVideo(uint32_t, EffectImage* image) {
  // Widened first, so that the product of two large sizes does not overflow an int.
  const int64_t count = int64_t{kernel_width} * kernel_height;
  // With 15 factors from a 5 by 3 kernel, a new width of 3 gives a count of 9, and the frame is
  // left alone.
  if (kernel_width == 0 || kernel_height == 0 || static_cast<int64_t>(kernel.size()) > count) {
    return;
  }
  const bool short_kernel = static_cast<int64_t>(kernel.size()) != count;
  // Nine factors from a 3 by 3 kernel are too few once the width is 5 (15 needed). They go to
  // Convolve once, then are skipped until SettingsChanged.
  if (short_kernel && refused_) return;
  const int w = image->width(), h = image->height();
  const bool done = image->Convolve(kernel, kernel_width, kernel_height, divisor, bias,
                                    region.TopLeft(w, h), region.BottomRight(w, h));
  // A full-size kernel is tried on every frame, whatever this flag holds.
  refused_ = short_kernel || !done;
}

ConvolutionEffect::ConvolutionEffect()
    : Effect(nullptr), kernel_(MakeKernel<ConvolutionKernel>()) {}

ConvolutionEffect::~ConvolutionEffect() { DeleteKernels(); }

void ConvolutionEffect::ParseProperties(const Json::Value& properties) {
  const bool width =
      ReadOddSize(properties, "kernel_width", "Kernel width should be odd. Round up to closest",
                  &kernel_->kernel_width);
  const bool height =
      ReadOddSize(properties, "kernel_height", "Kernel height should be odd. Round up to closest",
                  &kernel_->kernel_height);
  if (width || height) kernel_->SettingsChanged();
  double value = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "divisor", &value)) {
    kernel_->divisor = static_cast<float>(value);
  }
  if (vesk_base::GetDoubleFromJsonObject(properties, "bias", &value)) {
    kernel_->bias = static_cast<float>(value);
  }
  kernel_->region.Parse(properties, true);
  Json::Value factors;
  // The sizes, divisor, bias and region read above stay in force even if the kernel is absent or
  // refused below.
  if (!vesk_base::GetValueFromJsonObject(properties, "kernel", &factors)) return;
  if (!factors.isArray()) {
    LOG(LS_WARNING) << "Incorrect format of kernel field; expected json array.";
    return;
  }
  // Uses the sizes just parsed, so one command can bring a new size and its matching kernel
  // together.
  const int64_t expected = int64_t{kernel_->kernel_width} * kernel_->kernel_height;
  if (static_cast<int64_t>(factors.size()) != expected) {
    LOG(LS_WARNING) << "Not enough elements for convolution kernel. Expected number: " << expected
                    << " Actual number: " << factors.size();
    return;
  }
  std::vector<float> values;
  for (Json::ArrayIndex i = 0; i < factors.size(); ++i) {
    if (!vesk_base::GetDoubleFromJsonArray(factors, i, &value)) {
      LOG(LS_WARNING) << "Incorrect type of kernel element; expect float.";
      return;
    }
    values.push_back(static_cast<float>(value));
  }
  kernel_->kernel = values;
  kernel_->SettingsChanged();
}

}  // namespace vesk_effects
