/*
 * Writes the inner state of a quality filter or a liveness check to files that another program can
 * compare. faceToolkitWriteState finds the kind of module by dynamic cast and hands it to the
 * matching writer, which opens PREFIX.txt through FaceToolkitStateFile. That class turns file
 * errors into exceptions, and its close() must be called at the end, as the destructor reports
 * nothing. The quality filter also gets two PGM images, written once its text file is closed.
 */
#include "demo/face/facetoolkit/facetoolkit_state.h"

#include <cstdio>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facefinder/vfr_livecheckmodule.h"
#include "tarsel_legacy/modules/facefinder/vfr_qualityfilter.h"

namespace {

// A text file that throws when it cannot be written.
class FaceToolkitStateFile {
 public:
  // When the open fails the constructor throws, so the destructor does not run and there is
  // nothing to close.
  explicit FaceToolkitStateFile(const std::string& pathA) : pathE(pathA) {
    fileE = std::fopen(pathA.c_str(), "w");
    if (fileE == nullptr) throw ert_Error("facetoolkit: cannot write '%s'", pathA.c_str());
  }
  // A copy would hold the same FILE pointer and close it a second time.
  FaceToolkitStateFile(const FaceToolkitStateFile&) = delete;
  FaceToolkitStateFile& operator=(const FaceToolkitStateFile&) = delete;
  // Closes the file when an exception has skipped close(). A failure here is ignored, since a
  // destructor should not throw.
  ~FaceToolkitStateFile() {
    if (fileE != nullptr) std::fclose(fileE);
  }
  std::FILE* get() const { return fileE; }
  // Call it once, after the last write. Output is buffered, so a full disk may show up as late as
  // fclose; that is why both results are checked.
  void close() {
    // Must be asked before fclose, after which the stream may no longer be used.
    const bool failedL = std::ferror(fileE) != 0;
    const bool closeFailedL = std::fclose(fileE) != 0;
    // Cleared before the throw, so the destructor does not close the file again.
    fileE = nullptr;
    if (failedL || closeFailedL) throw ert_Error("facetoolkit: cannot write '%s'", pathE.c_str());
  }

