/*
 * Runs a stored vcf_PrecisionDetector on a colour image, or just one of two inner steps of it.
 * Detection loads model and image, sets the ranges, prints a line per record and can draw the
 * boxes into a PNG. The tile command builds one work image with its integral tables and dumps them
 * raw, while the merge command fills a bare detector's tolerances from text and averages the
 * candidates listed there. The commands share no state, and a wrong argument count gives 2 before
 * a file is opened.
 */
#include "demo/face/tarseltool/tarseltool_precision.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"

namespace {

vcf_PrecisionDetector precisionModel(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  vcf_PrecisionDetector detectorL;
  detectorL.read(*streamL);
  return detectorL;
}

// The activity comes seventh here, after the three angles, while precisionMerge reads it fourth,
// so a line printed here must be reordered before it can serve as a merge candidate.
void precisionPrint(const vde_DetInfo& dA) {
  std::printf("%.6g %.6g %.6g %.6g %.6g %.6g %.6g %d %d\n", dA.ulsE.xE, dA.ulsE.yE, dA.ulsE.zE,
              dA.tiltE, dA.panE, dA.rollE, dA.actE, dA.gdxE, dA.hitE);
}

// The image in RGB with the boxes of |infoA| of act > 0 in red.
bool precisionPng(const eim_SegmLCByteImage& imageA, const vde_DetInfoArr& infoA, int32 pwA,
                  int32 phA, const char* fileA) {
  const int32 wL = imageA.width(), hL = imageA.height();
  std::vector<uint8_t> rgbL(static_cast<size_t>(wL) * hL * 3);
  // Luminance and chroma are read with the same index, so the chroma plane must have the full
  // resolution and the row layout of the luminance.
  for (int32 i = 0; i < wL * hL; ++i) {
    eim_yuvToRgb(imageA.yImage().dataE[i], imageA.uvImage().dataE[i].uE,
                 imageA.uvImage().dataE[i].vE, rgbL[3 * i], rgbL[3 * i + 1], rgbL[3 * i + 2]);
  }
  // Drops points outside the image. The loops below clip only the running coordinate, and the
  // fixed edge of a box may still lie outside.
  const auto dotL = [&](int32 xA, int32 yA) {
    if (xA < 0 || yA < 0 || xA >= wL || yA >= hL) return;
    uint8_t* pL = &rgbL[3 * (static_cast<size_t>(yA) * wL + xA)];
    pL[0] = 255;
    pL[1] = 0;
    pL[2] = 0;
  };
  for (int32 k = 0; k < infoA.sizeE; ++k) {
    if (!(infoA[k].actE > 0.0f)) continue;
    const int32 x1L = static_cast<int32>(infoA[k].ulsE.xE), y1L = static_cast<int32>(infoA[k].ulsE.yE);
    // The patch size times the scale gives the far corner: x 10, patch width 20 and scale 2.5 lead
    // to 10 + 20 * 2.5 = 60.
    const int32 x2L = static_cast<int32>(infoA[k].ulsE.xE + pwA * infoA[k].ulsE.zE);
    const int32 y2L = static_cast<int32>(infoA[k].ulsE.yE + phA * infoA[k].ulsE.zE);
    for (int32 x = std::max(x1L, 0); x <= std::min(x2L, wL - 1); ++x) {
      dotL(x, y1L);
      dotL(x, y2L);
    }
    for (int32 y = std::max(y1L, 0); y <= std::min(y2L, hL - 1); ++y) {
      dotL(x1L, y);
      dotL(x2L, y);
    }
  }
  FILE* volatile fileL = std::fopen(fileA, "wb");
  if (fileL == nullptr) return false;
  png_structp pngL = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pngInfoL = pngL ? png_create_info_struct(pngL) : nullptr;
  // libpng reports an error by a longjmp to the setjmp below, which then returns nonzero and skips
  // the block. okL changes after setjmp and is volatile so that its value stays defined after such
  // a jump; both paths go on to the same cleanup.
  volatile bool okL = false;
  if (pngL && pngInfoL && setjmp(png_jmpbuf(pngL)) == 0) {
    png_init_io(pngL, fileL);
    png_set_IHDR(pngL, pngInfoL, wL, hL, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pngL, pngInfoL);
    for (int32 r = 0; r < hL; ++r) png_write_row(pngL, rgbL.data() + static_cast<size_t>(r) * wL * 3);
    png_write_end(pngL, nullptr);
    okL = true;
  }
  png_destroy_write_struct(&pngL, &pngInfoL);
  std::fclose(fileL);
  return okL;
}

int precisionDetect(int argc, char** argv) {
  const char* pngL = nullptr;
  // The option pair is taken off the end first, so the check below sees only the plain forms, 4
  // arguments or 8 with a region: 10 with both region and --png become 8.
  if (argc >= 6 && std::strcmp(argv[argc - 2], "--png") == 0) {
    pngL = argv[argc - 1];
    argc -= 2;
  }
  if (argc != 4 && argc != 8) return 2;
  vcf_PrecisionDetector detectorL = precisionModel(argv[1]);
  const eim_SegmLCByteImage imageL = tarselLoadColourImage(argv[2], argv[3]);
  ets_IntRect regionL;
  if (argc == 8) regionL.set(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  // What the effects' face detector sends once after loading.
  detectorL.setRange(30.0f, 100.0f);
  // The second argument is the width of the range, not its end: -45 + 90 gives the upper limit 45.
  detectorL.setRollRange(-45.0f, 90.0f);
  vde_DetInfoArr infoL;
  const vde_Detector& interfaceL = detectorL;
  interfaceL.process(static_cast<const eim_Image&>(imageL), regionL, infoL);
  for (int32 k = 0; k < infoL.sizeE; ++k) precisionPrint(infoL[k]);
  if (pngL != nullptr && !precisionPng(imageL, infoL, detectorL.patchWidth(), detectorL.patchHeight(), pngL)) {
    throw ert_Error("tarseltool: cannot write '%s'", pngL);
  }
  return 0;
}

// A stream that failed to open stays failed through write, so the test at the end covers that too.
// The directory must exist already, as ofstream makes none.
void precisionWriteRaw(const std::string& fileA, const void* dataA, size_t sizeA) {
  std::ofstream outL(fileA, std::ios::binary);
  outL.write(static_cast<const char*>(dataA), static_cast<std::streamsize>(sizeA));
  if (!outL) throw ert_Error("tarseltool: cannot write '%s'", fileA.c_str());
}

int precisionTile(int argc, char** argv) {
  if (argc != 14) return 2;
  const eim_SegmLCByteImage imageL = tarselLoadColourImage(argv[2], argv[3]);
  vcf_Image3C tileL;
  ebs_IntArr workL;
  const ets_Float3DVec originL = tileL.create(
      imageL, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
      ets_IntRect(std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9]), std::atoi(argv[10])),
      std::strtof(argv[11], nullptr), 1, std::strtof(argv[12], nullptr), workL);
  eim_IntImage sumL, sqrL;
  tileL.integralImages(sumL, sqrL);
  const std::string dirL = argv[13];
  precisionWriteRaw(dirL + "/tile.raw", tileL.dataE.dataE, static_cast<size_t>(tileL.dataE.sizeE));
  // The tables hold four-byte integers, hence the factor 4, and go out in the host's byte order;
  // the tile above has one byte per element.
  precisionWriteRaw(dirL + "/sum.raw", sumL.dataE, static_cast<size_t>(sumL.sizeE) * 4);
  precisionWriteRaw(dirL + "/sqr.raw", sqrL.dataE, static_cast<size_t>(sqrL.sizeE) * 4);
  std::printf("%d %d %.9g %.9g %.9g\n", tileL.widthE, tileL.heightE, originL.xE, originL.yE, originL.zE);
  return 0;
}

