// One stored object reference read from the input, made self-contained and
// written back in the same form. File names in the input are resolved in an
// empty folder of its own, which is also the search path.
#ifndef FUZZ_TARSEL_MODEL_OPS_H_
#define FUZZ_TARSEL_MODEL_OPS_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

inline void tarselModelFolder() {
  static bool doneL = false;
  if (doneL) return;
  doneL = true;
  const char* tmpL = getenv("TMPDIR");
  std::string templateL = std::string(tmpL != nullptr ? tmpL : "/tmp") +
                          "/tarselmodelXXXXXX";
  if (mkdtemp(templateL.data()) == nullptr || chdir(templateL.c_str()) != 0) {
    abort();
  }
  setenv("QMX_PATH", templateL.c_str(), 1);
}

inline void tarselRunModelOps(const uint8_t* dataA, size_t sizeA,
                              esm_IOType ioTypeA) {
  qsd_init();
  tarselModelFolder();
  static const uint8_t emptyL = 0;
  esm_InMemStream inL(sizeA > 0 ? dataA : &emptyL, static_cast<int64>(sizeA),
                      ioTypeA);
  try {
    ebs_ObjectRef refL;
    refL.read(inL);
    if (refL.ptrE) refL.ptrE->collectivate();
    esm_OutMemStream outL(ioTypeA);
    refL.write(outL);
    outL.buffer();
  } catch (const ert_Error&) {
  }
}

#endif  // FUZZ_TARSEL_MODEL_OPS_H_