 private:
  std::string pathE;
  std::FILE* fileE = nullptr;
};

// Writes name, count and values on one line: the values 1, 0, 1 under "node ok" become "node ok 3
// 1 0 1". An empty array gives the name and 0.
void faceToolkitStateInts(std::FILE* fileA, const char* nameA, const ebs_IntArr& valuesA) {
  std::fprintf(fileA, "%s %d", nameA, valuesA.size());
  for (int32 i = 0; i < valuesA.size(); ++i) std::fprintf(fileA, " %d", valuesA[i]);
  std::fprintf(fileA, "\n");
}

void faceToolkitStateFloats(std::FILE* fileA, const char* nameA, const ebs_FloatArr& valuesA) {
  std::fprintf(fileA, "%s %d", nameA, valuesA.size());
  for (int32 i = 0; i < valuesA.size(); ++i) std::fprintf(fileA, " %.9g", static_cast<double>(valuesA[i]));
  std::fprintf(fileA, "\n");
}

void faceToolkitQualityState(const vfr_QualityFilter& filterA, const std::string& prefixA) {
  FaceToolkitStateFile outL(prefixA + ".txt");
  std::FILE* fileL = outL.get();
  faceToolkitStateInts(fileL, "histogram", filterA.histogramE);
  std::fprintf(fileL, "grey %d %d\n", filterA.minGreyE, filterA.maxGreyE);
  std::fprintf(fileL, "grey level bits %d\ngrey range bits %d\n", filterA.greyLevelBitsE,
               filterA.greyRangeBitsE);
  std::fprintf(fileL, "node mean %.9g\nnode variance %.9g\n", static_cast<double>(filterA.nodeMeanE),
               static_cast<double>(filterA.nodeVarianceE));
  std::fprintf(fileL, "saturated count %d\nband ratio %.9g\nquality %.9g\nsaturated %d\n",
               filterA.saturatedCountE, static_cast<double>(filterA.bandRatioE),
               static_cast<double>(filterA.qualityE), filterA.saturatedE ? 1 : 0);
  faceToolkitStateInts(fileL, "node ok", filterA.nodeOkArrE);
  std::fprintf(fileL, "work width %d\nbands %d %d %d\nscale factor %.9g\nsaturation %d %d %d\n",
               filterA.workWidthE, filterA.lowFrequencyBandE, filterA.middleFrequencyBandE,
               filterA.highFrequencyBandE, static_cast<double>(filterA.scaleFactorE),
               filterA.saturationRangeE, filterA.saturationIntensityThresholdE,
               filterA.saturationAreaThresholdE);
  faceToolkitStateInts(fileL, "feature nodes", filterA.featureNodeOnOffE);
  // The stored graph is optional; without one there are no "stored" lines, while the "reference"
  // lines below do not depend on this test.
  if (!filterA.refGraphE.empty()) {
    // The static cast relies on the class id passed to object().
    const auto& graphL =
        static_cast<const egp_SpatialGraph&>(filterA.refGraphE.object(egp_SpatialGraph::staticClassId()));
    for (int32 i = 0; i < graphL.size(); ++i) {
      std::fprintf(fileL, "stored %d %.9g %.9g\n", graphL.spatialNode(i).idE,
                   static_cast<double>(graphL.position(i).xE), static_cast<double>(graphL.position(i).yE));
    }
  }
  const egp_SpatialGraph& workL = filterA.workReference();
  for (int32 i = 0; i < workL.size(); ++i) {
    std::fprintf(fileL, "reference %d %.9g %.9g\n", workL.spatialNode(i).idE,
                 static_cast<double>(workL.position(i).xE), static_cast<double>(workL.position(i).yE));
  }
  // Closed first, so a failed text file throws before either image is begun.
  outL.close();
  faceToolkitWritePgm(filterA.bandMaskE, prefixA + "_mask.pgm");
  faceToolkitWritePgm(filterA.workImageE, prefixA + "_work.pgm");
}

void faceToolkitLiveState(const vfr_LiveCheckModule& liveA, const std::string& prefixA) {
  FaceToolkitStateFile outL(prefixA + ".txt");
  std::FILE* fileL = outL.get();
  std::fprintf(fileL, "frame count %d\nbuf size %d\nfermi factor %.9g\n", liveA.frameCount(),
               liveA.bufSizeE, static_cast<double>(liveA.fermiFactorE));
  faceToolkitStateFloats(fileL, "feature", liveA.featureVector());
  for (int32 b = 0; b < 2; ++b) {
    const ets_FloatVecArr& rowsL = liveA.buffer(b);
    for (int32 r = 0; r < rowsL.size(); ++r) {
      // The row number is made part of the name, and the float writer adds the count: row 3 of the
      // second buffer with 4 values starts "row2 3 4".
      const std::string nameL = (b == 0 ? "row1 " : "row2 ") + std::to_string(r);
      faceToolkitStateFloats(fileL, nameL.c_str(), rowsL[r]);
    }
  }
  // The spreads need at least two rows and a buffer that has been filled once. With a buffer size
  // of 10, the line is missing after 9 frames and present from the 10th on.
  if (liveA.bufSizeE >= 2 && liveA.buffer(0).size() == liveA.bufSizeE &&
      liveA.frameCount() >= liveA.bufSizeE) {
    std::fprintf(fileL, "spreads %.9g %.9g\n",
                 static_cast<double>(vfr_rowSpread(liveA.buffer(0), liveA.bufSizeE)),
                 static_cast<double>(vfr_rowSpread(liveA.buffer(1), liveA.bufSizeE)));
  }
  outL.close();
}

}  // namespace

// Pixels are written as they are, without scaling, so a mask with classes 0 to 2 looks almost
// black in a viewer. The header promises width times height bytes, which imageA.size() has to
// match.
void faceToolkitWritePgm(const eim_ByteImage& imageA, const std::string& pathA) {
  std::FILE* fileL = std::fopen(pathA.c_str(), "wb");
  if (fileL == nullptr) throw ert_Error("facetoolkit: cannot write '%s'", pathA.c_str());
  std::fprintf(fileL, "P5\n%d %d\n255\n", imageA.width(), imageA.height());
  const size_t bytesL = static_cast<size_t>(imageA.size());
  const bool writtenL = std::fwrite(imageA.pixels(), 1, bytesL, fileL) == bytesL;
  // fclose stands first in the condition so that the file is closed even after a short write.
  if (std::fclose(fileL) != 0 || !writtenL) throw ert_Error("facetoolkit: cannot write '%s'", pathA.c_str());
}

bool faceToolkitWriteState(const epi_Module& moduleA, const std::string& prefixA) {
  if (const auto* filterL = dynamic_cast<const vfr_QualityFilter*>(&moduleA)) {
    faceToolkitQualityState(*filterL, prefixA);
    return true;
  }
  if (const auto* liveL = dynamic_cast<const vfr_LiveCheckModule*>(&moduleA)) {
    faceToolkitLiveState(*liveL, prefixA);
    return true;
  }
  return false;
}
