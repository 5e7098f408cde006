#include "vesk/base/winsockinitializer.h"

#include "platform/osinfo.h"

namespace vesk_base {

namespace {

// Built while the program's static objects are constructed.
const WinsockInitializer g_winsock_initializer;

}  // namespace

WinsockInitializer::WinsockInitializer()
    : err_(platform::IgnoreBrokenPipeSignal()) {}

// Nothing to undo: the signal stays ignored until the process ends.
WinsockInitializer::~WinsockInitializer() = default;

const WinsockInitializer& WinsockInitializer::Instance() {
  return g_winsock_initializer;
}

}  // namespace vesk_base
