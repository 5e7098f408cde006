/*
 * Plays a Y4M clip through a chain of toolkit modules and prints what comes out for the chosen
 * frames. The clip is read into memory as a whole; each chosen frame gets a fresh carrier, passes
 * through the modules in order, and leaves its main spatial graph to be put into the next carrier.
 * When scans are counted, a detector wrapper is put into the tracker of the last module; it shares
 * one counter record with the frame loop, which clears it before the modules run and prints it
 * afterwards. Stored state and graph are loaded before the first frame and saved after the last.
 */
#include "demo/face/facetoolkit/facetoolkit_clip.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_trackermodule.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_motioncor.h"
#include "tarsel_legacy/modules/toolkit/qsd_toolkit.h"
#include "tarsel_legacy/modules/tracker/vtr_multitracker.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"
#include "vpk/vpk_ivf.h"

namespace {

// What the counting detector saw in the current frame.
struct FaceToolkitScans {
  int full = 0;
  int box = 0;
  // Starts at minus infinity so that the first finite activity replaces it. It stays there when
  // the box scans find nothing, which the printing code shows as "none".
  float best = -std::numeric_limits<float>::infinity();
};

// A detector that hands every call to the tracker's own detector and
// counts the scans: over the tracker's region (full detections) and over
// any other rectangle (a revisor's search box).
class FaceToolkitCountingDetector : public vde_Detector {
 public:
  // The region is copied, so "full" keeps meaning the rectangle the tracker had when the wrapper
  // was built.
  FaceToolkitCountingDetector(ebs_ObjectPtr innerA, const ets_IntRect& fullA,
                              std::shared_ptr<FaceToolkitScans> scansA)
      : innerE(std::move(innerA)), fullE(fullA), scansE(std::move(scansA)) {}
  // The bases are constructed afresh instead of copied, while scansE is shared, so scans made
  // through a copy are added to the same record.
  FaceToolkitCountingDetector(const FaceToolkitCountingDetector& otherA)
      : ert_RefCounted(), vde_Detector(), innerE(otherA.innerE), fullE(otherA.fullE),
        scansE(otherA.scansE) {}
  // Cloning goes through the copy constructor above, so a clone still reports to the frame loop.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new FaceToolkitCountingDetector(*this));
    return ptrL;
  }

  int32 patchWidth() const override { return inner().patchWidth(); }
  int32 patchHeight() const override { return inner().patchHeight(); }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return inner().templateGraph(); }
  using vde_Detector::process;
  // The inner detector does the work and its result goes back unchanged; the wrapper just compares
  // the rectangle and looks at the detections that were added.
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override {
    // The array may already hold the caller's detections. If it has 2 entries before the call and
    // 5 after it, the loop below looks at entries 2, 3 and 4.
    const int32 beforeL = infoArrA.size();
    const int32 resultL = inner().process(imageA, regionA, infoArrA);
    // All four edges must match. A rectangle that differs from the tracker's region by one pixel
    // on one side counts as a box scan.
    if (regionA.x1() == fullE.x1() && regionA.y1() == fullE.y1() && regionA.x2() == fullE.x2() &&
        regionA.y2() == fullE.y2()) {
      ++scansE->full;
    } else {
      ++scansE->box;
      for (int32 i = beforeL; i < infoArrA.size(); ++i) {
        // The strict comparison also keeps a NaN activity out, since it compares false with
        // everything.
        if (infoArrA[i].actE > scansE->best) scansE->best = infoArrA[i].actE;
      }
    }
    return resultL;
  }
  // The settings from here on go straight to the inner detector. The wrapper keeps no copy, so
  // there is one place where they can change.
  void setRange(float minA, float maxA) override { inner().setRange(minA, maxA); }
  bool setRangeChecked(float minA, float maxA) override { return inner().setRangeChecked(minA, maxA); }
  bool setRollRange(float aA, float bA) override { return inner().setRollRange(aA, bA); }
  bool setPanRange(float aA, float bA) override { return inner().setPanRange(aA, bA); }
  bool setTiltRange(float aA, float bA) override { return inner().setTiltRange(aA, bA); }
  bool setSensitivity(float sA) override { return inner().setSensitivity(sA); }
  bool attachObject(const ebs_Object& objectA) override { return inner().attachObject(objectA); }
  bool reset() override { return inner().reset(); }
  bool createGraph(const vde_DetInfo& infoA, const eim_Image& imageA, egp_SpatialGraph& graphA,
                   float* confA) const override {
    return inner().createGraph(infoA, imageA, graphA, confA);
  }
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override {
    return inner().createGraph(infoA, graphA);
  }

 private:
  // The cast is unchecked and relies on faceToolkitCountScans having tested the object with
  // dynamic_cast before wrapping it.
  vde_Detector& inner() const { return static_cast<vde_Detector&>(*innerE); }

  ebs_ObjectPtr innerE;
  ets_IntRect fullE;
  // The frame loop overwrites the record behind this pointer and keeps the pointer itself, so both
  // sides go on seeing the same counts.
  std::shared_ptr<FaceToolkitScans> scansE;
};

