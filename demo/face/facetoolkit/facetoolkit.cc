// One frame through modules of the face-analysis library's toolkit front
// end, as the face detector drives it:
//
//   facetoolkit --module FILE [--module FILE ...] (--grey|--rgb) W H RAWFILE
//               [--command NAME F ...] [--planes FILE] [--graph FILE]
//               [--dump ID FILE ...] [--items] [--records] [--outs N]
//
// Brings the library up, reads each module file (found along QMX_PATH),
// sends each command with its floats to the modules that know it, puts the
// raw frame (W x H grey bytes, or W x H R, G, B triples) into a carrier,
// runs every module on it in turn (in, then the carrier takes its out) and
// prints the approval, the confidence, the landmark nodes 0-6, 9-13 and 45
// and the pose angles. A front-end error is printed as its text; the tool
// then ends with status 1. --planes writes the carrier's image planes
// after putImage to FILE: the W x H luminance bytes, then for a colour frame
// the W x H U, V byte pairs. --graph puts the landmark graph stored in FILE
// (an egp_SpatialGraph text form) into the carrier as its main graph, with
// the graph's node box as the image information's bounding box, as a face
// finder leaves them. After the run --dump writes the byte image under the
// carrier id ID (its name, for example epi_TEMP_IMAGE) to FILE as a PGM,
// and --items prints the main graph's nodes, the image information's box,
// the region of interest and the visual cue's id. --outs N then takes N
// further outs of the first module (the next faces of a face finder's
// ranking), prints "out K: FILE: approved = ..." with the first module's
// approval, runs each through the modules after the first and prints it as
// above with the toolkit box and the number of graphs in the carrier's graph
// list. --records prints the records the first module ranked when it is a
// face finder that keeps them (vfr_VdeFaceFinder: "patch W H", per slant
// step "step I angle A records N" and its records on the turned image as
// "canvas ..." lines, then its detections as "kept ..." lines;
// vfr_MultiPoseFaceDetector: its channel records as "record ..." lines,
// then the kept ones), each "x y scale act tilt pan roll gdx".
//
// --frames N: RAWFILE holds N frames back to back, each put into a carrier
// of its own and run through the modules in turn (the modules keep their
// state from frame to frame); each frame's confidence is printed as
// "frame K: confidence = C" (K from 1), the other results after the last
// frame. --command-at K NAME F ... sends the command before frame K.
// After each run of a quality filter its results are printed ("quality
// FILE: quality = Q band ratio = B node variance = V grey level bits = G").
// --cues FILE writes the carrier's "epi_MAIN_VISUAL_CUE" after each module
// run that leaves one (a converter's evc_IdCue), in run order, to FILE as
// an ebs_ObjectArr in text form. --state DIR writes after each run of a
// quality filter or liveness check its results and working state to
// DIR/STEM_K.txt (STEM the module file's name without folder and
// extension, K the frame from 1; demo/face/facetoolkit/facetoolkit_state.h).
//
//   facetoolkit --module FILE ... --pgm FILE [--pgm FILE ...] [options above]
//
// runs each image file (grey, or colour by its luminance) as such a frame
// (image K as frame K for --command-at), after a line "image FILE: W x H",
// and prints each one's results.
//
//   facetoolkit --module FILE ... --y4m CLIP [--from FIRST] [--frames COUNT]
//               [--every N] [--faces N] [--count-scans] [--show ID ...]
//               [--state-in FILE] [--state-out FILE] [--graph-in FILE]
//               [--graph-out FILE] [--command NAME F ...]
//
// runs the frames of a Y4M clip as a tracking application does
// (facetoolkit_clip.h); the commands are sent before the first frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo/face/facetoolkit/facetoolkit_clip.h"
#include "demo/face/facetoolkit/facetoolkit_state.h"
#include "demo/common/tarsel_image_load.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_qualityfilter.h"
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"
#include "tarsel_legacy/modules/toolkit/qsd_toolkit.h"

