/*
 * Makes a new output file stream, opens it and returns the counted pointer.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outfstreamptr.h"

esm_OutFStreamPtr esm_OutFStreamPtr::create(const char* fileA,
                                            esm_IOType ioTypeA,
                                            bool truncateA) {
  esm_OutFStreamPtr ptrL;
  // Owned before open() runs, so a throw there releases the stream.
  static_cast<ert_TmplRefPtr<esm_OutFStream>&>(ptrL) =
      ert_TmplRefPtr<esm_OutFStream>::adopt(new esm_OutFStream());
  ptrL->open(fileA, ioTypeA, truncateA);
  return ptrL;
}
