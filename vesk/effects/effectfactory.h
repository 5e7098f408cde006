// Makes the effects of a media processor by their type names, and destroys
// them again.
#ifndef VESK_EFFECTS_EFFECTFACTORY_H_
#define VESK_EFFECTS_EFFECTFACTORY_H_

#include <string>

namespace vesk_effects {

class Effect;
class ResourceManager;

class EffectFactory {
 public:
  EffectFactory() = default;
  virtual ~EffectFactory() = default;
  EffectFactory(const EffectFactory&) = delete;
  EffectFactory& operator=(const EffectFactory&) = delete;

  // Deletes |effect|; null does nothing.
  virtual void DestroyEffect(Effect* effect);
  // A new effect of |type| (exact, case-sensitive), owned by the caller
  // until it goes back through DestroyEffect; null (logged) for a type that
  // cannot be made. |resource_manager| is handed to the effects that load
  // resources.
  virtual Effect* CreateEffect(ResourceManager* resource_manager, const std::string& type) = 0;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_EFFECTFACTORY_H_
