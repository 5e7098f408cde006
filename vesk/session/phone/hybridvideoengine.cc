/*
 * Instantiates the hybrid engine template for the program's two engines, with their full channel
 * types included.
 */
#include "vesk/session/phone/hybridvideoengine.h"

#include "vesk/session/phone/dezvideoengine.h"
#include "vesk/session/phone/dezvideomediachannel.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideomediachannel.h"

namespace phone {

// The template casts to engine 1's channel type and calls SendFrame on it, which needs that class
// to be complete here.
template class HybridVideoEngine<MorvaVideoEngine, DezVideoEngine>;

}  // namespace phone
