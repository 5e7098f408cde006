// The helper module's load hook: keeps the module's handle as soon as the
// module is loaded, before anything calls in.

#include "vesk/vernostin/veskhostmain.h"

namespace {

__attribute__((constructor)) void OnModuleAttach() {
  ostin::HelperModuleHandle();
}

}  // namespace
