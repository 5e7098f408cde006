// Reads the input in both stored forms (text and binary): as a stored object
// of the local-feature library, and as each kind of grey and colour atom.
// A feature that reads is written back, evaluated on the windows of a small
// image (all evaluation forms), turned and mirrored; atoms are checked,
// and those that pass give their responses. Channel arrays build and judge
// their channels, patch transforms cut a patch, single-feature and
// node-scanning detectors scan (and are written back). Everything must end in a result
// or an error.
#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquaddata.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectdata.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata.h"
#include "tarsel_legacy/modules/facefinder/vlf_channelarr.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_singlelocaldetector.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/precision/vcf_quaddata.h"
#include "tarsel_legacy/modules/precision/vcf_rectdata.h"
#include "tarsel_legacy/modules/precision/vcf_wavedata.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// Every window size read from the input is held against these two limits before a patch is used.
// The summed tables are read with a row step of one more than the width, 49 entries, so a change
// here moves the tables and the graph nodes' margins as well.
constexpr int32 localFuzzWidth = 48;
constexpr int32 localFuzzHeight = 40;

// The shared test picture and its tables. The seed is fixed, so the same input meets the same
// pixels in every run and a result can be repeated.
struct LocalFuzzScene {
  LocalFuzzScene() {
    image.size(localFuzzWidth, localFuzzHeight);
    uint32 stateL = 4242;
    for (int32 i = 0; i < localFuzzWidth * localFuzzHeight; ++i) {
      // Unsigned arithmetic wraps modulo 2^32 by definition. Bits 16 to 23 are taken because the
      // low bits of such a generator repeat after short periods. The first state is 3892296291,
      // which gives the pixel 255.
      stateL = stateL * 1103515245u + 12345u;
      image.dataE[i] = static_cast<uint8>(stateL >> 16);
    }
    // The sizes of sum and sq are read just below, and nothing else sets these arrays, so this
    // call has to come first.
    patch.init(image, sum, sq);
    // The same tables interleaved as four colour channels.
    colourSum.size(4 * sum.sizeE);
    colourSq.size(4 * sq.sizeE);
    for (int32 i = 0; i < sum.sizeE; ++i) {
      for (int32 c = 0; c < 4; ++c) {
        // Each entry is repeated four times side by side: entry 10 of sum lands in 40 to 43. One
        // row of the colour tables is therefore 4 * 49 = 196 entries long.
        colourSum[4 * i + c] = sum[i];
        colourSq[4 * i + c] = sq[i];
      }
    }
  }
  eim_ByteImage image;
  ebs_IntArr sum, sq, colourSum, colourSq;
  vlf_Patch patch;
};

// Built at the first call and then kept for all inputs. It is handed out as const, so callers copy
// the patch before they set its window.
const LocalFuzzScene& localFuzzScene() {
  static const LocalFuzzScene sceneL;
  return sceneL;
}

// Swallows only the library's own error; any other exception goes through. Wrapping calls one by
// one lets the later ones run after an earlier one was refused.
template <class Call>
void localFuzzTry(Call callA) {
  try {
    callA();
  } catch (const ert_Error&) {
  }
}

