/*
 * Offers three numeric checks of the Gabor code, chosen by the verb: the jet at one point, a
 * Fourier transform with an optional way back, and the comparison of two jets. The jet commands
 * first build a filter bank and then a cue image from it, from which jets are taken by position.
 * Spectra go to text files and jet results to standard output. A verb with the wrong number of
 * arguments ends in the usage result 2.
 */
#include "demo/tarseltool_gabor.h"

#include <cstdio>
#include <cstring>

#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"

namespace {

float gaborNumber(const char* textA) { return static_cast<float>(tarselImageNumber(textA)); }

void gaborWriteSpectrum(const eim_ComplexImage& imageA, const char* fileA) {
  std::FILE* fileL = std::fopen(fileA, "w");
  if (fileL == nullptr) throw ert_Error("tarseltool gabor: cannot write '%s'", fileA);
  // The width comes first, then one line per row with a real and an imaginary part for each
  // element.
  std::fprintf(fileL, "%i\n", imageA.width());
  for (int32 y = 0; y < imageA.height(); ++y) {
    for (int32 x = 0; x < imageA.width(); ++x) {
      const ebs_Complex& valueL = imageA.dataE[y * imageA.width() + x];
      std::fprintf(fileL, "%s%.9g %.9g", x == 0 ? "" : " ", static_cast<double>(valueL.reE),
                   static_cast<double>(valueL.imE));
    }
    std::fprintf(fileL, "\n");
  }
  // Buffered output may not reach the disk until the file is closed, so a full disk can show up
  // here.
  if (std::fclose(fileL) != 0) throw ert_Error("tarseltool gabor: cannot write '%s'", fileA);
}

}  // namespace

int tarselRunGabor(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* verbL = argv[1];
  if (std::strcmp(verbL, "jet") == 0 && argc == 11) {
    egc_GaborParam bankL;
    bankL.init(tarselImageInt(argv[5]), tarselImageInt(argv[6]), tarselImageNumber(argv[7]),
               tarselImageNumber(argv[8]), tarselImageNumber(argv[9]),
               tarselImageNumber(argv[10]));
    egc_APhSpcCueImg imageL;
    imageL.init(tarselLoadImage(argv[2]), bankL);
    const egc_APhCue& jetL = imageL.cue(gaborNumber(argv[3]), gaborNumber(argv[4]), -1);
    for (int32 i = 0; i < jetL.sizeE; ++i) {
      std::printf("%i %.9g %i\n", i, static_cast<double>(jetL.dataE[i].absE),
                  static_cast<int>(jetL.dataE[i].phaseE));
    }
    return 0;
  }
  if (std::strcmp(verbL, "fft") == 0 && (argc == 4 || argc == 5)) {
    egc_FFT2D fftL;
    eim_ComplexImage spectrumL;
    fftL.forwardTrafo(tarselLoadImage(argv[2]), spectrumL);
    gaborWriteSpectrum(spectrumL, argv[3]);
    if (argc == 5) {
      // The width serves for both directions, so the spectrum must be square.
      const int32 nL = spectrumL.width();
      eim_ComplexImage centredL(nL, nL);
      for (int32 y = 0; y < nL; ++y) {
        for (int32 x = 0; x < nL; ++x) {
          // Shifts by half the size in both directions, wrapping around. With nL = 256, element
          // (0, 0) comes from (128, 128), and the zero frequency moves from the corner to (128,
          // 128).
          centredL.dataE[y * nL + x] =
              spectrumL.dataE[((y + nL / 2) % nL) * nL + (x + nL / 2) % nL];
        }
      }
      eim_ComplexImage backL;
      fftL.reverseTrafo(centredL, backL);
      gaborWriteSpectrum(backL, argv[4]);
    }
    return 0;
  }
  if (std::strcmp(verbL, "disp") == 0 && argc == 7) {
    egc_GaborParam bankL;
    // The arguments are in the same order as those of the jet command, here with fixed values.
    bankL.init(5, 8, 1.5707963, 0.70710678, 6.2831853, 3.0);
    egc_APhSpcCueImg imageL;
    imageL.init(tarselLoadImage(argv[2]), bankL);
    const float xL = gaborNumber(argv[3]);
    const float yL = gaborNumber(argv[4]);
    // Kept as a copy, so the second cue call below cannot alter the first jet before the two are
    // compared.
    const egc_APhCue firstL = imageL.cue(xL, yL, -1);
    const egc_APhCue& secondL =
        imageL.cue(xL + gaborNumber(argv[5]), yL + gaborNumber(argv[6]), -1);
    ets_Float2DVec dispL;
    const float simL = firstL.disp(secondL, dispL);
    std::printf("disp %.6f %.6f\nsim %.6f\n", static_cast<double>(dispL.xE),
                static_cast<double>(dispL.yE), static_cast<double>(simL));
    return 0;
  }
  return 2;
}