namespace {

struct FaceToolkitCommand {
  std::string name;
  std::vector<float> values;
  // The frame (from 1) before which it is sent.
  int frame = 1;
};

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: facetoolkit --module FILE ... (--grey|--rgb) W H RAWFILE [OPTION ...]   a raw frame\n"
    "       facetoolkit --module FILE ... --pgm FILE [--pgm FILE ...] [OPTION ...]  image files\n"
    "       facetoolkit --module FILE ... --y4m CLIP [CLIP OPTION ...]              a Y4M clip\n"
    "       facetoolkit --help                                                     this text\n"
    "  --module FILE               a module file, found along QMX_PATH; they run in this order\n"
    "  --grey W H RAWFILE          W x H grey bytes a frame, W and H 1..65535\n"
    "  --rgb W H RAWFILE           W x H R, G, B triples a frame\n"
    "  --pgm FILE                  an image file (grey, or colour by its luminance) as a frame\n"
    "options of the first two forms:\n"
    "  --frames N                  RAWFILE holds N frames, 1..10000; a confidence line each\n"
    "  --command NAME [F ...]      a command with its floats, before the first frame\n"
    "  --command-at K NAME [F ...] a command before frame (image) K\n"
    "  --planes FILE               the carrier's image planes after putImage\n"
    "  --graph FILE                a stored landmark graph as the main graph, its box as the face's\n"
    "  --dump ID FILE              the byte image under carrier id ID as a PGM, after the run\n"
    "  --items                     the main graph's nodes, the box, the region and the cue's id\n"
    "  --records                   the records the first module ranked (face finders)\n"
    "  --outs N                    N further outs of the first module, through the modules after it\n"
    "  --cues FILE                 every visual cue a module leaves, as an object array\n"
    "  --state DIR                 quality filter and liveness check results and state per frame\n"
    "clip options (a fresh carrier a frame, the graph of the frame before):\n"
    "  --from FIRST                the first frame (0)\n"
    "  --frames COUNT              frames run (all)\n"
    "  --every N                   every N-th frame (1)\n"
    "  --faces N                   faces printed a frame at most (1)\n"
    "  --count-scans               the tracker's detector calls a frame\n"
    "  --show ID                   nodes 0 and 1 of the graph under carrier id ID\n"
    "  --state-in FILE             a motion-correction state loaded before the first frame\n"
    "  --state-out FILE            its state saved after the last frame\n"
    "  --graph-in FILE             the graph before the first frame\n"
    "  --graph-out FILE            the last frame's main graph\n"
    "  --command NAME [F ...]      a command with its floats, before the first frame\n";

int faceToolkitUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole decimal number within 1 .. 65535.
bool faceToolkitSize(const char* textA, uint32& valueA) {
  char* endL = nullptr;
  unsigned long valueL = std::strtoul(textA, &endL, 10);
  if (endL == textA || *endL != 0 || valueL == 0 || valueL > 65535) return false;
  valueA = static_cast<uint32>(valueL);
  return true;
}

void faceToolkitPrintResult(const qsd_DCR& dcrA) {
  std::printf("approved = %s\n", dcrA.approved() ? "true" : "false");
  try {
    std::printf("confidence = %g\n", dcrA.confidence());
  } catch (const qsd_Error& errorA) {
    std::printf("confidence: %s\n", errorA.text());
  }
  for (int32 nodeL : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45}) {
    float xL = 0, yL = 0, zL = 0;
    if (dcrA.getNodePosition(nodeL, &xL, &yL, &zL)) {
      std::printf("node %d = %g %g %g\n", nodeL, xL, yL, zL);
    } else {
      std::printf("node %d = none\n", nodeL);
    }
  }
  float tiltL = 0, panL = 0, rollL = 0;
  if (dcrA.getPoseAngles(&tiltL, &panL, &rollL)) {
    std::printf("pose = %g %g %g\n", tiltL, panL, rollL);
  } else {
    std::printf("pose = none\n");
  }
}

