// One input read as a BMP, PGM, PPM and TIFF file into a bitmap (each from
// the start), and every bitmap read written back in its format and turned
// into a grey image.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  for (esm_IOType typeL : {esm_IO_BMP, esm_IO_PGM, esm_IO_PPM, esm_IO_TIFF}) {
    esm_InMemStream inL(size > 0 ? data : &emptyL, static_cast<int64>(size), typeL);
    egr_Bitmap bitmapL;
    try {
      bitmapL.read(inL);
    } catch (const ert_Error&) {
      continue;
    }
    try {
      esm_OutMemStream outL(typeL);
      bitmapL.write(outL);
      outL.buffer();
      eim_ByteImage imageL;
      imageL = bitmapL;
    } catch (const ert_Error&) {
      __builtin_trap();
    }
  }
  return 0;
}
