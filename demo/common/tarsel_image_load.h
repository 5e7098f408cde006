// Grey and colour images loaded from an image file (through a bitmap, colour
// by its luminance) or from a stored image object, for the tools of the
// face-analysis library (tarseltool, facemodel, facetoolkit).
#ifndef DEMO_COMMON_TARSEL_IMAGE_LOAD_H_
#define DEMO_COMMON_TARSEL_IMAGE_LOAD_H_

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

inline eim_ByteImage tarselLoadImage(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  eim_ByteImage imageL;
  const esm_IOType typeL = streamL->ioType();
  if (typeL >= esm_IO_TIFF && typeL <= esm_IO_PPM) {
    imageL.read(*streamL);
    return imageL;
  }
  ebs_ObjectPtr objectL = ebs_readStoredObject(*streamL);
  const auto* storedL = dynamic_cast<const eim_Image*>(objectL.get());
  if (storedL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not an image", fileA,
                    objectL->classId().nameE);
  }
  imageL = *storedL;
  return imageL;
}

// The colour image of a luminance file and its interleaved chroma file
// (U, V per pixel, twice the width).
inline eim_SegmLCByteImage tarselLoadColourImage(const char* yFileA, const char* uvFileA) {
  const eim_ByteImage yL = tarselLoadImage(yFileA);
  const eim_ByteImage uvL = tarselLoadImage(uvFileA);
  if (uvL.widthE != 2 * yL.widthE || uvL.heightE != yL.heightE) {
    throw ert_Error("tarseltool: '%s' is not the %i x %i interleaved chroma of '%s'", uvFileA,
                    2 * yL.widthE, yL.heightE, yFileA);
  }
  eim_SegmLCByteImage imageL;
  imageL.size(yL.widthE, yL.heightE);
  std::copy(yL.dataE, yL.dataE + yL.sizeE, imageL.yImage().dataE);
  for (int32 i = 0; i < yL.sizeE; ++i) {
    imageL.uvImage().dataE[i].uE = uvL.dataE[2 * i];
    imageL.uvImage().dataE[i].vE = uvL.dataE[2 * i + 1];
  }
  return imageL;
}

#endif  // DEMO_COMMON_TARSEL_IMAGE_LOAD_H_
