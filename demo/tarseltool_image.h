// The image commands of tarseltool: a grey image loaded from an image file
// (through a bitmap, colour by its luminance) or a stored image object,
// resampled and written by the output's extension (.bmp .pgm .ppm .tif, or
// .txt and .bin for the stored object's text and binary forms).
//
//   tarseltool image convert IN OUT
//   tarseltool image rescale IN W H OUT    prints the section of IN covered
//   tarseltool image rotate IN ANGLE CX CY OUT
//   tarseltool image warp IN A11 A12 A21 A22 TX TY W H OUT
//                                          OUT(x, y) = IN(A⁻¹((x, y) - T))
//   tarseltool image frame IN.ppm RATIO TYPE OUTDIR
//                                          a colour frame as a YUV image with
//                                          chroma at 1 / 2^RATIO (sample type
//                                          TYPE): OUTDIR/y.pgm, u.pgm, v.pgm,
//                                          the frame rebuilt (rgb.ppm) and a
//                                          16-bit image of it at half size
//                                          (short.txt)
#ifndef DEMO_TARSELTOOL_IMAGE_H_
#define DEMO_TARSELTOOL_IMAGE_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"

inline constexpr const char* tarselImageUsage =
    "       tarseltool image convert IN OUT\n"
    "       tarseltool image rescale IN W H OUT\n"
    "       tarseltool image rotate IN ANGLE CX CY OUT\n"
    "       tarseltool image warp IN A11 A12 A21 A22 TX TY W H OUT\n"
    "       tarseltool image frame IN.ppm RATIO TYPE OUTDIR\n";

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

inline void tarselSaveImage(const eim_ByteImage& imageA, const char* fileA) {
  const ert_String extensionL = ert_String(fileA).extension();
  esm_IOType typeL = esm_IO_ASCII;
  if (extensionL == "bin") {
    typeL = esm_IO_BINARY;
  } else if (!(extensionL == "txt") && !esm_ioTypeOfExtension(extensionL, typeL)) {
    throw ert_Error("tarseltool: no image form for the extension of '%s'", fileA);
  }
  imageA.save(fileA, typeL);
}

// A number of the command line, else an error.
inline double tarselImageNumber(const char* textA) {
  char* endL = nullptr;
  const double valueL = std::strtod(textA, &endL);
  if (*textA == 0 || *endL != 0) throw ert_Error("tarseltool: '%s' is no number", textA);
  return valueL;
}

inline int32 tarselImageInt(const char* textA) {
  const double valueL = tarselImageNumber(textA);
  if (valueL != static_cast<int32>(valueL)) {
    throw ert_Error("tarseltool: '%s' is no 32-bit integer", textA);
  }
  return static_cast<int32>(valueL);
}

// Runs "image ..." (argv[1] is "image"); -1 for a form it does not know.
inline int tarselImageCommand(int argc, char** argv) {
  const char* verbL = argc > 2 ? argv[2] : "";
  eim_ByteImage resultL;
  if (std::strcmp(verbL, "convert") == 0 && argc == 5) {
    tarselSaveImage(tarselLoadImage(argv[3]), argv[4]);
    return 0;
  }
  if (std::strcmp(verbL, "rescale") == 0 && argc == 7) {
    ets_IntRect coveredL = resultL.rescale(tarselLoadImage(argv[3]), tarselImageInt(argv[4]),
                                           tarselImageInt(argv[5]));
    std::printf("%d %d %d %d\n", coveredL.x1(), coveredL.y1(), coveredL.x2(), coveredL.y2());
    tarselSaveImage(resultL, argv[6]);
    return 0;
  }
  if (std::strcmp(verbL, "rotate") == 0 && argc == 8) {
    resultL.rotate(tarselLoadImage(argv[3]), static_cast<float>(tarselImageNumber(argv[4])),
                   tarselImageInt(argv[5]), tarselImageInt(argv[6]));
    tarselSaveImage(resultL, argv[7]);
    return 0;
  }
  if (std::strcmp(verbL, "warp") == 0 && argc == 13) {
    float valuesL[6];
    for (int i = 0; i < 6; ++i) valuesL[i] = static_cast<float>(tarselImageNumber(argv[4 + i]));
    const ets_Float2DAlt altL(ets_Float2DVec(valuesL[4], valuesL[5]),
                              ets_Float2DMat(valuesL[0], valuesL[1], valuesL[2], valuesL[3]));
    resultL.warp(tarselLoadImage(argv[3]), altL, tarselImageInt(argv[10]),
                 tarselImageInt(argv[11]));
    tarselSaveImage(resultL, argv[12]);
    return 0;
  }
  if (std::strcmp(verbL, "frame") == 0 && argc == 7) {
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[3], esm_IO_PPM);
    eim_RGBByteImage colourL;
    colourL.read(*streamL);
    eim_SegmLCByteImage frameL;
    frameL = colourL;
    frameL.log2SizeRatio(tarselImageInt(argv[4]),
                         static_cast<eim_YuvSampleType>(tarselImageInt(argv[5])));
    const std::string dirL = std::string(argv[6]) + "/";
    frameL.yImage().save((dirL + "y.pgm").c_str(), esm_IO_PGM);
    const eim_UVByteImage& uvL = frameL.uvImage();
    for (int32 c = 0; c < 2; ++c) {
      eim_ByteImage planeL(uvL.widthE, uvL.heightE);
      for (int32 i = 0; i < uvL.sizeE; ++i) planeL.dataE[i] = c == 0 ? uvL.dataE[i].uE : uvL.dataE[i].vE;
      planeL.save((dirL + (c == 0 ? "u.pgm" : "v.pgm")).c_str(), esm_IO_PGM);
    }
    eim_RGBByteImage(frameL).save((dirL + "rgb.ppm").c_str(), esm_IO_PPM);
    eim_ShortImage halfL;
    halfL.rescale(eim_ShortImage(frameL), frameL.width() / 2, frameL.height() / 2);
    halfL.save((dirL + "short.txt").c_str(), esm_IO_ASCII);
    return 0;
  }
  return -1;
}

#endif  // DEMO_TARSELTOOL_IMAGE_H_
