/*
 * Runs one rating per inProcess() call: the references are checked, the region is warped out of
 * the carrier's image, summed into an integral image and handed to the feature. The work graph,
 * region and integral image are refilled on each run, so they take no part in assignment or in the
 * stored form. Reading and copying both end in operator=, which is where the list of fields that
 * make up a classifier is kept.
 */
#include "tarsel_legacy/modules/facecode/vfh_regionclassifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

namespace {

constexpr const char* regionSignature = "void vfh_RegionClassifier::inProcess() const";

// The width 13 is one more than the longest label: "ref region =" has 12 characters and gets one
// blank, "ref graph =" gets two and "feature =" four.
void regionWrite(esm_OutStream& outA, const char* labelA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, 13).c_str(), valueA);
}

// The region as a private BMP file, replacing an earlier one; a failure is
// reported and the run goes on.
void regionSaveWorkImage(const eim_ByteImage& regionA) {
  std::string pathL;
  if (!vfh_regionWorkImagePath(pathL)) {
    ebs_printf("%s: no private folder for workImage.bmp\n", regionSignature);
    return;
  }
  ebs_ByteArr bytesL;
  try {
    // The image is encoded in memory before the file system is touched, so a failed encoding
    // leaves an earlier file as it was.
    regionA.writeToByteArr(bytesL, esm_IO_BMP);
  } catch (const ert_Error& errorA) {
    ebs_printf("%s: workImage.bmp not written: %s\n", regionSignature, errorA.text());
    return;
  }
  // The old file goes first, since the data is to land in a newly created file and not in one that
  // keeps the mode it already had.
  platform::RemoveFile(pathL);
  int fdL = -1;
  const int errorL = platform::CreateNewPrivateFile(pathL, &fdL);
  if (errorL != 0) {
    ebs_printf("%s: workImage.bmp not written: %s\n", regionSignature, std::strerror(errorL));
    return;
  }
  int64 doneL = 0;
  // write() may take fewer bytes than offered, so the loop goes on from where it stopped: after
  // 3000 of 5000 bytes the next call offers the last 2000.
  while (doneL < bytesL.sizeE) {
    const ssize_t wroteL = ::write(fdL, bytesL.dataE + doneL, static_cast<size_t>(bytesL.sizeE - doneL));
    if (wroteL <= 0) {
      ebs_printf("%s: workImage.bmp not written: %s\n", regionSignature, std::strerror(errno));
      break;
    }
    doneL += wroteL;
  }
  platform::CloseDescriptor(fdL);
}

}  // namespace

bool vfh_regionWorkImagePath(std::string& pathA) {
  std::string folderL;
  if (!platform::PrivateTemporaryFolder(&folderL)) return false;
  // The name is appended without a separator, so the folder has to end in one. When the folder
  // cannot be had, pathA keeps its old value.
  pathA = folderL + "workImage.bmp";
  return true;
}

// Entry 0x0c belongs to the id 0x41500c, under which vfh_create makes this class; the two have to
// stay in step.
const ebs_ClassId& vfh_RegionClassifier::staticClassId() { return vfh_classIdArr[0x0c]; }

ebs_Object& vfh_RegionClassifier::operator=(const ebs_Object& objectA) {
  // An object of an unrelated class is refused here, before a field has changed.
  const vfh_RegionClassifier& sourceL = ebs_assignable<vfh_RegionClassifier>(
      objectA, "ebs_Object& vfh_RegionClassifier::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  refGraphE = sourceL.refGraphE;
  refRegionE = sourceL.refRegionE;
  featureE = sourceL.featureE;
  return *this;
}

void vfh_RegionClassifier::inProcess() const {
  // Both references are checked before the carrier is read. The graph comes first, so its message
  // is the one seen when both are missing.
  const egp_SpatialGraph& refL = vfh_requiredRef<egp_SpatialGraph>(refGraphE, "ref graph", regionSignature);
  const erf_Feature& featureL = vfh_requiredRef<erf_Feature>(featureE, "feature", regionSignature);
  // The difference is taken in 64 bits: from -2147483648 to 2147483647 it is 4294967295, which 32
  // bits would turn into -1.
  const int64 widthL = static_cast<int64>(refRegionE.x2()) - refRegionE.x1();
  const int64 heightL = static_cast<int64>(refRegionE.y2()) - refRegionE.y1();
  // The region's size is otherwise taken as the warp's 32-bit size
  // unchecked; a region wider or higher than that would wrap. The warp
  // refuses a negative size.
  if (widthL > 0x7FFFFFFF || heightL > 0x7FFFFFFF) {
    throw ert_Error("%s:\nregion %lli x %lli is too large", regionSignature, static_cast<long long>(widthL),
                    static_cast<long long>(heightL));
  }
  const eim_Image& imageL = dcrE.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  workGraphE = refL;
  // The shift is made on a copy, as the reference graph serves the next run too. With the region's
  // corner at (20, 25) a landmark at (30, 35) moves to (10, 10), its place within the region.
  workGraphE.translate(ets_Float3DVec(-static_cast<float>(refRegionE.x1()), -static_cast<float>(refRegionE.y1()), 0.0f));
  // The alignment leads from the face's landmarks to the shifted ones, so the region's corner
  // falls on pixel (0, 0) of the warped image and no further cut is needed.
  regionE.warp(imageL, egp_float2DAlt(graphL, workGraphE, ets_RIGID_MIRROR), static_cast<int32>(widthL),
               static_cast<int32>(heightL));
  // Every run would otherwise save the region as "workImage.bmp" in the
  // current directory, replacing the last: a crop of the user's face kept
  // in the clear wherever the process runs. It is saved only when
  // VESK_TARSEL_WORK_IMAGE is 1, as a private file of the diagnostic folder.
  const char* switchL = std::getenv("VESK_TARSEL_WORK_IMAGE");
  if (switchL != nullptr && std::strcmp(switchL, "1") == 0) regionSaveWorkImage(regionE);
  eim_integralImage(regionE, integralE);
  // Activities of -1, 0 and 1 become 0, 0.5 and 1. Nothing is clamped, so an activity outside -1
  // to 1 gives a confidence outside 0 to 1.
  dcrE.confidence((featureL.activity(integralE, 0, 0, 1.0f) + 1.0f) * 0.5f);
}

esm_OutStream& vfh_RegionClassifier::write(esm_OutStream& outA) const {
  // The base part, the version and the three fields have to keep the order in which read() takes
  // them.
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), 100, true);
  regionWrite(outA, "ref graph =", refGraphE);
  regionWrite(outA, "ref region =", refRegionE);
  regionWrite(outA, "feature =", featureE);
  return outA;
}

esm_InStream& vfh_RegionClassifier::read(esm_InStream& inA) {
  // Everything is read into a separate object and assigned at the end, so a stream that fails
  // midway leaves this classifier unchanged.
  vfh_RegionClassifier readL;
  // The qualified call reads the base part only; a plain read() would come back to this function.
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), 100, true);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "ref region =", readL.refRegionE);
  evc_readField(inA, "feature =", readL.featureE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
