// One stored object of any registered class read from the input (class id
// detected, object created by it, read) and written back in the same form.
#ifndef FUZZ_TARSEL_OBJECT_OPS_H_
#define FUZZ_TARSEL_OBJECT_OPS_H_

#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

inline void tarselRunObjectOps(const uint8_t* dataA, size_t sizeA,
                               esm_IOType ioTypeA) {
  qsd_init();
  static const uint8_t emptyL = 0;
  esm_InMemStream inL(sizeA > 0 ? dataA : &emptyL, static_cast<int64>(sizeA),
                      ioTypeA);
  try {
    ebs_ObjectPtr objectL = ebs_readStoredObject(inL);
    esm_OutMemStream outL(ioTypeA);
    objectL->write(outL);
    outL.buffer();
  } catch (const ert_Error&) {
  }
}

#endif  // FUZZ_TARSEL_OBJECT_OPS_H_
