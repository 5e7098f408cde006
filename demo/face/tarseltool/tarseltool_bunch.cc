/*
 * Builds a bunch graph from sample images and searches for the nodes of such a graph in another
 * image. In both cases the image transform is obtained from the graph, so a graph has to hold its
 * cue collection before an image can be processed. Building copies one jet per node and image into
 * the graph and saves it. Matching tries whole-pixel shifts around each node on its own, prints
 * the best place and the best fitting jet, and finally scores all the best places together.
 */
#include "demo/face/tarseltool/tarseltool_bunch.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispgraphimagerelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/evc_trafo.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"

namespace {

// The image's cue image from the transform of |graphA| (precision 1).
evc_CueImagePtr bunchCueImage(const egc_APhBunchGraph& graphA, const eim_ByteImage& imageA) {
  // The transform names the class of cue image it writes, so the cue image is created from that id
  // before transform() fills it.
  ebs_ObjectPtr trafoPtrL = graphA.createTrafo(1);
  const auto& trafoL = dynamic_cast<const evc_Trafo&>(*trafoPtrL);
  evc_CueImagePtr cueImageL;
  cueImageL.create(trafoL.cueImageClassId());
  trafoL.transform(imageA, *cueImageL.cueImage());
  return cueImageL;
}

// Reads coordinate pairs until one fails to parse or 4096 are held. Text that is not a number ends
// the list without an error, and an unpaired last number is dropped: "1 2 3" yields the single
// node (1, 2).
std::vector<ets_Float2DVec> bunchReadNodes(const char* fileA) {
  std::FILE* fileL = std::fopen(fileA, "r");
  if (fileL == nullptr) throw ert_Error("tarseltool gabor: cannot read '%s'", fileA);
  std::vector<ets_Float2DVec> nodesL;
  float xL = 0.0f, yL = 0.0f;
  while (nodesL.size() < 4096 && std::fscanf(fileL, "%f %f", &xL, &yL) == 2) {
    nodesL.emplace_back(xL, yL);
  }
  std::fclose(fileL);
  if (nodesL.empty()) throw ert_Error("tarseltool gabor: no node in '%s'", fileA);
  return nodesL;
}

void bunchMake(int argc, char** argv) {
  const std::vector<ets_Float2DVec> nodesL = bunchReadNodes(argv[3]);
  const int32 nL = static_cast<int32>(nodesL.size());
  // The images come as triples of file, x offset and y offset from argv[4] on. With argc = 10
  // there are (10 - 4) / 3 = 2 images, and the second uses argv[7] to argv[9].
  const int32 imagesL = (argc - 4) / 3;
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5707963, 0.70710678, 6.2831853, 10.0);
  egc_APhBunchCueArr bunchesL;
  bunchesL.create(nL, bankL);
  ege_Cluster2D clusterL;
  clusterL.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    clusterL.dataE[i] = nodesL[static_cast<size_t>(i)];
    bunchesL.bunchSizeArrE.dataE[i] = imagesL;
    // Each node has one flat array with room for a jet from every image, the jets lying one after
    // another in image order.
    bunchesL.cueArrE[static_cast<size_t>(i)].size(imagesL * bankL.size());
  }
  egc_APhBunchGraph graphL;
  graphL.clusterRefE.assign(clusterL);
  graphL.cueCollectionRefE.assign(bunchesL);
  // Jets are written into the collection that the graph itself returns, so they reach what save()
  // stores whether or not assign() made a copy.
  auto& storedL = const_cast<egc_APhBunchCueArr&>(
      dynamic_cast<const egc_APhBunchCueArr&>(graphL.cues()));
  for (int32 m = 0; m < imagesL; ++m) {
    const eim_ByteImage imageL = tarselLoadImage(argv[4 + 3 * m]);
    const float dxL = static_cast<float>(tarselImageNumber(argv[5 + 3 * m]));
    const float dyL = static_cast<float>(tarselImageNumber(argv[6 + 3 * m]));
    // Set anew for each image before its transform is created; after the loop the graph keeps the
    // size of the last image.
    graphL.cueImageWidthE = imageL.width();
    graphL.cueImageHeightE = imageL.height();
    const evc_CueImagePtr cueImageL = bunchCueImage(graphL, imageL);
    for (int32 i = 0; i < nL; ++i) {
      // The offset moves the common node positions into this image: node (10, 20) with offset (3,
      // -2) is sampled at (13, 18).
      const auto& jetL = dynamic_cast<const egc_APhCue&>(
          cueImageL.cueImage()->cue(nodesL[static_cast<size_t>(i)].xE + dxL,
                                    nodesL[static_cast<size_t>(i)].yE + dyL));
      ebs_AbsPhase* destL = storedL.cueArrE[static_cast<size_t>(i)].dataE + m * bankL.size();
      // The values are copied out because the cue image lives only for this pass of the loop. The
      // jet must hold at least bankL.size() values.
      for (int32 k = 0; k < bankL.size(); ++k) destL[k] = jetL.dataE[k];
    }
  }
  graphL.save(argv[2], esm_IO_ASCII);
  std::printf("bunch graph %i nodes %i jets\n", nL, imagesL);
}