// Puts the counting detector between the tracker of a tracker module and
// its detector; false when the module holds no such tracker.
bool faceToolkitCountScans(epi_Module& moduleA, const std::shared_ptr<FaceToolkitScans>& scansA) {
  auto* trackerModuleL = dynamic_cast<vde_TrackerModule*>(&moduleA);
  if (trackerModuleL == nullptr || trackerModuleL->trackerE.empty()) return false;
  // Both pointers are set together, to members inside the tracker, so a non-null detectorL means
  // that regionL is set too.
  ebs_ObjectRef* detectorL = nullptr;
  const ets_IntRect* regionL = nullptr;
  if (auto* stdL = dynamic_cast<vtr_StdTracker*>(trackerModuleL->trackerE.ptrE.get())) {
    detectorL = &stdL->detectorE;
    regionL = &stdL->regionE;
  } else if (auto* multiL = dynamic_cast<vtr_MultiTracker*>(trackerModuleL->trackerE.ptrE.get())) {
    detectorL = &multiL->detectorE;
    regionL = &multiL->regionE;
  }
  // Covers a tracker of another kind, where detectorL is still null, and a slot that holds no
  // detector.
  if (detectorL == nullptr || dynamic_cast<vde_Detector*>(detectorL->ptrE.get()) == nullptr) {
    return false;
  }
  // The wrapper takes hold of the present detector before its slot is given the wrapper. The
  // region is read here once, so it must have its final value by now.
  detectorL->assign(FaceToolkitCountingDetector(detectorL->ptrE, *regionL, scansA));
  return true;
}

// Prints the positions of nodes 0 and 1, or "none" when the item is missing, is no spatial graph
// or lacks one of the two nodes.
void faceToolkitPrintEyes(const char* labelA, const epi_CommonDCR& dcrA, epi_DCRID idA) {
  float eyesL[4];
  bool foundL = false;
  if (dcrA.isId(idA)) {
    if (const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(&dcrA.get(idA))) {
      int32 seenL = 0;
      for (int32 i = 0; i < graphL->size(); ++i) {
        const int32 nodeL = graphL->spatialNode(i).idE;
        if (nodeL != 0 && nodeL != 1) continue;
        // Node 0 fills entries 0 and 1, node 1 fills entries 2 and 3. If a node occurs twice, the
        // later position stands.
        eyesL[2 * nodeL] = graphL->position(i).xE;
        eyesL[2 * nodeL + 1] = graphL->position(i).yE;
        // Node 0 sets bit value 1 and node 1 sets bit value 2, so 3 means both were seen. eyesL is
        // uninitialised until then and is read in that case alone.
        seenL |= 1 << nodeL;
      }
      foundL = seenL == 3;
    }
  }
  if (foundL) {
    std::printf(" %s %.3f %.3f %.3f %.3f", labelA, eyesL[0], eyesL[1], eyesL[2], eyesL[3]);
  } else {
    std::printf(" %s none", labelA);
  }
}