// The byte image under the id as a binary PGM.
void faceToolkitDump(const epi_CommonDCR& dcrA, const std::string& idA, const std::string& fileA) {
  const epi_DCRID idL = epi_dcrId(idA.c_str());
  const auto* imageL = dynamic_cast<const eim_ByteImage*>(&dcrA.get(idL));
  if (imageL == nullptr) {
    std::printf("dump %s: no byte image\n", idA.c_str());
    return;
  }
  std::ofstream outL(fileA, std::ios::binary);
  outL << "P5\n" << imageL->width() << " " << imageL->height() << "\n255\n";
  outL.write(reinterpret_cast<const char*>(imageL->pixels()), imageL->size());
  std::printf("dump %s: %d x %d\n", idA.c_str(), imageL->width(), imageL->height());
}

void faceToolkitPrintItems(const epi_CommonDCR& dcrA) {
  if (dcrA.isId(epi_MAIN_SPATIAL_GRAPH)) {
    const egp_SpatialGraph& graphL = dcrA.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    for (int32 i = 0; i < graphL.size(); ++i) {
      const ets_Float3DVec& pL = graphL.position(i);
      std::printf("main node %d = %.4f %.4f %.4f\n", graphL.spatialNode(i).idE, pL.xE, pL.yE,
                  pL.zE);
    }
  }
  if (dcrA.isId(epi_MAIN_IMAGE_INFO)) {
    const ets_FloatRect& boxL = dcrA.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE;
    std::printf("info box = %.4f %.4f %.4f %.4f\n", boxL.xMin(), boxL.yMin(), boxL.xMax(),
                boxL.yMax());
  }
  if (const auto* roiL = dcrA.isId(epi_MAIN_ROI)
                             ? dynamic_cast<const ets_FloatRectObj*>(&dcrA.get(epi_MAIN_ROI))
                             : nullptr) {
    std::printf("roi = %.4f %.4f %.4f %.4f\n", roiL->rectE.xMin(), roiL->rectE.yMin(),
                roiL->rectE.xMax(), roiL->rectE.yMax());
  }
  if (const auto* cueL = dcrA.isId(epi_MAIN_VISUAL_CUE)
                             ? dynamic_cast<const evc_IdCue*>(&dcrA.get(epi_MAIN_VISUAL_CUE))
                             : nullptr) {
    std::printf("visual cue id = %d\n", cueL->idE);
  }
}

// The toolkit box and the size of the graph list of a face finder's out.
void faceToolkitPrintFace(const epi_CommonDCR& dcrA) {
  if (const auto* boxL = dcrA.isId(epi_TOOLKIT_BOUNDING_BOX)
                             ? dynamic_cast<const ets_FloatRect*>(&dcrA.get(epi_TOOLKIT_BOUNDING_BOX))
                             : nullptr) {
    std::printf("box = %.4f %.4f %.4f %.4f\n", boxL->xMin(), boxL->yMin(), boxL->xMax(),
                boxL->yMax());
  }
  if (const auto* listL = dcrA.isId(epi_GRAPH_LIST)
                              ? dynamic_cast<const ebs_ObjectList*>(&dcrA.get(epi_GRAPH_LIST))
                              : nullptr) {
    std::printf("graph list = %d\n", listL->size());
  }
}

// The results a quality filter keeps as its state.
void faceToolkitPrintQuality(const epi_Module& moduleA, const std::string& fileA) {
  const auto* filterL = dynamic_cast<const vfr_QualityFilter*>(&moduleA);
  if (filterL == nullptr) return;
  std::printf("quality %s: quality = %.9g band ratio = %.9g node variance = %.9g grey level bits = %d\n",
              fileA.c_str(), static_cast<double>(filterL->qualityE),
              static_cast<double>(filterL->bandRatioE), static_cast<double>(filterL->nodeVarianceE),
              filterL->greyLevelBitsE);
}


void faceToolkitPrintRecord(const char* labelA, const vde_DetInfo& infoA) {
  std::printf("%s %.4f %.4f %.9g %.9g %.4f %.4f %.4f %d\n", labelA, infoA.ulsE.xE, infoA.ulsE.yE,
              infoA.ulsE.zE, infoA.actE, infoA.tiltE, infoA.panE, infoA.rollE, infoA.gdxE);
}

