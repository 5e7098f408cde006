#include "tarsel_legacy/modules/classifier/vcl_getimagegraph.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

void vcl_getImageGraph(epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, ebs_ObjectPtr& graphPtrA,
                       bool colorImagePreferredA) {
  const char* signatureL =
      "void vcl_getImageGraph( epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, ebs_ObjectPtr& "
      "graphPtrA, bool colorImagePreferredA )";
  ebs_ObjectSet& itemsL = dcrA.items();
  if (dcrA.isId(epi_MAIN_BYTE_IMAGE) && dcrA.isId(epi_MAIN_SPATIAL_GRAPH)) {
    // The items are otherwise shared unchecked and then used as an image and
    // a spatial graph; items of another class are refused by the carrier's
    // typed getters rather than handed on as what they are not.
    dcrA.image(epi_MAIN_BYTE_IMAGE);
    dcrA.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    const ebs_ObjectPtr yL = itemsL.ptr(epi_MAIN_BYTE_IMAGE);
    if (colorImagePreferredA && dcrA.isId(epi_MAIN_UV_IMAGE)) {
      eim_SegmLCByteImage* colorL = new eim_SegmLCByteImage;
      imagePtrA.adoptNew(colorL);
      colorL->imagePtr(yL, itemsL.ptr(epi_MAIN_UV_IMAGE));
    } else {
      imagePtrA = yL;
    }
    graphPtrA = itemsL.ptr(epi_MAIN_SPATIAL_GRAPH);
    return;
  }
  if (dcrA.isId(epi_PRE_CUE)) {
    const ebs_Object& itemL = dcrA.get(epi_PRE_CUE);
    // The item is otherwise taken as a pre-cue unchecked; another class is
    // refused rather than read as one.
    if (!itemL.isA(evc_PreCue::staticClassId())) {
      throw ert_Error("%s:\ninvalid pre-template (%s)", signatureL, itemL.classId().nameE);
    }
    const evc_PreCue& preCueL = static_cast<const evc_PreCue&>(itemL);
    if (colorImagePreferredA && preCueL.hasUVByteImage()) {
      eim_SegmLCByteImage* colorL = new eim_SegmLCByteImage;
      imagePtrA.adoptNew(colorL);
      preCueL.getSegmLCByteImage(*colorL);
    } else {
      eim_ByteImage* byteL = new eim_ByteImage;
      imagePtrA.adoptNew(byteL);
      preCueL.getByteImage(*byteL);
    }
    egp_SpatialGraph* graphL = new egp_SpatialGraph;
    graphPtrA.adoptNew(graphL);
    preCueL.getGraph(*graphL);
    return;
  }
  throw ert_Error(
      "%s:\nData carrier does not contain the required input data for this module.\nExpected is "
      "either an Image+Graph from preceding Landmarker Module or a Pretemplate.\n",
      signatureL);
}