// Continues a line that the caller has begun: each pair starts with a space, and the line break
// comes last.
void bunchDumpJet(std::FILE* fileA, const egc_APhCue& jetA) {
  for (int32 k = 0; k < jetA.sizeE; ++k) {
    std::fprintf(fileA, " %.9g %i", static_cast<double>(jetA.dataE[k].absE),
                 static_cast<int>(jetA.dataE[k].phaseE));
  }
  std::fprintf(fileA, "\n");
}

void bunchMatch(const char* imageA, const char* graphA, int32 radiusA, const char* dumpA) {
  ebs_ObjectPtr objectL;
  {
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create(graphA, esm_IO_AUTO);
    ebs_readObjectPtr(objectL, *streamL);
  }
  // The null test has to come first, as isA() is called through the pointer.
  if (!objectL || !objectL->isA(egc_APhBunchGraph::staticClassId())) {
    throw ert_Error("tarseltool: '%s' holds no object of class 'egc_APhBunchGraph'", graphA);
  }
  auto& graphL = dynamic_cast<egc_APhBunchGraph&>(*objectL);
  evc_CueGraphPtr graphPtrL;
  graphPtrL.share(&graphL);
  const evc_CueImagePtr cueImageL = bunchCueImage(graphL, tarselLoadImage(imageA));
  egc_DispGraphImageRelator relatorL;
  // The relator needs both the graph and the cue image before disp() or sim() is called.
  relatorL.assign(graphPtrL);
  relatorL.assign(cueImageL);
  const ege_Cluster2D& nodesL = graphL.cluster();
  const auto& bunchesL = dynamic_cast<const egc_APhBunchCueArr&>(graphL.cues());
  std::FILE* dumpL = nullptr;
  if (dumpA != nullptr) {
    dumpL = std::fopen(dumpA, "w");
    if (dumpL == nullptr) throw ert_Error("tarseltool gabor: cannot write '%s'", dumpA);
    const egc_GaborParam& bankL = graphL.gaborParam();
    for (int32 k = 0; k < bankL.size(); ++k) {
      std::fprintf(dumpL, "k %i %.9g %.9g %.9g\n", k, static_cast<double>(bankL.kArrE.dataE[k].xE),
                   static_cast<double>(bankL.kArrE.dataE[k].yE),
                   static_cast<double>(bankL.kAbsArrE.dataE[k]));
    }
  }
  // Starts as a copy of the stored nodes, so a node for which no cell wins keeps its stored
  // position.
  ege_Cluster2D bestL(nodesL);
  for (int32 i = 0; i < nodesL.size(); ++i) {
    const auto& bunchL = dynamic_cast<const egc_APhBunchCue&>(bunchesL.cue(i));
    if (dumpL != nullptr) {
      for (int32 j = 0; j < bunchL.size(); ++j) {
        std::fprintf(dumpL, "bunch %i %i", i, j);
        bunchDumpJet(dumpL, dynamic_cast<const egc_APhCue&>(bunchL.cue(j)));
      }
    }
    // Starts far below zero so that even a negative similarity can win. The strict comparison
    // keeps the first of equal cells, which is the one with the smallest dy, then the smallest dx.
    float bestSimL = -1.0e30f;
    ets_Float2DVec bestVecL;
    // Visits (2r + 1)² cells around the stored position, 81 for a radius of 4.
    for (int32 dy = -radiusA; dy <= radiusA; ++dy) {
      for (int32 dx = -radiusA; dx <= radiusA; ++dx) {
        const ets_Float2DVec posL(nodesL.dataE[i].xE + static_cast<float>(dx),
                                  nodesL.dataE[i].yE + static_cast<float>(dy));
        ets_Float2DVec vecL;
        const float simL = relatorL.disp(i, posL, vecL);
        if (simL > bestSimL) {
          bestSimL = simL;
          // The displacement belongs to the cell it was measured from, so it is saved together
          // with that position.
          bestVecL = vecL;
          bestL.dataE[i] = posL;
        }
        if (dumpL != nullptr) {
          std::fprintf(dumpL, "cell %i %g %g", i, static_cast<double>(posL.xE),
                       static_cast<double>(posL.yE));
          bunchDumpJet(dumpL, dynamic_cast<const egc_APhCue&>(
                                  cueImageL.cueImage()->cue(posL.xE, posL.yE)));
        }
      }
    }
    // The bunch's best jet at the best position (the first of equals).
    const auto& jetL = dynamic_cast<const egc_APhCue&>(
        cueImageL.cueImage()->cue(bestL.dataE[i].xE, bestL.dataE[i].yE));
    const egc_APhCue imageJetL = jetL;
    const auto& bestBunchL = dynamic_cast<const egc_APhBunchCue&>(bunchesL.cue(i));
    // Unlike the cell search, this starts at 0: if no jet of the bunch has a positive similarity,
    // the printed jet index is -1.
    int32 bestJetL = -1;
    float bestJetSimL = 0.0f;
    for (int32 j = 0; j < bestBunchL.size(); ++j) {
      ets_Float2DVec vecL;
      // Only the similarity is used here; the displacement printed below is the one found for the
      // whole bunch.
      const float simL = dynamic_cast<const egc_APhCue&>(bestBunchL.cue(j)).disp(imageJetL, vecL);
      if (simL > bestJetSimL) bestJetSimL = simL, bestJetL = j;
    }
    // The displacement leads from the searched position to the node.
    std::printf("node %i %.4f %.4f jet %i sim %.6f cell %g %g\n", i,
                static_cast<double>(bestL.dataE[i].xE + bestVecL.xE),
                static_cast<double>(bestL.dataE[i].yE + bestVecL.yE), bestJetL,
                static_cast<double>(bestSimL), static_cast<double>(bestL.dataE[i].xE),
                static_cast<double>(bestL.dataE[i].yE));
  }
  // Buffered output may not reach the file until it is closed, so a full disk can first show up in
  // the result of fclose().
  if (dumpL != nullptr && std::fclose(dumpL) != 0) {
    throw ert_Error("tarseltool gabor: cannot write '%s'", dumpA);
  }
  // Scores the whole-pixel cells in bestL, without the displacements that were added to the
  // printed node positions.
  std::printf("mean %.6f\n", static_cast<double>(relatorL.sim(bestL)));
}

}  // namespace

// mkbunch needs at least one complete image triple, hence 7 arguments and a remainder of 0. For
// bunch the radius defaults to 4, and a dump file can only be named after an explicit radius.
int tarselRunBunch(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "mkbunch") == 0 && argc >= 7 && (argc - 4) % 3 == 0) {
    bunchMake(argc, argv);
    return 0;
  }
  if (std::strcmp(argv[1], "bunch") == 0 && argc >= 4 && argc <= 6) {
    const int32 radiusL = argc >= 5 ? tarselImageInt(argv[4]) : 4;
    // The limit bounds the search, whose cost grows with the square of the radius: 64 already
    // means 129 · 129 = 16641 cells per node.
    if (radiusL < 0 || radiusL > 64) throw ert_Error("tarseltool gabor bunch: radius %i", radiusL);
    bunchMatch(argv[2], argv[3], radiusL, argc == 6 ? argv[5] : nullptr);
    return 0;
  }
  return 2;
}
