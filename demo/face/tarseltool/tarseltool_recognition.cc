/*
 * Runs a stored feature-vector creator on one image, or extracts Gabor jet phases at listed
 * points, and prints the results as text lines. tarselRunCreator picks the command by its word and
 * argument count. The run path loads creator, image and graph in turn, calls process() once, then
 * prints the vector and, for three creator classes, their work members after that call. The jets
 * path reads the whole point list before it handles it in runs of equal frequency. File and
 * content errors leave as exceptions, while bad arguments give the return value 2.
 */
#include "demo/face/tarseltool/tarseltool_recognition.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "demo/face/tarseltool/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facefinder/vfr_advancedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_gradphasefeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_highresfeaturevectorcreator.h"

namespace {

// The count comes before the values, so an empty array still gives a line, such as "profile 0".
void creatorToolPrintFloats(const char* nameA, const ebs_FloatArr& valuesA) {
  std::printf("%s %d", nameA, valuesA.size());
  for (int32 i = 0; i < valuesA.size(); ++i) std::printf(" %.9g", static_cast<double>(valuesA[i]));
  std::printf("\n");
}

// Prints one line per node, in index order. The ID is the node's own idE, not the loop index, and
// an empty graph prints nothing.
void creatorToolPrintGraph(const char* nameA, const egp_SpatialGraph& graphA) {
  for (int32 i = 0; i < graphA.size(); ++i) {
    const ets_Float3DVec& posL = graphA.position(i);
    std::printf("%s %d %.9g %.9g %u\n", nameA, graphA.spatialNode(i).idE, static_cast<double>(posL.xE),
                static_cast<double>(posL.yE), graphA.node(i)->groupsE.value());
  }
}

// The work members of the creators that have them.
void creatorToolPrintWork(const ebs_ObjectRef& refGraphA, const eim_ByteImage& workA,
                          const egp_SpatialGraph& referenceA, const char* workFileA) {
  std::printf("work %d %d\n", workA.width(), workA.height());
  tarselSaveImage(workA, workFileA);
  // The reference to a stored graph may be empty. The "stored" lines are then left out without an
  // error, and the "reference" lines still follow.
  if (!refGraphA.empty()) {
    creatorToolPrintGraph("stored", static_cast<const egp_SpatialGraph&>(
                                        refGraphA.object(egp_SpatialGraph::staticClassId())));
  }
  creatorToolPrintGraph("reference", referenceA);
}

int creatorToolRun(const char* creatorFileA, const char* imageFileA, const char* graphFileA,
                   const char* workFileA) {
  const ebs_ObjectPtr objectL = vfsToolLoad(creatorFileA, ebs_Object::staticClassId());
  // This cast gives null for an object that is no creator itself, such as a converter. The next
  // step may replace that null with the creator inside the converter, and only then is null an
  // error. creatorL is a plain pointer, so objectL must stay alive while it is used.
  const vfr_FeatureVectorCreator* creatorL = dynamic_cast<const vfr_FeatureVectorCreator*>(objectL.get());
  if (const auto* converterL = dynamic_cast<const vfr_AdvancedConverter*>(objectL.get())) {
    if (!converterL->featureVectorCreatorE.empty()) {
      creatorL = &static_cast<const vfr_FeatureVectorCreator&>(
          converterL->featureVectorCreatorE.object(vfr_FeatureVectorCreator::staticClassId()));
    }
  }
  if (creatorL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', neither a feature-vector creator "
                    "nor an advanced converter with one",
                    creatorFileA, objectL->classId().nameE);
  }
  const eim_ByteImage imageL = tarselLoadImage(imageFileA);
  const ebs_ObjectPtr graphL = vfsToolLoad(graphFileA, egp_SpatialGraph::staticClassId());
  ets_FloatVec vecL;
  // process() has to run before the printing below, which reads the work image and work reference
  // graph from the same creator object.
  const float confidenceL = creatorL->process(imageL, static_cast<const egp_SpatialGraph&>(*graphL), vecL);
  std::printf("class %s\n", creatorL->classId().nameE);
  std::printf("confidence %.9g\n", static_cast<double>(confidenceL));
  creatorToolPrintFloats("vector", vecL);
  // The three classes are tried one by one because each has its own refGraphE, workImage() and
  // workReference(). Any other creator ends its output with the vector line, and no work file is
  // written.
  if (const auto* directL = dynamic_cast<const vfr_DirectFeatureVectorCreator*>(creatorL)) {
    creatorToolPrintWork(directL->refGraphE, directL->workImage(), directL->workReference(), workFileA);
  } else if (const auto* phaseL = dynamic_cast<const vfr_GradPhaseFeatureVectorCreator*>(creatorL)) {
    creatorToolPrintWork(phaseL->refGraphE, phaseL->workImage(), phaseL->workReference(), workFileA);
  } else if (const auto* highResL = dynamic_cast<const vfr_HighResFeatureVectorCreator*>(creatorL)) {
    creatorToolPrintWork(highResL->refGraphE, highResL->workImage(), highResL->workReference(), workFileA);
    creatorToolPrintFloats("profile", highResL->profile());
  }
  return 0;
}

