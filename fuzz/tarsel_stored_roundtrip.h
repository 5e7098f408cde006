// A stored object read from the input (the text form when the input starts
// with a letter, else the binary one), handed to |useA|, written back in the
// same form, read again and handed to |useA| once more.
#ifndef FUZZ_TARSEL_STORED_ROUNDTRIP_H_
#define FUZZ_TARSEL_STORED_ROUNDTRIP_H_

#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

template <class Use>
inline void tarselStoredRoundTrip(const uint8_t* dataA, size_t sizeA, Use useA) {
  qsd_init();
  static const uint8_t emptyL = 0;
  const bool textL =
      sizeA > 0 && ((dataA[0] >= 'a' && dataA[0] <= 'z') || (dataA[0] >= 'A' && dataA[0] <= 'Z'));
  const esm_IOType typeL = textL ? esm_IO_ASCII : esm_IO_BINARY;
  esm_InMemStream inL(sizeA > 0 ? dataA : &emptyL, static_cast<int64>(sizeA), typeL);
  try {
    const ebs_ObjectPtr objectL = ebs_readStoredObject(inL);
    useA(objectL.get());
    esm_OutMemStream outL(typeL);
    objectL->write(outL);
    const int64 writtenL = outL.size();
    esm_InMemStream againL(outL.buffer(), writtenL, typeL);
    const ebs_ObjectPtr copyL = ebs_readStoredObject(againL);
    useA(copyL.get());
  } catch (const ert_Error&) {
  }
}

#endif  // FUZZ_TARSEL_STORED_ROUNDTRIP_H_