void faceToolkitPrintFace(int indexA, const qsd_DCR& dcrA) {
  const epi_CommonDCR& cL = *dcrA.dcrPtrE;
  // Kept when the carrier has no track id or the item under that id is not an ebs_IntObj.
  int32 idL = -2;
  if (cL.isId(epi_TRACK_ID)) {
    if (const auto* trackL = dynamic_cast<const ebs_IntObj*>(&cL.get(epi_TRACK_ID))) {
      idL = trackL->valueE;
    }
  }
  std::printf("face %d id %d conf %.4f approved %d", indexA, idL, dcrA.confidence(),
              dcrA.approved() ? 1 : 0);
  const auto* boxL = cL.isId(epi_TOOLKIT_BOUNDING_BOX)
                         ? dynamic_cast<const ets_FloatRect*>(&cL.get(epi_TOOLKIT_BOUNDING_BOX))
                         : nullptr;
  if (boxL != nullptr) {
    std::printf(" box %.3f %.3f %.3f %.3f", boxL->xMin(), boxL->yMin(), boxL->xMax(),
                boxL->yMax());
  } else {
    std::printf(" box none");
  }
  faceToolkitPrintEyes("eyes", cL, epi_MAIN_SPATIAL_GRAPH);
  std::printf("\n");
}

// Returns a reference into the module, so it is valid no longer than the module itself.
epi_MotionCor& faceToolkitMotionCor(qsd_GeneralModule& moduleA) {
  auto* motionL = dynamic_cast<epi_MotionCor*>(&moduleA.module());
  if (motionL == nullptr) {
    throw ert_Error("facetoolkit: --state-in and --state-out need an epi_MotionCor as the last module");
  }
  return *motionL;
}

}  // namespace