// Consecutive points of one frequency share a cue image.
struct CreatorToolPoint {
  double k;
  float x;
  float y;
};

int creatorToolJets(const char* imageFileA, const char* pointsFileA, int32 directionsA, double sigmaA,
                    double precisionA) {
  const eim_ByteImage imageL = tarselLoadImage(imageFileA);
  std::FILE* fileL = std::fopen(pointsFileA, "r");
  if (fileL == nullptr) throw ert_Error("tarseltool: cannot read '%s'", pointsFileA);
  std::vector<CreatorToolPoint> pointsL;
  // pointL is filled again by each fscanf call and copied into the list only after all three
  // fields were read, so a partly read point is never stored.
  CreatorToolPoint pointL{};
  int fieldsL = 0;
  while ((fieldsL = std::fscanf(fileL, "%lf %f %f", &pointL.k, &pointL.x, &pointL.y)) == 3) {
    pointsL.push_back(pointL);
  }
  // The loop ends on any result other than 3, so the reason must be sorted out here. A clean end
  // gives EOF with feof set. A last line "0.5 10" gives 2 and a word gives 0, and both count as
  // errors. The file is closed before the throw so that the handle is not left open.
  const bool endL = fieldsL == EOF && std::feof(fileL) != 0;
  std::fclose(fileL);
  if (!endL) throw ert_Error("tarseltool: '%s' holds a line other than \"K X Y\"", pointsFileA);
  egc_APhSpcCueImg cueImageL;
  egc_APhHomCueArr jetsL;
  // Each pass takes the run of neighbours whose k equals that of the first point. The list is not
  // sorted, so k values 0.5 0.5 0.25 0.5 make three passes, and the output keeps the file's order.
  for (size_t first = 0; first < pointsL.size();) {
    size_t endPointL = first;
    ege_Cluster2D clusterL;
    while (endPointL < pointsL.size() && pointsL[endPointL].k == pointsL[first].k) {
      clusterL.append(ets_Float2DVec(pointsL[endPointL].x, pointsL[endPointL].y));
      ++endPointL;
    }
    egc_GaborParam levelL;
    levelL.init(1, directionsA, pointsL[first].k, 1.0, sigmaA, precisionA);
    // The cue image depends on the frequency in levelL, so it is set up again for each run, while
    // the points of one run share it.
    cueImageL.init(imageL, levelL);
    cueImageL.extractCues(clusterL, jetsL);
    for (size_t p = first; p < endPointL; ++p) {
      std::printf("jet %.17g %.9g %.9g", pointsL[p].k, static_cast<double>(pointsL[p].x),
                  static_cast<double>(pointsL[p].y));
      // The jets of a run lie one after another, stride() phases each, in the order in which the
      // points were appended to clusterL. With first = 3, p = 5 and a stride of 8, the jet starts
      // at offset 16.
      const ebs_AbsPhase* jetL = jetsL.cueDataE.dataE + static_cast<int64>(p - first) * jetsL.stride();
      for (int32 u = 0; u < jetsL.stride(); ++u) std::printf(" %d", static_cast<int>(jetL[u].phaseE));
      std::printf("\n");
    }
    first = endPointL;
  }
  return 0;
}

}  // namespace

int tarselRunCreator(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "run") == 0) {
    return creatorToolRun(argv[2], argv[3], argv[4], argv[5]);
  }
  if (argc == 7 && std::strcmp(argv[1], "jets") == 0) {
    const int32 directionsL = tarselImageInt(argv[4]);
    // The range is tested before either input file is opened, so a count outside 1 to 64 gives 2
    // and no output.
    if (directionsL < 1 || directionsL > 64) return 2;
    return creatorToolJets(argv[2], argv[3], directionsL, tarselImageNumber(argv[5]),
                           tarselImageNumber(argv[6]));
  }
  return 2;
}
