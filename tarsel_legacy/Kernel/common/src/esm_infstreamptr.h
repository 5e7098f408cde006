// Counted pointer to an input file stream; how the object layer opens files
// for reading.
#ifndef TARSEL_COMMON_ESM_INFSTREAMPTR_H_
#define TARSEL_COMMON_ESM_INFSTREAMPTR_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"

class esm_InFStreamPtr : public ert_TmplRefPtr<esm_InFStream> {
 public:
  esm_InFStreamPtr() = default;
  // A new stream opened on |fileA|; a failed open throws and leaves nothing.
  static esm_InFStreamPtr create(const char* fileA, esm_IOType ioTypeA);
};

#endif  // TARSEL_COMMON_ESM_INFSTREAMPTR_H_
