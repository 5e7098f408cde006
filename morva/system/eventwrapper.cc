#include "morva/system/eventwrapper.h"

#include <atomic>

#include "morva/system/eventlinux.h"

namespace morva {

namespace {
// Key presses reported to the process since the previous query.
std::atomic<bool> g_keyPressed{false};
}  // namespace

EventWrapper* EventWrapper::Create() { return new EventLinux(); }

int EventWrapper::KeyPressed() { return g_keyPressed.exchange(false) ? 1 : 0; }

void EventWrapper::SetKeyPressedForTesting() { g_keyPressed.store(true); }

}  // namespace morva
