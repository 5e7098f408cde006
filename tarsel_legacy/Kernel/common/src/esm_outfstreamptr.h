// Counted pointer to an output file stream; how the object layer opens
// files for writing.
#ifndef TARSEL_COMMON_ESM_OUTFSTREAMPTR_H_
#define TARSEL_COMMON_ESM_OUTFSTREAMPTR_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstream.h"

class esm_OutFStreamPtr : public ert_TmplRefPtr<esm_OutFStream> {
 public:
  esm_OutFStreamPtr() = default;
  // A new stream opened on |fileA|; a failed open throws and leaves nothing.
  static esm_OutFStreamPtr create(const char* fileA, esm_IOType ioTypeA,
                                  bool truncateA);
};

#endif  // TARSEL_COMMON_ESM_OUTFSTREAMPTR_H_
