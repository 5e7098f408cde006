/*
 * Default construction allocates an image at once, rather than starting null.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimageptr.h"

eim_ByteImagePtr::eim_ByteImagePtr()
    : ert_TmplRefPtr<eim_ByteImage>(adopt(new eim_ByteImage)) {}
