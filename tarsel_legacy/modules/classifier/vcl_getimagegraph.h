// The image and the landmark graph that a classifier module works on, from
// its data carrier: a preceding landmarker's image and graph, or else a
// pre-template that holds both.
#ifndef TARSEL_CLASSIFIER_VCL_GETIMAGEGRAPH_H_
#define TARSEL_CLASSIFIER_VCL_GETIMAGEGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"

// With "epi_MAIN_BYTE_IMAGE" and "epi_MAIN_SPATIAL_GRAPH" in the carrier,
// |graphPtrA| shares the graph and |imagePtrA| the byte image, or, with
// |colorImagePreferredA| and an "epi_MAIN_UV_IMAGE", a new segmented
// colour image of both planes. Otherwise an "epi_PRE_CUE" fills new
// objects (colour only when the pre-cue has one). Neither throws.
void vcl_getImageGraph(epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, ebs_ObjectPtr& graphPtrA,
                       bool colorImagePreferredA);

#endif  // TARSEL_CLASSIFIER_VCL_GETIMAGEGRAPH_H_
