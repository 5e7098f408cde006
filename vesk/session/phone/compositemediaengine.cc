/*
 * Compiles the composite engine template once for the program's own engines and creates instances
 * of it behind the plain media engine interface.
 */
#include "vesk/session/phone/compositemediaengine.h"

#include <new>

#include "vesk/session/phone/dezvideoengine.h"
#include "vesk/session/phone/dezvideomediachannel.h"
#include "vesk/session/phone/hybridvideoengine.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideomediachannel.h"
#include "vesk/session/phone/morvavoiceengine.h"

namespace phone {

// The header only forward-declares these engines; their full definitions are needed here.
template class CompositeMediaEngineBase<MorvaVoiceEngine,
                                        HybridVideoEngine<MorvaVideoEngine, DezVideoEngine>>;

MediaEngineInterface* CreateCompositeMediaEngine() {
  return new (std::nothrow) CompositeMediaEngine();
}

}  // namespace phone
