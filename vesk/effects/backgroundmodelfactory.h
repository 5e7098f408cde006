// Makes the background models of the background replacement, all with the
// same histogram, history and smoothing settings.
#ifndef VESK_EFFECTS_BACKGROUNDMODELFACTORY_H_
#define VESK_EFFECTS_BACKGROUNDMODELFACTORY_H_

#include <memory>

#include "vesk/effects/backgroundmodel.h"

namespace vesk_effects {

class BackgroundModelFactory {
 public:
  BackgroundModelFactory() = default;

  // A model of that size, initialised and weighted; null when it cannot
  // be initialised.
  std::unique_ptr<BackgroundModel> Create(int width, int height) const;

  int bin_size_exp = 4;
  uint8_t history_length = 200;
  // The first block size is the model's height / this.
  int rows_per_first_block = 60;
  int second_block_size = 4;
  float pixel_weight = 3.0f;
  float first_block_weight = 2.0f;
  float second_block_weight = 0.7f;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_BACKGROUNDMODELFACTORY_H_
