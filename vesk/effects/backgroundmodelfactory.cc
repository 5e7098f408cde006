/*
 * Builds a background model from the factory's settings, handing it out only once initialised and
 * weighted.
 */
#include "vesk/effects/backgroundmodelfactory.h"

namespace vesk_effects {

std::unique_ptr<BackgroundModel> BackgroundModelFactory::Create(int width, int height) const {
  auto model = std::make_unique<BackgroundModel>(width, height);
  // Integer division: at the default setting 180 rows give 3, fewer than 60 give 0.
  const int first_block = rows_per_first_block > 0 ? height / rows_per_first_block : 0;
  if (!model->Init(bin_size_exp, history_length, first_block, second_block_size)) return nullptr;
  model->SetWeights(pixel_weight, first_block_weight, second_block_weight);
  return model;
}

}  // namespace vesk_effects