int faceToolkitRunClip(std::vector<std::unique_ptr<qsd_GeneralModule>>& modulesA,
                       const FaceToolkitClipOptions& optionsA) {
  // Opened at the end so that tellg gives the file size.
  std::ifstream inL(optionsA.clip, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> dataL;
  if (inL) {
    const std::streamoff sizeL = inL.tellg();
    dataL.resize(sizeL > 0 ? static_cast<size_t>(sizeL) : 0);
    inL.seekg(0);
    // A short read empties the buffer, so it ends in the same message as a missing or empty file.
    if (!inL.read(reinterpret_cast<char*>(dataL.data()), static_cast<std::streamsize>(dataL.size()))) {
      dataL.clear();
    }
  }
  vpk_y4m_header headerL;
  size_t offsetL = 0;
  if (dataL.empty() || vpk_y4m_read_header(dataL.data(), dataL.size(), &headerL, &offsetL) != 0) {
    std::printf("facetoolkit: %s is no readable 4:2:0 Y4M clip\n", optionsA.clip.c_str());
    return 1;
  }
  try {
    auto scansL = std::make_shared<FaceToolkitScans>();
    if (optionsA.countScans && !faceToolkitCountScans(modulesA.back()->module(), scansL)) {
      throw ert_Error("facetoolkit: --count-scans needs a tracker module with a standard or "
                      "multi-face tracker and its detector as the last module");
    }
    if (!optionsA.stateIn.empty()) {
      // The qualified call names the base class's load, here given a file name.
      faceToolkitMotionCor(*modulesA.back()).state().ebs_Object::load(optionsA.stateIn.c_str());
    }
    egp_SpatialGraph previousL;
    if (!optionsA.graphIn.empty()) previousL.ebs_Object::load(optionsA.graphIn.c_str());
    std::vector<uint8_t> planesL;
    // The count covers clip frames, not processed ones: first 10 and count 6 give 16, and with
    // every 2 the frames 10, 12 and 14 run. A negative count leaves the end of the clip as the
    // limit.
    const int lastL = optionsA.count < 0 ? std::numeric_limits<int>::max()
                                         : optionsA.first + optionsA.count;
    for (int k = 0; k < lastL; ++k) {
      // Skipped frames are read as well, because this call moves offsetL on to the next frame.
      const int gotL = vpk_y4m_next_frame(dataL.data(), dataL.size(), headerL, &offsetL, &planesL);
      if (gotL == 0) break;
      if (gotL < 0) throw ert_Error("facetoolkit: frame %d of %s is cut short", k, optionsA.clip.c_str());
      if (k < optionsA.first || (k - optionsA.first) % optionsA.every != 0) continue;
      // The clip's own frame number is used, so skipped frames still take up time. Frame 30 with
      // scale 1001 and rate 30000 gives 1.001 seconds. The cast comes first to keep the arithmetic
      // in floating point.
      const double timeL = static_cast<double>(k) * headerL.scale / headerL.rate;
      qsd_DCR dcrL;
      // In 4:2:0 data the luminance plane comes first, so the start of the buffer serves as the
      // grey image.
      dcrL.putImage(planesL.data(), static_cast<uint32>(headerL.width),
                    static_cast<uint32>(headerL.height), qsd_GRAY_BYTE);
      dcrL.imageID(k);
      epi_CommonDCR& carrierL = *dcrL.dcrPtrE;
      eim_ImageInfo infoL;
      infoL.acquisitionTimeE = ebs_Time(timeL);
      carrierL.set(epi_MAIN_IMAGE_INFO, infoL);
      carrierL.set(epi_ACQUISITION_TIME, ebs_DoubleObj(timeL));
      carrierL.set(epi_MAIN_SPATIAL_GRAPH, previousL);
      *scansL = FaceToolkitScans();
      // Each module's out is the next one's in. The counters were cleared just before, so they
      // cover this frame alone.
      for (auto& moduleL : modulesA) dcrL = dcrL.run(*moduleL).out();
      // Taken before further faces are fetched below. A run that leaves no main graph hands an
      // empty one to the next frame.
      previousL = carrierL.isId(epi_MAIN_SPATIAL_GRAPH) ? carrierL.spatialGraph(epi_MAIN_SPATIAL_GRAPH)
                                                          : egp_SpatialGraph();
      std::printf("frame %d t %.4f\n", k, timeL);
      for (const std::string& nameL : optionsA.show) {
        std::printf("show %s", nameL.c_str());
        faceToolkitPrintEyes("eyes", carrierL, epi_dcrId(nameL.c_str()));
        std::printf("\n");
      }
      // Each face is printed before the next out replaces the carrier.
      qsd_DCR faceL = dcrL;
      for (int i = 0; i < optionsA.faces && (faceL.confidence() != 0.0f || faceL.approved()); ++i) {
        faceToolkitPrintFace(i, faceL);
        // Fetches another out only if it can still be printed: with faces 3, at most two are
        // fetched here.
        if (i + 1 < optionsA.faces) faceL = modulesA.back()->out();
      }
      if (optionsA.countScans) {
        std::printf("scans full %d box %d best ", scansL->full, scansL->box);
        // Box scans that found nothing leave best at minus infinity, so a positive count alone is
        // not enough.
        if (scansL->box > 0 && scansL->best > -std::numeric_limits<float>::infinity()) {
          std::printf("%.4f\n", scansL->best);
        } else {
          std::printf("none\n");
        }
      }
    }
    // An error in a frame jumps past both saves, so the output files are written after a complete
    // run only.
    if (!optionsA.stateOut.empty()) {
      faceToolkitMotionCor(*modulesA.back()).state().save(optionsA.stateOut.c_str(), esm_IO_ASCII);
    }
    // If no frame was processed, this is the graph of graphIn, or an empty one.
    if (!optionsA.graphOut.empty()) previousL.save(optionsA.graphOut.c_str(), esm_IO_ASCII);
  } catch (const qsd_Error& errorA) {
    std::printf("%s\n", errorA.text());
    return 1;
  } catch (const ert_Error& errorA) {
    std::printf("%s\n", errorA.text());
    return 1;
  }
  return 0;
}
