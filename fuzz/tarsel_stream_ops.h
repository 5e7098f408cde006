// Shared by the object-stream fuzz targets: runs typed reads, scans and
// string reads chosen by the input over a memory stream of the rest.
//
// Input: one byte giving the number of operations (at most 63), that many
// operation bytes, then the stream's bytes.
#ifndef FUZZ_TARSEL_STREAM_OPS_H_
#define FUZZ_TARSEL_STREAM_OPS_H_

#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"

inline void tarselRunStreamOps(const uint8_t* dataA, size_t sizeA,
                               esm_IOType ioTypeA) {
  if (sizeA == 0) return;
  size_t countL = dataA[0] % 64;
  if (countL + 1 > sizeA) countL = sizeA - 1;
  const uint8_t* opsL = dataA + 1;
  const uint8_t* bytesL = opsL + countL;
  int64 lengthL = static_cast<int64>(sizeA - 1 - countL);
  static const uint8_t emptyL[1] = {0};
  try {
    esm_InMemStream inL(lengthL > 0 ? bytesL : emptyL, lengthL, ioTypeA);
    for (size_t i = 0; i < countL; ++i) {
      char bufL[64];
      try {
        switch (opsL[i] % 24) {
          case 0: { uint8 v; inL.read(v); break; }
          case 1: { int8 v; inL.read(v); break; }
          case 2: { uint16 v; inL.read(v); break; }
          case 3: { int16 v; inL.read(v); break; }
          case 4: { uint32 v; inL.read(v); break; }
          case 5: { int32 v; inL.read(v); break; }
          case 6: { int64 v; inL.read(v); break; }
          case 7: { float v; inL.read(v); break; }
          case 8: { double v; inL.read(v); break; }
          case 9: { bool v; inL.read(v); break; }
          case 10: inL.skip(esm_whiteSpace, esm_commentStart); break;
          case 11: inL.match("size ="); break;
          case 12: inL.check("version ="); break;
          case 13: inL.lookAhead("end_of_list"); break;
          case 14: inL.readUntil(bufL, static_cast<int32>(opsL[i] % 65), " \n"); break;
          case 15: inL.peekUntil(bufL, static_cast<int32>(opsL[i] % 65), "\""); break;
          case 16: { ebs_String s; s.read(inL); break; }
          case 17: { ebs_String s; s.readLine(inL); break; }
          case 18: { ebs_String s; s.readWord(inL); break; }
          case 19: { bool v; inL.readBoolAscii(v); break; }
          case 20: inL.seek(static_cast<int8>(opsL[i]), opsL[i] % 3); break;
          case 21: inL.ioType(esm_IO_AUTO); break;
          case 22: { uint32 v[4]; inL.read(v, 4, opsL[i] % 5); break; }
          default: inL.ioType(opsL[i] & 1 ? esm_IO_ASCII : esm_IO_BINARY); break;
        }
      } catch (const ert_Error&) {
        // A clear error is the expected answer to bad input.
      }
    }
  } catch (const ert_Error&) {
  }
}

#endif  // FUZZ_TARSEL_STREAM_OPS_H_
