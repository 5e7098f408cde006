/*
 * Computes Gabor jets, Fourier spectra, whole-image transforms and packed jet templates of a grey
 * image, and writes them as text, 16-bit PGM images or raw words. The command function checks the
 * verb and the argument count, builds the filter bank from the arguments or from fixed values, and
 * passes the larger jobs to helpers. The transform helper brings five kinds of result into one
 * form, magnitudes and phases with a step between values, so a single writer serves them. The
 * template helper compares float jets with their packed forms, which shows what the packing
 * changes. The bunch verbs are handed on unchanged.
 */
#include "demo/face/tarseltool/tarseltool_gabor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_bunch.h"
#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspctrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"

namespace {

// Coordinates are parsed as double and narrowed here, because the jets are looked up at float
// positions.
float gaborNumber(const char* textA) { return static_cast<float>(tarselImageNumber(textA)); }

// The heading line holds the width alone; the height follows from the number of lines after it.
// Each pixel is written as its real and then its imaginary part.
void gaborWriteSpectrum(const eim_ComplexImage& imageA, const char* fileA) {
  std::FILE* fileL = std::fopen(fileA, "w");
  if (fileL == nullptr) throw ert_Error("tarseltool gabor: cannot write '%s'", fileA);
  std::fprintf(fileL, "%i\n", imageA.width());
  for (int32 y = 0; y < imageA.height(); ++y) {
    for (int32 x = 0; x < imageA.width(); ++x) {
      const ebs_Complex& valueL = imageA.dataE[y * imageA.width() + x];
      std::fprintf(fileL, "%s%.9g %.9g", x == 0 ? "" : " ", static_cast<double>(valueL.reE),
                   static_cast<double>(valueL.imE));
    }
    std::fprintf(fileL, "\n");
  }
  // Write errors can stay hidden in the buffer until the file is closed, so the result of fclose
  // is the one that is checked.
  if (std::fclose(fileL) != 0) throw ert_Error("tarseltool gabor: cannot write '%s'", fileA);
}

// A 16-bit PGM of |valuesA| (|widthA| × |heightA|, row-major) mapped from
// [0, |scaleA|] (magnitudes) or from phase codes (+ 32768).
void gaborWritePgm16(const std::string& fileA, const std::vector<uint32>& valuesA, int32 widthA,
                     int32 heightA) {
  std::FILE* fileL = std::fopen(fileA.c_str(), "wb");
  if (fileL == nullptr) throw ert_Error("tarseltool gabor: cannot write '%s'", fileA.c_str());
  // A largest value above 255 makes PGM store two bytes for each pixel.
  std::fprintf(fileL, "P5\n%i %i\n65535\n", widthA, heightA);
  for (const uint32 valueL : valuesA) {
    // PGM wants the high byte first, so 0x1234 is written as 12 and then 34 on machines of either
    // byte order. Values must not exceed 65535, as higher bits would be lost.
    std::fputc(static_cast<int>(valueL >> 8), fileL);
    std::fputc(static_cast<int>(valueL & 0xFFu), fileL);
  }
  if (std::fclose(fileL) != 0) throw ert_Error("tarseltool gabor: cannot write '%s'", fileA.c_str());
}

// Coefficient |indexA|'s magnitudes as mag<index>.pgm (scaled to their
// largest, printed as "image INDEX WIDTH HEIGHT MAX") and, with phases,
// phs<index>.pgm.
void gaborWriteResponse(const std::string& dirA, int32 indexA, int32 widthA, int32 heightA,
                        const float* magA, const int16* phaseA, int32 strideA) {
  // strideA is the distance between two values of the same coefficient. With 3 coefficients stored
  // together and magA starting at coefficient 1, pixel 2 is read at offset 1 + 2 * 3 = 7 of the
  // whole array. Separate images use a stride of 1.
  const size_t countL = static_cast<size_t>(widthA) * heightA;
  float maxL = 0.0f;
  for (size_t p = 0; p < countL; ++p) maxL = std::max(maxL, magA[p * strideA]);
  std::vector<uint32> valuesL(countL);
  for (size_t p = 0; p < countL; ++p) {
    // Magnitudes are scaled so that the largest becomes 65535: with a maximum of 2, the value 0.5
    // gives 16383.75 and is rounded to 16384. If the maximum is 0 the image is black and nothing
    // is divided by zero.
    valuesL[p] = maxL > 0.0f ? static_cast<uint32>(std::lrint(magA[p * strideA] / maxL * 65535.0f))
                             : 0u;
  }
  gaborWritePgm16(dirA + "/mag" + std::to_string(indexA) + ".pgm", valuesL, widthA, heightA);
  // Transforms without phases pass null and get no phase image. The value buffer is free for
  // reuse, as the magnitudes are already on disk.
  if (phaseA != nullptr) {
    for (size_t p = 0; p < countL; ++p) {
      // The sum is done in int, so the shift cannot overflow: -32768 becomes 0, 0 becomes 32768
      // and 32767 becomes 65535.
      valuesL[p] = static_cast<uint32>(phaseA[p * strideA] + 32768);
    }
    gaborWritePgm16(dirA + "/phs" + std::to_string(indexA) + ".pgm", valuesL, widthA, heightA);
  }
  // The maximum is printed because the scaling removes it from the image; pixel / 65535 * maximum
  // gives the magnitude back, up to rounding.
  std::printf("image %i %i %i %.9g\n", indexA, widthA, heightA, static_cast<double>(maxL));
}

// A jet with phases prints one more column than a jet of magnitudes. A cue of another class prints
// nothing.
void gaborPrintJet(const evc_Cue& cueA, float xA, float yA) {
  if (const auto* aphL = dynamic_cast<const egc_APhCue*>(&cueA)) {
    for (int32 i = 0; i < aphL->sizeE; ++i) {
      std::printf("jet %g %g %i %.9g %i\n", static_cast<double>(xA), static_cast<double>(yA), i,
                  static_cast<double>(aphL->dataE[i].absE), static_cast<int>(aphL->dataE[i].phaseE));
    }
  } else if (const auto* absL = dynamic_cast<const egc_AbsCue*>(&cueA)) {
    for (int32 i = 0; i < absL->sizeE; ++i) {
      std::printf("jet %g %g %i %.9g\n", static_cast<double>(xA), static_cast<double>(yA), i,
                  static_cast<double>(absL->dataE[i]));
    }
  }
}

// The transform of kind |kindA| of |imageA| with |bankA| into |dirA|; the
// jets at three points.
void gaborTransform(const eim_ByteImage& imageA, const char* kindA, const egc_GaborParam& bankA,
                    const std::string& dirA) {
  const int32 wL = imageA.width();
  const int32 hL = imageA.height();
  // The divisions are done on integers first, so the points lie on whole pixels. A 100 x 90 image
  // gives (25, 30), (53, 40) and its last pixel (99, 89).
  const float pointsL[3][2] = {{static_cast<float>(wL / 4), static_cast<float>(hL / 3)},
                               {static_cast<float>(wL / 2 + 3), static_cast<float>(hL / 2 - 5)},
                               {static_cast<float>(wL - 1), static_cast<float>(hL - 1)}};
  const int32 countL = bankA.size();
  // The results are declared outside the branches because cueImgL points to one of them after the
  // branch has ended. The transform objects may go out of scope there, the images may not.
  egc_APhHomCueImg aphHomL;
  egc_AbsHomCueImg absHomL;
  egc_APhPyrCueImg aphPyrL;
  egc_AbsPyrCueImg absPyrL;
  egc_APhSpcCueImg spcL;
  const evc_CueImage* cueImgL = nullptr;
  if (std::strcmp(kindA, "aphhom") == 0 || std::strcmp(kindA, "abshom") == 0) {
    // The second letter tells the two names apart: p in aphhom, b in abshom.
    const bool phaseL = kindA[1] == 'p';
    if (phaseL) {
      egc_APhHomTrf trafoL;
      trafoL.gaborParam(bankA);
      auto* imgL = &aphHomL;
      trafoL.transform(imageA, *imgL);
      // Magnitude and phase lie together in one element, while the writer wants two arrays. The
      // split keeps the order, with the coefficients of a pixel side by side, so coefficient k
      // starts at offset k and repeats after countL values.
      std::vector<float> magL(imgL->cueArrE.cueDataE.sizeE);
      std::vector<int16> phsL(magL.size());
      for (size_t i = 0; i < magL.size(); ++i) {
        magL[i] = imgL->cueArrE.cueDataE.dataE[i].absE;
        phsL[i] = imgL->cueArrE.cueDataE.dataE[i].phaseE;
      }
      for (int32 k = 0; k < countL; ++k) {
        gaborWriteResponse(dirA, k, wL, hL, magL.data() + k, phsL.data() + k, countL);
      }
      cueImgL = imgL;
    } else {
      egc_AbsHomTrf trafoL;
      trafoL.gaborParam(bankA);
      auto* imgL = &absHomL;
      trafoL.transform(imageA, *imgL);
      for (int32 k = 0; k < countL; ++k) {
        // The magnitudes are already plain floats in that order, so they are passed on without a
        // copy, and null stands for the absent phases.
        gaborWriteResponse(dirA, k, wL, hL, imgL->cueArrE.cueDataE.dataE + k, nullptr, countL);
      }
      cueImgL = imgL;
    }
  } else if (std::strcmp(kindA, "aphpyr") == 0) {
    egc_APhPyrTrf trafoL;
    trafoL.gaborParam(bankA);
    auto* imgL = &aphPyrL;
    trafoL.transform(imageA, *imgL);
    for (int32 k = 0; k < countL; ++k) {
      // A pyramid keeps one image per coefficient, and its size may differ from the input. The
      // writer therefore gets the width and height of that image and a stride of 1.
      const eim_AbsPhaseImage& levelL = imgL->imageArr()[static_cast<size_t>(k)];
      std::vector<float> magL(static_cast<size_t>(levelL.size()));
      std::vector<int16> phsL(magL.size());
      for (size_t i = 0; i < magL.size(); ++i) {
        magL[i] = levelL.dataE[i].absE;
        phsL[i] = levelL.dataE[i].phaseE;
      }
      gaborWriteResponse(dirA, k, levelL.width(), levelL.height(), magL.data(), phsL.data(), 1);
    }
    cueImgL = imgL;
  } else if (std::strcmp(kindA, "abspyr") == 0) {
    egc_AbsPyrTrf trafoL;
    trafoL.gaborParam(bankA);
    auto* imgL = &absPyrL;
    trafoL.transform(imageA, *imgL);
    for (int32 k = 0; k < countL; ++k) {
      const eim_FloatImage& levelL = imgL->imageArr()[static_cast<size_t>(k)];
      // As in the other pyramid branch the size comes from the level, but its float data can be
      // written directly.
      gaborWriteResponse(dirA, k, levelL.width(), levelL.height(), levelL.dataE, nullptr, 1);
    }
    cueImgL = imgL;
  } else if (std::strcmp(kindA, "spc") == 0) {
    egc_APhSpcTrf trafoL;
    trafoL.gaborParam(bankA);
    auto* imgL = &spcL;
    trafoL.transform(imageA, *imgL);
    // Every pixel's jet, computed on demand.
    const size_t areaL = static_cast<size_t>(wL) * hL;
    // This kind has no stored array of jets to read, so the arrays are filled pixel by pixel and
    // take countL values for each pixel of the input.
    std::vector<float> magL(areaL * countL);
    std::vector<int16> phsL(magL.size());
    for (int32 y = 0; y < hL; ++y) {
      for (int32 x = 0; x < wL; ++x) {
        // The jet is held by reference and read out completely before the next one is asked for.
        const auto& jetL = dynamic_cast<const egc_APhCue&>(
            imgL->cue(static_cast<float>(x), static_cast<float>(y)));
        for (int32 k = 0; k < countL; ++k) {
          // Same order as in the homogeneous branches: at width 10 with 3 coefficients,
          // coefficient 1 of pixel (4, 2) goes to (2 * 10 + 4) * 3 + 1 = 73. The casts to size_t
          // keep the product from overflowing int32 on large images.
          const size_t atL = (static_cast<size_t>(y) * wL + x) * countL + k;
          magL[atL] = jetL.dataE[k].absE;
          phsL[atL] = jetL.dataE[k].phaseE;
        }
      }
    }
    for (int32 k = 0; k < countL; ++k) {
      gaborWriteResponse(dirA, k, wL, hL, magL.data() + k, phsL.data() + k, countL);
    }
    cueImgL = imgL;
  } else {
    // Throwing here also makes sure that cueImgL is set when the loop below uses it.
    throw ert_Error("tarseltool gabor transform: unknown kind '%s' (aphhom, abshom, aphpyr, "
                    "abspyr, spc)",
                    kindA);
  }
  // The jets come from the result object itself and not from the written images, so they are free
  // of the 16-bit rounding.
  for (const auto& pointL : pointsL) {
    gaborPrintJet(cueImgL->cue(pointL[0], pointL[1]), pointL[0], pointL[1]);
  }
}

// Jets of the standard bank at the graph's nodes and at the nodes moved by
// (1.5, -1), as float arrays and packed templates; their similarities.
void gaborTemplate(const eim_ByteImage& imageA, const char* graphA, int16 absBitsA,
                   int16 phsBitsA, const std::string& outA) {
  ebs_ObjectPtr graphPtrL;
  {
    // The inner block closes the stream as soon as the graph has been read.
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create(graphA, esm_IO_AUTO);
    ebs_readObjectPtr(graphPtrL, *streamL);
  }
  // A missing object and one of another class both end up as null and share the error below.
  const auto* graphL = graphPtrL ? dynamic_cast<const egp_SpatialGraph*>(graphPtrL.get()) : nullptr;
  if (graphL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no object of class 'egp_SpatialGraph'", graphA);
  }
  egc_GaborParam bankL;
  // The bank is fixed here and not read from the command line; changing a value changes the
  // template files and the printed similarities alike. The disp command uses the same values
  // except for the last.
  bankL.init(5, 8, 1.5707963, 0.70710678, 6.2831853, 10.0);
  egc_APhHomTrf trafoL;
  trafoL.gaborParam(bankL);
  egc_APhHomCueImg cueImgL;
  trafoL.transform(imageA, cueImgL);
  // Index 0 holds the jets at the nodes, index 1 those at the moved places. A node at (40, 60) is
  // read at (41.5, 59) for the second set.
  egc_APhHomCueArr jetsL[2];
  for (int32 g = 0; g < 2; ++g) {
    // The array gets its size and bank before single jets are put in by index.
    jetsL[g].create(graphL->size(), bankL);
    for (int32 i = 0; i < graphL->size(); ++i) {
      const ets_Float3DVec& posL = graphL->position(i);
      jetsL[g].cue(i, cueImgL.cue(posL.xE + (g == 0 ? 0.0f : 1.5f), posL.yE - (g == 0 ? 0.0f : 1.0f)));
    }
  }
  egc_DispCueArrThrRelator floatRelatorL;
  // These two similarities of the unpacked jets are the reference for the packed ones printed
  // further down.
  std::printf("float disp %.6f\n", static_cast<double>(floatRelatorL.sim(jetsL[0], jetsL[1])));
  std::printf("float abs %.6f\n", static_cast<double>(jetsL[0].sim(jetsL[1])));
  egc_APhCompactCueArr compactL[2];
  egc_APhReducedCueArr reducedL[2];
  std::vector<uint32> wordsL[2][2];
  for (int32 g = 0; g < 2; ++g) {
    // The casts to the base class choose the assignment that takes a general object, since source
    // and target are of different classes.
    compactL[g] = static_cast<const ebs_Object&>(jetsL[g]);
    // The bit counts are set before the assignment that packs the jets; afterwards they would come
    // too late. The source is the compact form and not the float jets, so whatever compacting
    // loses is lost here as well.
    reducedL[g].absBitsE = absBitsA;
    reducedL[g].phsBitsE = phsBitsA;
    reducedL[g] = static_cast<const ebs_Object&>(compactL[g]);
    // Both forms are handled through the common cue class, so one loop can export them. In wordsL
    // the first index is the jet set and the second the form.
    const evc_Cue* formsL[2] = {&compactL[g], &reducedL[g]};
    for (int32 f = 0; f < 2; ++f) {
      wordsL[g][f].resize(static_cast<size_t>(formsL[f]->exportArrSize()));
      formsL[f]->exportArr(wordsL[g][f].data(), static_cast<int32>(wordsL[g][f].size()));
    }
  }
  const char* const namesL[2] = {"compact", "reduced"};
  for (int32 f = 0; f < 2; ++f) {
    // Just the template of the unmoved nodes is written; the moved one serves for the
    // similarities. The words go out in the byte order of the machine, unlike the pixels of the
    // PGM images.
    const std::string fileL = outA + "." + namesL[f];
    std::FILE* outL = std::fopen(fileL.c_str(), "wb");
    if (outL == nullptr ||
        std::fwrite(wordsL[0][f].data(), 4, wordsL[0][f].size(), outL) != wordsL[0][f].size() ||
        std::fclose(outL) != 0) {
      throw ert_Error("tarseltool gabor: cannot write '%s'", fileL.c_str());
    }
    egc_APhCompactCueArrRelator relatorL;
    // One relator compares the same words twice, and the flag alone makes the difference. Both
    // packed forms go through the same relator class.
    for (const bool dispL : {true, false}) {
      relatorL.useDispSimE = dispL;
      const float simL =
          relatorL.sim(wordsL[0][f].data(), static_cast<int32>(wordsL[0][f].size()),
                       wordsL[1][f].data(), static_cast<int32>(wordsL[1][f].size()));
      std::printf("%s %s %.6f (%i words)\n", namesL[f], dispL ? "disp" : "abs",
                  static_cast<double>(simL), static_cast<int>(wordsL[0][f].size()));
    }
  }
}

}  // namespace

