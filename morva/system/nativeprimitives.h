// What the running system offers in native read-write locks and condition
// variables. The choice between native and emulated primitives is made once
// per process; tests reset it to exercise both forms.
#ifndef MORVA_SYSTEM_NATIVEPRIMITIVES_H_
#define MORVA_SYSTEM_NATIVEPRIMITIVES_H_

namespace morva {

enum class NativePrimitives {
  kAvailable,       // the native primitives are used (the default)
  kMissing,         // the system library loads but lacks them: emulate
  kLibraryMissing,  // the system library cannot be loaded: emulate, retry
};

}  // namespace morva

#endif  // MORVA_SYSTEM_NATIVEPRIMITIVES_H_