// The records a face finder ranked (see --records above).
void faceToolkitPrintRecords(const epi_Module& moduleA) {
  if (const auto* finderL = dynamic_cast<const vfr_VdeFaceFinder*>(&moduleA)) {
    const auto* detectorL = dynamic_cast<const vde_Detector*>(finderL->detectorE.ptrE.get());
    if (detectorL != nullptr) {
      std::printf("patch %d %d\n", detectorL->patchWidth(), detectorL->patchHeight());
    }
    for (size_t i = 0; i < finderL->slantResultArrE.size(); ++i) {
      const vde_DetInfoArr& stepL = finderL->slantResultArrE[i];
      std::printf("step %zu angle %.9g records %d\n", i,
                  vfr_slantAngle(finderL->slantStartAngleDegE, finderL->slantStepAngleDegE,
                                 static_cast<int32>(i)),
                  stepL.size());
      for (int32 k = 0; k < stepL.size(); ++k) faceToolkitPrintRecord("canvas", stepL[k]);
    }
    for (int32 k = 0; k < finderL->detInfoArrE.size(); ++k) {
      faceToolkitPrintRecord("kept", finderL->detInfoArrE[k]);
    }
  } else if (const auto* poseL = dynamic_cast<const vfr_MultiPoseFaceDetector*>(&moduleA)) {
    for (int32 k = 0; k < poseL->recordArrE.size(); ++k) {
      faceToolkitPrintRecord("record", poseL->recordArrE[k]);
    }
    for (int32 k = 0; k < poseL->detInfoArrE.size(); ++k) {
      faceToolkitPrintRecord("kept", poseL->detInfoArrE[k]);
    }
  } else {
    std::printf("records: the first module is no face finder with records\n");
  }
}

// The file name without folder and extension.
std::string faceToolkitStem(const std::string& pathA) {
  const size_t slashL = pathA.find_last_of('/');
  std::string nameL = slashL == std::string::npos ? pathA : pathA.substr(slashL + 1);
  const size_t dotL = nameL.find_last_of('.');
  if (dotL != std::string::npos && dotL > 0) nameL.resize(dotL);
  return nameL;
}

// The modules and what to do with each frame and its results.
struct FaceToolkitRun {
  FaceToolkitRun(const std::vector<std::unique_ptr<qsd_GeneralModule>>& modulesA,
                 const std::vector<std::string>& filesA,
                 const std::vector<FaceToolkitCommand>& commandsA)
      : modules(modulesA), files(filesA), commands(commandsA) {}

  const std::vector<std::unique_ptr<qsd_GeneralModule>>& modules;
  const std::vector<std::string>& files;
  const std::vector<FaceToolkitCommand>& commands;
  const egp_SpatialGraph* graph = nullptr;
  std::string planes;
  std::string cuesFile;
  std::string stateDir;
  std::vector<std::pair<std::string, std::string>> dumps;
  bool items = false;
  bool records = false;
  int outs = 0;
  ebs_ObjectArr cues;

  // The commands to send before frame |frameA|.
  void commandsAt(int frameA) const {
    for (const FaceToolkitCommand& commandL : commands) {
      if (commandL.frame != frameA) continue;
      bool doneL = false;
      for (size_t m = 0; m < modules.size(); ++m) {
        if (!modules[m]->canExecute(commandL.name.c_str())) continue;
        modules[m]->execute(commandL.name.c_str(), commandL.values.data());
        std::printf("command %s: module %s\n", commandL.name.c_str(), files[m].c_str());
        doneL = true;
      }
      if (!doneL) std::printf("command %s: no module knows it\n", commandL.name.c_str());
    }
  }

