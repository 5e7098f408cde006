/*
 * Frames a group of fields with a length and a byte sum, and undoes that framing. Writing needs a
 * memory stream first, because the length goes out ahead of bytes whose number is known only once
 * the callback has run. Reading gathers the bytes and compares the sums before its callback sees a
 * stream over them, so damaged bytes never reach field parsing.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_precueblock.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

void vpt_writeBlock(esm_OutStream& outA, const std::function<void(esm_OutStream&)>& fieldsA) {
  esm_OutMemStream blockL(esm_IO_BINARY);
  fieldsA(blockL);
  const int32 lengthL = static_cast<int32>(blockL.size());
  const uint8* bytesL = blockL.buffer();
  uint32 sumL = 0;
  // Unsigned addition wraps modulo 2^32, and the reader adds the same way: bytes 200 and 100 are
  // stored with the sum 300.
  for (int32 i = 0; i < lengthL; ++i) sumL += bytesL[i];
  outA.write(lengthL);
  outA.write(bytesL, 1, lengthL);
  outA.write(sumL);
}

void vpt_readBlock(esm_InStream& inA, const char* signatureA,
                   const std::function<void(esm_InStream&)>& fieldsA) {
  int32 lengthL = 0;
  inA.read(lengthL);
  // The n bytes are otherwise read at once: read in pieces, a forged length
  // sizes nothing beyond what the stream holds, and a stream that ends
  // before them is corrupt.
  std::vector<uint8> bytesL;
  constexpr int64 pieceL = 1 << 16;
  while (static_cast<int64>(bytesL.size()) < lengthL) {
    // A length of 70000 is fetched as 65536 bytes and then 4464.
    const int64 wantL = lengthL - static_cast<int64>(bytesL.size()) < pieceL
                            ? lengthL - static_cast<int64>(bytesL.size())
                            : pieceL;
    const size_t atL = bytesL.size();
    bytesL.resize(atL + static_cast<size_t>(wantL));
    if (inA.read(bytesL.data() + atL, 1, wantL) != wantL) {
      throw ert_Error("%s:\ncorrupt pre-template", signatureA);
    }
  }
  uint32 storedL = 0;
  inA.read(storedL);
  uint32 sumL = 0;
  for (uint8 b : bytesL) sumL += b;
  if (sumL != storedL) throw ert_Error("%s:\nchecksum test failed", signatureA);
  esm_InMemStream blockL(bytesL.data(), static_cast<int64>(bytesL.size()), esm_IO_BINARY);
  fieldsA(blockL);
}

// Measures by writing everything to memory; a null bytesA means the caller wants the length alone.
int32 vpt_binaryLength(const std::function<void(esm_OutStream&)>& writeA, std::vector<uint8>* bytesA) {
  esm_OutMemStream outL(esm_IO_BINARY);
  writeA(outL);
  if (bytesA != nullptr) bytesA->assign(outL.buffer(), outL.buffer() + outL.size());
  return static_cast<int32>(outL.size());
}
