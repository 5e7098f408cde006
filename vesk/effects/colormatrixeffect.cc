/*
 * Checks a list of factors from the page and stores it in a kernel that applies it to each video
 * image. The matrix starts empty, and ProcessVideo passes it on even then.
 */
#include "vesk/effects/colormatrixeffect.h"

#include <algorithm>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string ColorMatrixKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "colormatrix";
}

void ColorMatrixKernel::ProcessVideo(uint32_t, EffectImage* image) {
  image->ColorTransform(matrix);
}

ColorMatrixEffect::ColorMatrixEffect()
    : Effect(nullptr), kernel_(MakeKernel<ColorMatrixKernel>()) {}

ColorMatrixEffect::~ColorMatrixEffect() { DeleteKernels(); }

void ColorMatrixEffect::ParseProperties(const Json::Value& properties) {
  Json::Value matrix;
  if (!vesk_base::GetValueFromJsonObject(properties, "matrix", &matrix)) return;
  if (!matrix.isArray()) {
    LOG(LS_WARNING) << "Incorrect format of matrix field; expect json array.";
    return;
  }
  if (matrix.size() != 12) {
    LOG(LS_WARNING) << "The size of color matrix is incorrect.";
    return;
  }
  // Collected aside, so that a wrong element at index 7, say, leaves the earlier matrix whole
  // instead of half replaced.
  std::vector<float> values;
  for (Json::ArrayIndex i = 0; i < matrix.size(); ++i) {
    double value = 0;
    if (!vesk_base::GetDoubleFromJsonArray(matrix, i, &value)) {
      LOG(LS_WARNING) << "Incorrect type of matrix element; expect int.";
      return;
    }
    // Limited as a double before narrowing: 1.5 is stored as 1.
    values.push_back(static_cast<float>(std::clamp(value, -1.0, 1.0)));
  }
  kernel_->matrix = values;
}

}  // namespace vesk_effects