  // One frame through the modules in turn.
  qsd_DCR frame(const void* bytesA, uint32 widthA, uint32 heightA, qsd_ImageType typeA,
                int frameA) {
    qsd_DCR dcrL;
    dcrL.putImage(bytesA, widthA, heightA, typeA);
    dcrL.imageID(frameA);
    if (graph != nullptr) {
      dcrL.dcrPtrE->set(epi_MAIN_SPATIAL_GRAPH, *graph);
      dcrL.dcrPtrE->imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE = graph->boundingBox();
    }
    if (!planes.empty() && frameA == 1) {
      std::ofstream outL(planes, std::ios::binary);
      const auto& yL = static_cast<const eim_ByteImage&>(dcrL.dcrPtrE->get(epi_MAIN_BYTE_IMAGE));
      outL.write(reinterpret_cast<const char*>(yL.pixels()), yL.size());
      if (dcrL.dcrPtrE->isId(epi_MAIN_UV_IMAGE)) {
        const auto& uvL = static_cast<const eim_UVByteImage&>(dcrL.dcrPtrE->get(epi_MAIN_UV_IMAGE));
        for (int32 i = 0; i < uvL.size(); ++i) {
          outL.put(static_cast<char>(uvL.pixels()[i].uE));
          outL.put(static_cast<char>(uvL.pixels()[i].vE));
        }
      }
    }
    for (size_t m = 0; m < modules.size(); ++m) {
      dcrL = dcrL.run(*modules[m]).out();
      std::printf("run %s: approved = %s\n", files[m].c_str(), dcrL.approved() ? "true" : "false");
      faceToolkitPrintQuality(modules[m]->module(), files[m]);
      if (!stateDir.empty()) {
        faceToolkitWriteState(modules[m]->module(),
                              stateDir + "/" + faceToolkitStem(files[m]) + "_" + std::to_string(frameA));
      }
      if (!cuesFile.empty() && dcrL.dcrPtrE->isId(epi_MAIN_VISUAL_CUE)) {
        cues.append().assign(dcrL.dcrPtrE->get(epi_MAIN_VISUAL_CUE));
      }
    }
    return dcrL;
  }

  // The results of the frame's carrier and the further faces.
  void results(qsd_DCR& dcrA) const {
    faceToolkitPrintResult(dcrA);
    if (items) faceToolkitPrintItems(*dcrA.dcrPtrE);
    for (const auto& dumpL : dumps) faceToolkitDump(*dcrA.dcrPtrE, dumpL.first, dumpL.second);
    faceToolkitPrintFace(*dcrA.dcrPtrE);
    if (records) faceToolkitPrintRecords(modules.front()->module());
    for (int k = 1; k <= outs; ++k) {
      dcrA = modules.front()->out();
      std::printf("out %d: %s: approved = %s\n", k + 1, files.front().c_str(),
                  dcrA.approved() ? "true" : "false");
      for (size_t m = 1; m < modules.size(); ++m) dcrA = dcrA.run(*modules[m]).out();
      faceToolkitPrintResult(dcrA);
      faceToolkitPrintFace(*dcrA.dcrPtrE);
    }
  }

  void saveCues() const {
    if (cuesFile.empty()) return;
    cues.save(cuesFile.c_str(), esm_IO_ASCII);
    std::printf("cues %s: %d\n", cuesFile.c_str(), cues.size());
  }
};

