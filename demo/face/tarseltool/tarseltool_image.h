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
//   tarseltool image pyramid IN DEPTH OUTDIR
//                                          the levels of a pyramid of DEPTH
//                                          (1 to 31): OUTDIR/level0.pgm ...
//   tarseltool image patch IN CX CY SCALE ANGLE W H MAXSTEP OUT
//                                          a W × H face patch: the source
//                                          turned by -ANGLE about (CX, CY),
//                                          scaled by SCALE, (CX, CY) at the
//                                          patch's centre (W / 2, H / 2);
//                                          prints the inverse map used
//   tarseltool image equalize IN [X1 Y1 X2 Y2] OUT
//                                          histogram equalisation by the
//                                          whole image or the rectangle
//   tarseltool image integral IN OUT       the integral image (.txt or .bin)
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_IMAGE_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_IMAGE_H_

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo/common/tarsel_image_load.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"

inline constexpr const char* tarselImageUsage =
    "       tarseltool image convert IN OUT\n"
    "       tarseltool image rescale IN W H OUT\n"
    "       tarseltool image rotate IN ANGLE CX CY OUT\n"
    "       tarseltool image warp IN A11 A12 A21 A22 TX TY W H OUT\n"
    "       tarseltool image frame IN.ppm RATIO TYPE OUTDIR\n"
    "       tarseltool image pyramid IN DEPTH OUTDIR\n"
    "       tarseltool image patch IN CX CY SCALE ANGLE W H MAXSTEP OUT\n"
    "       tarseltool image equalize IN [X1 Y1 X2 Y2] OUT\n"
    "       tarseltool image integral IN OUT\n";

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
  if (!(valueL >= -2147483648.0 && valueL <= 2147483647.0) ||
      valueL != static_cast<int32>(valueL)) {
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
  if (std::strcmp(verbL, "pyramid") == 0 && argc == 6) {
    const int32 depthL = tarselImageInt(argv[4]);
    if (depthL < 1 || depthL > 31) throw ert_Error("tarseltool: depth %i is not 1 to 31", depthL);
    eim_PyramidalImage pyramidL;
    pyramidL.depth(depthL);
    pyramidL = tarselLoadImage(argv[3]);
    for (int32 i = 0; i < depthL; ++i) {
      const std::string fileL = std::string(argv[5]) + "/level" + std::to_string(i) + ".pgm";
      pyramidL.image(i).save(fileL.c_str(), esm_IO_PGM);
    }
    return 0;
  }
  if (std::strcmp(verbL, "patch") == 0 && argc == 12) {
    const float cxL = static_cast<float>(tarselImageNumber(argv[4]));
    const float cyL = static_cast<float>(tarselImageNumber(argv[5]));
    const float scaleL = static_cast<float>(tarselImageNumber(argv[6]));
    const float angleL = static_cast<float>(tarselImageNumber(argv[7]));
    const int32 widthL = tarselImageInt(argv[8]);
    const int32 heightL = tarselImageInt(argv[9]);
    const ets_Float2DMat matL(scaleL * std::cos(angleL), scaleL * std::sin(angleL),
                              -scaleL * std::sin(angleL), scaleL * std::cos(angleL));
    const ets_Float2DVec centreL(static_cast<float>(widthL) / 2, static_cast<float>(heightL) / 2);
    const ets_Float2DAlt altL(
        ets_Float2DVec(centreL.xE - (matL.a11E * cxL + matL.a12E * cyL),
                       centreL.yE - (matL.a21E * cxL + matL.a22E * cyL)),
        matL);
    const ets_Float2DAlt inverseL = altL.inverted();
    std::printf("%.9g %.9g %.9g %.9g %.9g %.9g\n", inverseL.matE.a11E, inverseL.matE.a12E,
                inverseL.matE.a21E, inverseL.matE.a22E, inverseL.vecE.xE, inverseL.vecE.yE);
    ert_TmplArr<uint8> bufferL;
    eim_filterWarp(resultL, tarselLoadImage(argv[3]), altL, widthL, heightL, bufferL,
                   static_cast<float>(tarselImageNumber(argv[10])), true);
    tarselSaveImage(resultL, argv[11]);
    return 0;
  }
  if (std::strcmp(verbL, "equalize") == 0 && (argc == 5 || argc == 9)) {
    const eim_ByteImage sourceL = tarselLoadImage(argv[3]);
    if (argc == 5) {
      eim_HistEqualization().equalize(sourceL, resultL);
    } else {
      const ets_IntRect rectL(tarselImageInt(argv[4]), tarselImageInt(argv[5]),
                              tarselImageInt(argv[6]), tarselImageInt(argv[7]));
      eim_HistEqualization().equalize(sourceL, rectL, resultL);
    }
    tarselSaveImage(resultL, argv[argc - 1]);
    return 0;
  }
  if (std::strcmp(verbL, "integral") == 0 && argc == 5) {
    eim_IntImage integralL;
    eim_integralImage(tarselLoadImage(argv[3]), integralL);
    const ert_String extensionL = ert_String(argv[4]).extension();
    integralL.save(argv[4], extensionL == "bin" ? esm_IO_BINARY : esm_IO_ASCII);
    return 0;
  }
  return -1;
}

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_IMAGE_H_