// The write stands outside the local tries, so an error in it leaves the function and is caught by
// the caller's try, which skips the rest for this object.
void localFuzzFeature(vlf_Feature& featureA, esm_IOType typeA) {
  esm_OutMemStream outL(typeA);
  featureA.write(outL);
  const LocalFuzzScene& sceneL = localFuzzScene();
  // Zero stays in place when the size query throws, and the test below then skips the evaluation.
  int32 wL = 0, hL = 0;
  localFuzzTry([&] {
    wL = featureA.patchWidth();
    hL = featureA.patchHeight();
  });
  localFuzzTry([&] { featureA.checkIntegrity(); });
  if (wL >= 1 && hL >= 1 && wL <= localFuzzWidth && hL <= localFuzzHeight) {
    vlf_Patch patchL = sceneL.patch;
    patchL.widthE = wL;
    patchL.heightE = hL;
    for (int32 k = 0; k < 3; ++k) {
      // One try covers a whole pass: the first error drops the remaining forms of that pass, but
      // the next pass still runs.
      localFuzzTry([&] {
        vlf_Opinion opinionL;
        featureA.evaluate(patchL, opinionL);
        featureA.evaluate(patchL, 0.02f, opinionL);
        featureA.test(patchL);
        featureA.test(patchL, 0.02f);
        featureA.activity(patchL);
      });
      patchL.move(localFuzzWidth - wL, localFuzzHeight - hL);
    }
  }
  // These need no patch, so they also run for windows larger than the image. Turning and mirroring
  // come last, so that the evaluations above see the feature as it was read.
  localFuzzTry([&] { featureA.transRange(); });
  localFuzzTry([&] { featureA.stages(); });
  localFuzzTry([&] { featureA.activeStages(); });
  localFuzzTry([&] { featureA.activeStages(2); });
  localFuzzTry([&] { featureA.roll(90); });
  localFuzzTry([&] { featureA.roll(-180); });
  localFuzzTry([&] { featureA.mirror(0); });
  localFuzzTry([&] { featureA.mirror(90); });
}

// The evaluation calls demand a receiver for candidates; this one drops them, as only the run
// itself matters here.
class LocalFuzzSink : public vlf_CandidateSink {
 public:
  void addCandidate(const vlf_Patch&, const vlf_Opinion&, const vlf_Specs&, int32) const override {}
};

void localFuzzChannels(const vlf_ChannelArr& arrA) {
  const int32 wL = arrA.patchWidth();
  const int32 hL = arrA.patchHeight();
  // Runs before the size test, so arrays with an unusable window still build their channels.
  // Nothing is caught here: an error ends the whole sequence in the caller's try.
  arrA.init(-180.0f, 360.0f, wL, hL);
  if (wL < 1 || hL < 1 || wL > localFuzzWidth || hL > localFuzzHeight) return;
  vlf_Patch patchL = localFuzzScene().patch;
  patchL.widthE = wL;
  patchL.heightE = hL;
  const LocalFuzzSink sinkL;
  arrA.selectByVariance(patchL, 1.0f);
  arrA.selectMatching(arrA);
  arrA.evaluateSelected(patchL, sinkL);
  arrA.evaluateAll(patchL, sinkL);
  arrA.dropStages(1);
}

// Five nodes with ids 0 to 4, each at least nine pixels inside the 48 by 40 image, so there is
// picture around every node.
egp_SpatialGraph localFuzzGraph() {
  egp_SpatialGraph graphL;
  const float nodesL[5][2] = {{14, 14}, {34, 14}, {24, 22}, {17, 30}, {31, 30}};
  for (int32 i = 0; i < 5; ++i) {
    vde_appendNode(graphL, i, ets_Float3DVec(nodesL[i][0], nodesL[i][1], 0.0f));
  }
  return graphL;
}

void localFuzzTrafo(const vlf_PatchImageTrafo& trafoA) {
  const egp_SpatialGraph graphL = localFuzzGraph();
  eim_ByteImage outL;
  outL.size(16, 16);
  egp_SpatialGraph outGraphL;
  trafoA.process(localFuzzScene().image, graphL, outL, outGraphL);
}