// A whole decimal number within |minA| .. |maxA|.
bool faceToolkitNumber(const char* textA, int minA, int maxA, int& valueA) {
  char* endL = nullptr;
  const long valueL = std::strtol(textA, &endL, 10);
  if (endL == textA || *endL != 0 || valueL < minA || valueL > maxA) return false;
  valueA = static_cast<int>(valueL);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<std::string> filesL;
  std::vector<FaceToolkitCommand> commandsL;
  qsd_ImageType typeL = qsd_GRAY_BYTE;
  bool frameL = false;
  uint32 widthL = 0, heightL = 0;
  std::string rawL;
  std::vector<std::string> pgmsL;
  FaceToolkitClipOptions clipL;
  std::string planesL;
  std::string graphFileL;
  std::vector<std::pair<std::string, std::string>> dumpsL;
  bool itemsL = false;
  bool recordsL = false;
  int outsL = 0;
  int framesL = 1;
  bool framesGivenL = false;
  std::string cuesFileL;
  std::string stateDirL;
  for (int i = 1; i < argc; ++i) {
    std::string argL = argv[i];
    if (argL == "--module" && i + 1 < argc) {
      filesL.push_back(argv[++i]);
    } else if ((argL == "--grey" || argL == "--rgb") && i + 3 < argc) {
      typeL = argL == "--rgb" ? qsd_RGB_BYTE : qsd_GRAY_BYTE;
      if (!faceToolkitSize(argv[i + 1], widthL) || !faceToolkitSize(argv[i + 2], heightL)) {
        std::fprintf(stderr, "facetoolkit: W and H must be whole numbers from 1 to 65535\n");
        return 2;
      }
      rawL = argv[i + 3];
      frameL = true;
      i += 3;
    } else if (argL == "--pgm" && i + 1 < argc) {
      pgmsL.push_back(argv[++i]);
    } else if (argL == "--y4m" && i + 1 < argc) {
      clipL.clip = argv[++i];
    } else if (argL == "--from" && i + 1 < argc) {
      if (!faceToolkitNumber(argv[++i], 0, 100000000, clipL.first)) return faceToolkitUsage();
    } else if (argL == "--every" && i + 1 < argc) {
      if (!faceToolkitNumber(argv[++i], 1, 1000000, clipL.every)) return faceToolkitUsage();
    } else if (argL == "--faces" && i + 1 < argc) {
      if (!faceToolkitNumber(argv[++i], 1, 1000, clipL.faces)) return faceToolkitUsage();
    } else if (argL == "--count-scans") {
      clipL.countScans = true;
    } else if (argL == "--show" && i + 1 < argc) {
      clipL.show.push_back(argv[++i]);
    } else if (argL == "--state-in" && i + 1 < argc) {
      clipL.stateIn = argv[++i];
    } else if (argL == "--state-out" && i + 1 < argc) {
      clipL.stateOut = argv[++i];
    } else if (argL == "--graph-in" && i + 1 < argc) {
      clipL.graphIn = argv[++i];
    } else if (argL == "--graph-out" && i + 1 < argc) {
      clipL.graphOut = argv[++i];
    } else if (argL == "--planes" && i + 1 < argc) {
      planesL = argv[++i];
    } else if (argL == "--graph" && i + 1 < argc) {
      graphFileL = argv[++i];
    } else if (argL == "--dump" && i + 2 < argc) {
      dumpsL.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (argL == "--items") {
      itemsL = true;
    } else if (argL == "--records") {
      recordsL = true;
    } else if (argL == "--outs" && i + 1 < argc) {
      if (!faceToolkitNumber(argv[++i], 0, 1000, outsL)) return faceToolkitUsage();
    } else if (argL == "--frames" && i + 1 < argc) {
      if (!faceToolkitNumber(argv[++i], 1, 100000000, framesL)) return faceToolkitUsage();
      framesGivenL = true;
    } else if (argL == "--cues" && i + 1 < argc) {
      cuesFileL = argv[++i];
    } else if (argL == "--state" && i + 1 < argc) {
      stateDirL = argv[++i];
    } else if ((argL == "--command" && i + 1 < argc) || (argL == "--command-at" && i + 2 < argc)) {
      int frameL = 1;
      if (argL == "--command-at") {
        frameL = std::atoi(argv[++i]);
        if (frameL < 1) return faceToolkitUsage();
      }
      FaceToolkitCommand commandL{argv[++i], {}, frameL};
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        char* endL = nullptr;
        float valueL = std::strtof(argv[i + 1], &endL);
        if (endL == argv[i + 1] || *endL != 0) return faceToolkitUsage();
        commandL.values.push_back(valueL);
        ++i;
      }
      commandsL.push_back(commandL);
    } else {
      return faceToolkitUsage();
    }
  }
  const int sourcesL = (frameL ? 1 : 0) + (pgmsL.empty() ? 0 : 1) + (clipL.clip.empty() ? 0 : 1);
  if (filesL.empty() || sourcesL != 1) return faceToolkitUsage();
  if (frameL && framesL > 10000) return faceToolkitUsage();
  if (!clipL.clip.empty()) clipL.count = framesGivenL ? framesL : -1;
  // Commands go before a frame the run has.
  const int lastFrameL = frameL ? framesL : (clipL.clip.empty() ? static_cast<int>(pgmsL.size()) : 1);
  for (const FaceToolkitCommand& commandL : commandsL) {
    if (commandL.frame > lastFrameL) return faceToolkitUsage();
  }

  std::string bytesL;
  uint64 frameBytesL = 0;
  if (frameL) {
    std::ifstream rawInL(rawL, std::ios::binary);
    bytesL.assign(std::istreambuf_iterator<char>(rawInL), {});
    frameBytesL = uint64{widthL} * heightL * (typeL == qsd_RGB_BYTE ? 3 : 1);
    const uint64 expectedL = frameBytesL * static_cast<uint64>(framesL);
    if (!rawInL.good() && bytesL.empty()) {
      std::fprintf(stderr, "facetoolkit: cannot read %s\n", rawL.c_str());
      return 1;
    }
    if (bytesL.size() != expectedL) {
      std::fprintf(stderr, "facetoolkit: %s holds %zu bytes, the %s %llu\n", rawL.c_str(),
                   bytesL.size(), framesL == 1 ? "frame needs" : "frames need",
                   static_cast<unsigned long long>(expectedL));
      return 1;
    }
  }

  try {
    qsd_init();
    std::vector<std::unique_ptr<qsd_GeneralModule>> modulesL;
    for (const std::string& fileL : filesL) {
      modulesL.push_back(std::make_unique<qsd_GeneralModule>());
      modulesL.back()->read(fileL.c_str());
      std::printf("module %s: read\n", fileL.c_str());
    }
    egp_SpatialGraph graphL;
    if (!graphFileL.empty()) graphL.ebs_Object::load(graphFileL.c_str());
    FaceToolkitRun runL(modulesL, filesL, commandsL);
    runL.graph = graphFileL.empty() ? nullptr : &graphL;
    runL.planes = planesL;
    runL.cuesFile = cuesFileL;
    runL.stateDir = stateDirL;
    runL.dumps = dumpsL;
    runL.items = itemsL;
    runL.records = recordsL;
    runL.outs = outsL;
    if (!clipL.clip.empty()) {
      runL.commandsAt(1);
      return faceToolkitRunClip(modulesL, clipL);
    }
    if (frameL) {
      qsd_DCR dcrL;
      for (int k = 1; k <= framesL; ++k) {
        runL.commandsAt(k);
        dcrL = runL.frame(bytesL.data() + static_cast<size_t>(frameBytesL) * static_cast<size_t>(k - 1),
                          widthL, heightL, typeL, k);
        if (framesL > 1) {
          try {
            std::printf("frame %d: confidence = %.9g\n", k, dcrL.confidence());
          } catch (const qsd_Error& errorA) {
            std::printf("frame %d: confidence: %s\n", k, errorA.text());
          }
        }
      }
      runL.saveCues();
      runL.results(dcrL);
    }
    for (size_t k = 0; k < pgmsL.size(); ++k) {
      runL.commandsAt(static_cast<int>(k) + 1);
      const eim_ByteImage imageL = tarselLoadImage(pgmsL[k].c_str());
      std::printf("image %s: %d x %d\n", pgmsL[k].c_str(), imageL.width(), imageL.height());
      qsd_DCR dcrL = runL.frame(imageL.pixels(), static_cast<uint32>(imageL.width()),
                                static_cast<uint32>(imageL.height()), qsd_GRAY_BYTE,
                                static_cast<int>(k) + 1);
      runL.results(dcrL);
    }
    if (!pgmsL.empty()) runL.saveCues();
  } catch (const qsd_Error& errorA) {
    std::printf("%s\n", errorA.text());
    return 1;
  } catch (const ert_Error& errorA) {
    std::printf("%s\n", errorA.text());
    return 1;
  }
  return 0;
}
