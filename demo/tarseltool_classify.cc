/*
 * Runs a stored module on an image and a stored graph, then prints whatever classification results
 * it left. Both stored objects are loaded the same way and their types checked before use. Image
 * and graph travel to the module in one carrier, and a second carrier brings the results back.
 * Each result is optional, so a missing one just drops its output line.
 */
#include "demo/tarseltool_classify.h"

#include <cstdio>

#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// An empty result is turned into an error here, which is why the callers can use the object and
// its class name without a null test.
ebs_ObjectPtr classifyLoad(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL) throw ert_Error("tarseltool: '%s' holds no object", fileA);
  return ptrL;
}

}  // namespace

int tarselRunClassify(int argc, char** argv) {
  if (argc != 4) return 2;
  const ebs_ObjectPtr moduleL = classifyLoad(argv[1]);
  const auto* moduleObjL = dynamic_cast<const epi_Module*>(moduleL.get());
  if (moduleObjL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a module", argv[1],
                    moduleL->classId().nameE);
  }
  const ebs_ObjectPtr graphL = classifyLoad(argv[3]);
  // The cast is just a type check; the carrier is given the object through its base type below.
  if (dynamic_cast<const egp_SpatialGraph*>(graphL.get()) == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a spatial graph", argv[3],
                    graphL->classId().nameE);
  }
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, tarselLoadImage(argv[2]));
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, *graphL);
  dcrL.approved(true);
  const epi_CommonDCR outL = moduleObjL->in(dcrL).out();
  // The two-class modules write class values only.
  try {
    // An ert_Error here means there is no confidence to print. It is swallowed so that the class
    // results still come out.
    const float confidenceL = outL.confidence();
    std::printf("confidence %.9g\n", static_cast<double>(confidenceL));
  } catch (const ert_Error&) {
  }
  if (outL.isId(epi_CLASS_INFO)) {
    const auto* infoL = dynamic_cast<const ebs_ObjectSet*>(&outL.get(epi_CLASS_INFO));
    // If the entry is not an object set, infoL is null and the loop does not run. Members that are
    // not floats are skipped, and the printed key is the member's id, not its index.
    for (int32 i = 0; infoL != nullptr && i < infoL->size(); ++i) {
      const auto* valueL = dynamic_cast<const ebs_FloatObj*>(infoL->at(i).ptrE.get());
      if (valueL == nullptr) continue;
      std::printf("epi_CLASS_INFO %i %.9g\n", infoL->idAt(i), static_cast<double>(valueL->valueE));
    }
  }
  if (outL.isId(epi_CLASS_VALUE)) {
    const auto* valueL = dynamic_cast<const ebs_FloatObj*>(&outL.get(epi_CLASS_VALUE));
    if (valueL != nullptr) std::printf("epi_CLASS_VALUE %.9g\n", static_cast<double>(valueL->valueE));
  }
  if (outL.isId(epi_CLASS_TYPE)) {
    const auto* typeL = dynamic_cast<const ebs_IntObj*>(&outL.get(epi_CLASS_TYPE));
    if (typeL != nullptr) std::printf("epi_CLASS_TYPE %i\n", typeL->valueE);
  }
  return 0;
}