int tarselRunGabor(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* verbL = argv[1];
  // Passed on with the arguments untouched, so argument checks for these verbs are up to
  // tarselRunBunch.
  if (std::strcmp(verbL, "bunch") == 0 || std::strcmp(verbL, "mkbunch") == 0) {
    return tarselRunBunch(argc, argv);
  }
  if (std::strcmp(verbL, "jet") == 0 && argc == 11) {
    egc_GaborParam bankL;
    // The six bank values follow the point, at positions 5 to 10: two whole numbers and four real
    // ones. In the transform command the same six start at position 4.
    bankL.init(tarselImageInt(argv[5]), tarselImageInt(argv[6]), tarselImageNumber(argv[7]),
               tarselImageNumber(argv[8]), tarselImageNumber(argv[9]),
               tarselImageNumber(argv[10]));
    egc_APhSpcCueImg imageL;
    imageL.init(tarselLoadImage(argv[2]), bankL);
    // A single jet is asked for at one point, which may lie between pixels, and no image files are
    // written.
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
      // The width is used for both sides, so the spectrum is taken to be square.
      const int32 nL = spectrumL.width();
      eim_ComplexImage centredL(nL, nL);
      for (int32 y = 0; y < nL; ++y) {
        for (int32 x = 0; x < nL; ++x) {
          // Shifts the spectrum by half its size in both directions before it goes to
          // reverseTrafo. For nL = 8 the value at (0, 0) comes from (4, 4), and the one at x = 5
          // from (5 + 4) % 8 = 1. The remainder wraps the index around, so no value is dropped.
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
    bankL.init(5, 8, 1.5707963, 0.70710678, 6.2831853, 3.0);
    egc_APhSpcCueImg imageL;
    imageL.init(tarselLoadImage(argv[2]), bankL);
    const float xL = gaborNumber(argv[3]);
    const float yL = gaborNumber(argv[4]);
    // Kept as a copy, so the second call of cue on the same image cannot affect it. The second jet
    // can stay a reference, as no further call follows.
    const egc_APhCue firstL = imageL.cue(xL, yL, -1);
    // The last two arguments are an offset from the first point, not a second point.
    const egc_APhCue& secondL =
        imageL.cue(xL + gaborNumber(argv[5]), yL + gaborNumber(argv[6]), -1);
    ets_Float2DVec dispL;
    // One call gives both results: the displacement is written to dispL and the similarity is
    // returned.
    const float simL = firstL.disp(secondL, dispL);
    std::printf("disp %.6f %.6f\nsim %.6f\n", static_cast<double>(dispL.xE),
                static_cast<double>(dispL.yE), static_cast<double>(simL));
    return 0;
  }
  if (std::strcmp(verbL, "transform") == 0 && argc == 11) {
    egc_GaborParam bankL;
    bankL.init(tarselImageInt(argv[4]), tarselImageInt(argv[5]), tarselImageNumber(argv[6]),
               tarselImageNumber(argv[7]), tarselImageNumber(argv[8]),
               tarselImageNumber(argv[9]));
    // The folder is not created here, so a missing one ends in the write error of the first image.
    gaborTransform(tarselLoadImage(argv[2]), argv[3], bankL, argv[10]);
    return 0;
  }
  if (std::strcmp(verbL, "template") == 0 && argc == 7) {
    const int32 absBitsL = tarselImageInt(argv[4]);
    const int32 phsBitsL = tarselImageInt(argv[5]);
    // Tested while the values are still 32 bits wide, because the cast would hide the mistake:
    // 65540 would arrive as 4. The message shows the numbers as they were given.
    if (absBitsL < INT16_MIN || absBitsL > INT16_MAX || phsBitsL < INT16_MIN ||
        phsBitsL > INT16_MAX) {
      throw ert_Error("tarseltool gabor template: bits %i and %i", absBitsL, phsBitsL);
    }
    gaborTemplate(tarselLoadImage(argv[2]), argv[3], static_cast<int16>(absBitsL),
                  static_cast<int16>(phsBitsL), argv[6]);
    return 0;
  }
  return 2;
}
