/*
 * Runs stored features of the cascade-feature library on one grey image and prints their raw
 * results. The model commands load an object, check its class, build an integral image and hand
 * that to the library; eval and evalfile share erfToolEval, while slant and scan need a more
 * special class. sat takes no model and writes the integral image itself. scan and sat build their
 * table with erf_borderIntegralImage, the others with eim_integralImage. A word with the wrong
 * argument count returns 2, like an unknown word.
 */
#include "demo/face/tarseltool/tarseltool_erf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"

namespace {

// The class test here is what lets eval and evalfile cast to an erf_Feature reference without a
// check. The returned pointer owns the object and must be kept while such a reference is in use.
ebs_ObjectPtr erfToolModel(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL || !ptrL->classId().isDerivedFrom(erf_Feature::staticClassId())) {
    throw ert_Error("tarseltool: '%s' holds no feature of the cascade-feature library", fileA);
  }
  return ptrL;
}

// The table is given the image's own width and height, with no extra row or column. The byte image
// is dropped on return, as the features read only the table.
eim_IntImage erfToolIntegral(const char* fileA) {
  const eim_ByteImage imageL = tarselLoadImage(fileA);
  eim_IntImage integralL(imageL.widthE, imageL.heightE);
  eim_integralImage(imageL, integralL);
  return integralL;
}

// A negative orientA selects the overload without an orientation. The sign is tested before the
// cast, since -1 as uint32 would be 4294967295.
float erfToolEval(const erf_Feature& featureA, const eim_IntImage& imageA, int32 xA, int32 yA,
                  float scaleA, int32 orientA) {
  return orientA < 0 ? featureA.activity(imageA, xA, yA, scaleA)
                     : featureA.activity(imageA, xA, yA, scaleA, static_cast<uint32>(orientA));
}

}  // namespace

int tarselRunErf(int argc, char** argv) {
  // The count is tested first, so argv[0] and argv[1] exist for the comparisons here and below.
  if (argc < 2 || std::strcmp(argv[0], "erf") != 0) return 2;
  if (std::strcmp(argv[1], "eval") == 0 && argc == 8) {
    const ebs_ObjectPtr modelL = erfToolModel(argv[2]);
    const eim_IntImage imageL = erfToolIntegral(argv[3]);
    const float aL = erfToolEval(dynamic_cast<const erf_Feature&>(*modelL), imageL,
                                 tarselImageInt(argv[4]), tarselImageInt(argv[5]),
                                 static_cast<float>(tarselImageNumber(argv[6])),
                                 tarselImageInt(argv[7]));
    std::printf("activity = %.9g\n", static_cast<double>(aL));
    return 0;
  }
  if (std::strcmp(argv[1], "evalfile") == 0 && argc == 5) {
    const ebs_ObjectPtr modelL = erfToolModel(argv[2]);
    const auto& featureL = dynamic_cast<const erf_Feature&>(*modelL);
    // Model and table are built once for the whole file, so a further window costs one evaluation
    // and no reload.
    const eim_IntImage imageL = erfToolIntegral(argv[3]);
    std::ifstream windowsL(argv[4]);
    if (!windowsL) throw ert_Error("tarseltool: cannot open '%s'", argv[4]);
    long xL, yL, orientL;
    double scaleL;
    // Four values make a window, however they are spread over lines. Reading ends at the end of
    // the file or at the first value that does not parse; an incomplete group prints nothing.
    while (windowsL >> xL >> yL >> scaleL >> orientL) {
      std::printf("%.9g\n", static_cast<double>(erfToolEval(
                                featureL, imageL, static_cast<int32>(xL), static_cast<int32>(yL),
                                static_cast<float>(scaleL), static_cast<int32>(orientL))));
    }
    return 0;
  }
  if (std::strcmp(argv[1], "slant") == 0 && argc == 7) {
    const ebs_ObjectPtr modelL = erfToolModel(argv[2]);
    // Being an erf_Feature is not enough here. The pointer cast gives null for other features,
    // which allows an error naming the file.
    const auto* slantL = dynamic_cast<const erf_SlantDetector*>(modelL.get());
    if (slantL == nullptr) throw ert_Error("tarseltool: '%s' holds no slant detector", argv[2]);
    const eim_IntImage imageL = erfToolIntegral(argv[3]);
    float confidenceL = 0;
    // The angle is the return value and the confidence comes back through the pointer, so the call
    // has to finish before the line is printed.
    const float angleL = slantL->slant(imageL, tarselImageInt(argv[4]), tarselImageInt(argv[5]),
                                       static_cast<float>(tarselImageNumber(argv[6])), 0,
                                       &confidenceL);
    std::printf("slant = %.9g confidence = %.9g\n", static_cast<double>(angleL),
                static_cast<double>(confidenceL));
    return 0;
  }
  if (std::strcmp(argv[1], "scan") == 0 && argc == 5) {
    const ebs_ObjectPtr modelL = erfToolModel(argv[2]);
    const auto* featureL = dynamic_cast<const erf_ScanFeature*>(modelL.get());
    if (featureL == nullptr) throw ert_Error("tarseltool: '%s' holds no scan feature", argv[2]);
    eim_IntImage satL;
    // Unlike in erfToolIntegral, satL is not sized beforehand; that is left to the call. sat takes
    // the last two arguments, 0 here, from its command line.
    erf_borderIntegralImage(tarselLoadImage(argv[3]), satL, 0, 0);
    ets_Float3DVecArr posL;
    ebs_FloatArr actL;
    // The scan parameters come from the feature itself, so the stored model decides them. The
    // result is the number of hits, and posL and actL are parallel: entry i of both describes hit
    // i.
    const int32 nL = erf_scan(satL, *featureL, featureL->preferredScanParam(), posL, actL,
                              static_cast<float>(tarselImageNumber(argv[4])), false);
    for (int32 i = 0; i < nL; ++i) {
      std::printf("%.6f %.6f %.6f %.9g\n", static_cast<double>(posL[i].xE),
                  static_cast<double>(posL[i].yE), static_cast<double>(posL[i].zE),
                  static_cast<double>(actL[i]));
    }
    return 0;
  }
  if (std::strcmp(argv[1], "sat") == 0 && argc == 6) {
    eim_IntImage satL;
    erf_borderIntegralImage(tarselLoadImage(argv[2]), satL, tarselImageInt(argv[3]),
                            tarselImageInt(argv[4]));
    // Only the entries are written, row by row and without a header, so a reader has to know the
    // width and height already.
    std::ofstream outL(argv[5], std::ios::binary);
    for (int32 y = 0; y < satL.height(); ++y) {
      for (int32 x = 0; x < satL.width(); ++x) {
        // Taken apart lowest byte first, so the file does not depend on the host: 66051, which is
        // 0x00010203, is written as 3 2 1 0.
        const uint32 vL = static_cast<uint32>(satL.row(y)[x]);
        const char bytesL[4] = {static_cast<char>(vL & 0xFF), static_cast<char>((vL >> 8) & 0xFF),
                                static_cast<char>((vL >> 16) & 0xFF),
                                static_cast<char>(vL >> 24)};
        outL.write(bytesL, 4);
      }
    }
    // A failed open shows here as well, since writes to such a stream do nothing and its fail
    // state stays.
    if (!outL) throw ert_Error("tarseltool: cannot write '%s'", argv[5]);
    return 0;
  }
  return 2;
}
