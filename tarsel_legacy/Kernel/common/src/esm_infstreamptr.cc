/*
 * Creates a file stream already owned by a counted pointer.
 */
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"

esm_InFStreamPtr esm_InFStreamPtr::create(const char* fileA,
                                          esm_IOType ioTypeA) {
  esm_InFStreamPtr ptrL;
  static_cast<ert_TmplRefPtr<esm_InFStream>&>(ptrL) =
      ert_TmplRefPtr<esm_InFStream>::adopt(new esm_InFStream());
  // Opened only once owned, so a throw releases the stream.
  ptrL->open(ert_String(fileA), ioTypeA);
  return ptrL;
}