// Each atom type opens its own stream at the first byte, so the same input is tried as all six
// types. Reading, writing and responding share one try: an atom that fails to read never reaches
// respondA.
template <class Atom, class Respond>
void localFuzzAtom(const uint8_t* dataA, size_t sizeA, esm_IOType typeA, Respond respondA) {
  esm_InMemStream inL(dataA, static_cast<int64>(sizeA), typeA);
  Atom atomL;
  localFuzzTry([&] {
    atomL.read(inL);
    esm_OutMemStream outL(typeA);
    atomL.write(outL);
    respondA(atomL);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  // An empty input may come with a null pointer, so a valid address is passed along with the size
  // 0.
  const uint8_t* bytesL = size > 0 ? data : &emptyL;
  const LocalFuzzScene& sL = localFuzzScene();
  const int32* sumL = sL.sum.dataE;
  const int32* sqL = sL.sq.dataE;
  const int32 rowL = localFuzzWidth + 1;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_InMemStream inL(bytesL, static_cast<int64>(size), typeL);
    ebs_ObjectRef refL;
    localFuzzTry([&] {
      refL.read(inL);
      // The first matching cast decides. An empty reference gives null in every cast, so no branch
      // is taken.
      if (auto* featureL = dynamic_cast<vlf_Feature*>(refL.ptrE.get())) {
        localFuzzFeature(*featureL, typeL);
      } else if (auto* arrL = dynamic_cast<vlf_ChannelArr*>(refL.ptrE.get())) {
        localFuzzChannels(*arrL);
      } else if (auto* trafoL = dynamic_cast<vlf_PatchImageTrafo*>(refL.ptrE.get())) {
        localFuzzTrafo(*trafoL);
      } else if (auto* singleL = dynamic_cast<vlf_SingleLocalDetector*>(refL.ptrE.get())) {
        egp_SpatialGraph outL;
        singleL->process(localFuzzScene().image, localFuzzGraph(), outL);
      } else if (auto* nodeDetL = dynamic_cast<vlf_LocalDetector*>(refL.ptrE.get())) {
        egp_SpatialGraph outL;
        nodeDetL->process(localFuzzScene().image, localFuzzGraph(), outL);
        esm_OutMemStream outStreamL(typeL);
        nodeDetL->write(outStreamL);
      }
    });
    localFuzzAtom<vlf_CompactRectData>(bytesL, size, typeL, [&](const vlf_CompactRectData& aA) {
      // Must stay before response, which gets bare table pointers and no table size. An atom that
      // is refused here throws, and the response is skipped.
      aA.checkIntegrity(localFuzzWidth, localFuzzHeight);
      aA.response(sumL, rowL);
    });
    localFuzzAtom<vlf_CompactQuadData>(bytesL, size, typeL, [&](const vlf_CompactQuadData& aA) {
      aA.checkIntegrity(localFuzzWidth, localFuzzHeight);
      aA.response(sumL, sqL, rowL, 1.0f);
    });
    localFuzzAtom<vlf_CompactWaveData>(bytesL, size, typeL, [&](const vlf_CompactWaveData& aA) {
      aA.checkIntegrity(localFuzzWidth, localFuzzHeight, 4);
      aA.response(sumL, sqL, rowL, 4, 1.0f, 1.0f / 16);
    });
    localFuzzAtom<vcf_RectData>(bytesL, size, typeL, [&](const vcf_RectData& aA) {
      aA.checkIntegrity(localFuzzWidth, localFuzzHeight);
      aA.response(sL.colourSum.dataE, 4 * rowL);
    });
    localFuzzAtom<vcf_QuadData>(bytesL, size, typeL, [&](const vcf_QuadData& aA) {
      aA.checkIntegrity(localFuzzWidth, localFuzzHeight);
      aA.response(sL.colourSum.dataE, sL.colourSq.dataE, 4 * rowL, 1.0f);
    });
    localFuzzAtom<vcf_WaveData>(bytesL, size, typeL, [&](const vcf_WaveData& aA) {
      aA.checkIntegrity(localFuzzWidth, localFuzzHeight, 3);
      // The last factor is one over the square of the count before it: 3 gives 1/9 here, and 4
      // gives 1/16 for the grey wave atom. The same count goes to checkIntegrity, so all three
      // change together.
      aA.response(sL.colourSum.dataE, sL.colourSq.dataE, 4 * rowL, 3, 1.0f, 1.0f / 9);
    });
  }
  return 0;
}