int precisionMerge(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream inL(argv[2]);
  vcf_PrecisionDetector detectorL;
  inL >> detectorL.patchSizeE.widthE >> detectorL.patchSizeE.heightE >> detectorL.outlierRollDevE >>
      detectorL.outlierLogScaleDevE >> detectorL.outlierCenterDevE;
  vde_DetInfoArr arrL;
  vde_DetInfo dL;
  while (inL >> dL.ulsE.xE >> dL.ulsE.yE >> dL.ulsE.zE >> dL.actE >> dL.tiltE >> dL.panE >> dL.rollE >>
         dL.gdxE >> dL.hitE) {
    arrL.append(dL);
  }
  ebs_IntArr orderL;
  // weightedAverage takes its candidates through an index array and a range in it; the identity
  // order from 0 to sizeE covers the whole list in file order.
  orderL.size(arrL.sizeE);
  for (int32 i = 0; i < arrL.sizeE; ++i) orderL[i] = i;
  precisionPrint(detectorL.weightedAverage(arrL, orderL, 0, arrL.sizeE));
  return 0;
}

}  // namespace

int tarselRunPrecision(int argc, char** argv) {
  if (std::strcmp(argv[0], "detect") == 0) return precisionDetect(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "tile") == 0) return precisionTile(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "merge") == 0) return precisionMerge(argc, argv);
  return 2;
}
