// Writes the input (repeated up to 8 times, to cross the 16384-byte read
// window) to a temporary file and checks every _get, _peek, _read, _putBack
// and seek of an input file stream against the input's own bytes. The
// operations are taken from the input too.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"

namespace {

// The name is made once per process and never freed, so every input rewrites the same file.
// mkstemp replaces the X characters in place, hence the writable data() of the string.
const std::string& fstreamFuzzFile() {
  static std::string* nameL = [] {
    const char* tmpL = getenv("TMPDIR");
    std::string* n = new std::string(std::string(tmpL ? tmpL : "/tmp") +
                                      "/tarsel_fstream_XXXXXX");
    int fdL = mkstemp(n->data());
    if (fdL < 0) abort();
    close(fdL);
    return n;
  }();
  return *nameL;
}

// Traps instead of throwing, so a failed check inside the try block below cannot be taken for a
// stream error.
void fstreamExpect(bool okA) {
  if (!okA) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> fileL;
  int repeatL = 1 + data[0] % 8;
  for (int r = 0; r < repeatL; ++r) fileL.insert(fileL.end(), data, data + size);
  const std::string& nameL = fstreamFuzzFile();
  // Mode "wb" truncates, so a shorter input leaves no tail of the one before; fclose flushes the
  // bytes before the stream opens the file.
  FILE* outL = fopen(nameL.c_str(), "wb");
  if (outL == nullptr) return 0;
  fwrite(fileL.data(), 1, fileL.size(), outL);
  fclose(outL);

  const int64 lengthL = static_cast<int64>(fileL.size());
  esm_InFStream inL(ert_String(nameL.c_str()), esm_IO_BINARY);
  fstreamExpect(inL.length() == lengthL);
  // The position the stream should have. A seek may leave it beyond lengthL, so each case tests it
  // before indexing fileL.
  int64 positionL = 0;
  std::vector<uint8_t> bufL(20000);
  for (size_t i = 0; i < size && i < 256; ++i) {
    uint8_t opL = data[i];
    uint8_t argL = data[(i + 1) % size];
    // The remainder keeps the count below the size of bufL: operation 15 with argument 156 gives
    // 156 << 7 = 19968, a read longer than the 16384-byte window.
    int64 countL = (static_cast<int64>(argL) << (opL % 8)) % 20000;
    try {
      switch (opL % 6) {
        case 0: {
          uint8 byteL = inL._get();
          fstreamExpect(byteL == (positionL < lengthL ? fileL[positionL] : 0));
          if (positionL < lengthL) ++positionL;
          break;
        }
        case 1: {
          uint8 byteL = inL._peek();
          fstreamExpect(byteL == (positionL < lengthL ? fileL[positionL] : 0));
          break;
        }
        case 2: {
          int64 gotL = inL._peek(bufL.data(), countL);
          int64 wantL = countL > 16384 ? -1 : countL;
          // At or past the end nothing is left: the peek must return 0, and the test of gotL keeps
          // fileL from being indexed there.
          int64 leftL = lengthL - positionL > 0 ? lengthL - positionL : 0;
          if (wantL > leftL) wantL = leftL;
          fstreamExpect(gotL == wantL);
          fstreamExpect(gotL <= 0 || std::memcmp(bufL.data(), &fileL[positionL],
                                                 gotL) == 0);
          break;
        }
        case 3: {
          int64 gotL = inL._read(bufL.data(), countL);
          int64 leftL = lengthL - positionL > 0 ? lengthL - positionL : 0;
          fstreamExpect(gotL == (countL < leftL ? countL : leftL));
          fstreamExpect(gotL <= 0 || std::memcmp(bufL.data(), &fileL[positionL],
                                                 gotL) == 0);
          positionL += gotL;
          break;
        }
        case 4:
          // Only the position steps back; later reads must still give the file's own byte, not the
          // 0 passed here. At the start it stays at 0.
          inL._putBack(0);
          if (positionL > 0) --positionL;
          break;
        default: {
          int32 typeL = argL % 3;
          // Argument 200 is -56 as a signed byte, so the offset is -14056, and 200 % 3 = 2 counts
          // it from the end: a 20000-byte file lands at 5944.
          int64 offsetL = static_cast<int64>(static_cast<int8>(argL)) * 251;
          int64 baseL = typeL == 0 ? 0 : typeL == 1 ? positionL : lengthL;
          int64 targetL = baseL + offsetL;
          // A target before the start stops at 0, while one past the end is kept as it is.
          positionL = targetL < 0 ? 0 : targetL;
          fstreamExpect(inL.seek(offsetL, typeL) == positionL);
          break;
        }
      }
    } catch (const ert_Error&) {
      // Only the oversized peek may throw.
      fstreamExpect(opL % 6 == 2 && countL > 16384);
    }
    fstreamExpect(inL.tell() == positionL);
    // The end is reported as soon as the last byte is consumed, without a failed read first.
    fstreamExpect(inL.eof() == (positionL >= lengthL));
  }
  return 0;
}
