/*
 * Destroys effects with a plain delete and leaves creation to subclasses.
 */
#include "vesk/effects/effectfactory.h"

#include "vesk/effects/effect.h"

namespace vesk_effects {

void EffectFactory::DestroyEffect(Effect* effect) { delete effect; }

}  // namespace vesk_effects
