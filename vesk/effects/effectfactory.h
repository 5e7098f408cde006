// Makes the effects of a media processor.
#ifndef VESK_EFFECTS_EFFECTFACTORY_H_
#define VESK_EFFECTS_EFFECTFACTORY_H_

namespace vesk_effects {

class EffectFactory {
 public:
  EffectFactory() = default;
  virtual ~EffectFactory() = default;
  EffectFactory(const EffectFactory&) = delete;
  EffectFactory& operator=(const EffectFactory&) = delete;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_EFFECTFACTORY_H_
