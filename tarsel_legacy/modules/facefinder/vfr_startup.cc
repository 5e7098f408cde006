/*
 * Makes objects of this module from numeric class ids and brings the module up together with the
 * libraries it builds on. vfr_create is a plain switch from id to default-constructed object and
 * hands unknown ids to ebs_refuseCreate. vfr_init runs the init functions of seven other libraries
 * first and registers this module last.
 */
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_advancedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_advancedsowgrowrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_converter.h"
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreatorarr.h"
#include "tarsel_legacy/modules/facefinder/vfr_gaborfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_gradphasefeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_highresfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_livecheckmodule.h"
#include "tarsel_legacy/modules/facefinder/vfr_qualityfilter.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_groupcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_grouprelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_scalarmaprelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sdkrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowstampclusterer.h"
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_toolkitgraphcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbflandmarker.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdelandmarker.h"
#include "tarsel_legacy/modules/featurespace/vfs_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"

// The caller gets a bare pointer to a new object with default settings, which it has to fill, for
// example by reading it from a stream. A new creatable class needs its own case here, with the
// same id as the record its staticClassId returns: 0x401031 goes with entry 0x31 of
// vfr_classIdArr, 0x401038 with entry 0x38. The order of the cases has no effect.
ebs_Object* vfr_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x401001:
      // As in the other cases, std::nothrow turns a failed allocation into a null result instead
      // of std::bad_alloc, so callers have to check for null. An exception thrown by a constructor
      // would still get through.
      return new (std::nothrow) vfr_VdeFaceFinder;
    case 0x40100B:
      return new (std::nothrow) vfr_ToolkitGraphCreator;
    case 0x40100C:
      return new (std::nothrow) vfr_VbfLandmarker;
    case 0x40100D:
      return new (std::nothrow) vfr_VdeLandmarker;
    case 0x40100F:
      return new (std::nothrow) vfr_FaceFinder;
    case 0x40102E:
      return new (std::nothrow) vfr_VbfFaceFinder;
    case 0x401033:
      return new (std::nothrow) vfr_MultiPoseFaceDetector;
    case 0x401006:
      return new (std::nothrow) vfr_SivCue;
    case 0x401015:
      return new (std::nothrow) vfr_Converter;
    case 0x401016:
      return new (std::nothrow) vfr_LiveCheckModule;
    case 0x401017:
      return new (std::nothrow) vfr_GroupCue;
    case 0x401018:
      return new (std::nothrow) vfr_GroupRelator;
    case 0x40101D:
      return new (std::nothrow) vfr_FusedConverter;
    case 0x40101E:
      return new (std::nothrow) vfr_FusedCue;
    case 0x40101F:
      return new (std::nothrow) vfr_FusedRelator;
    case 0x401020:
      return new (std::nothrow) vfr_QualityFilter;
    case 0x401022:
      return new (std::nothrow) vfr_GaborFeatureVectorCreator;
    case 0x401023:
      return new (std::nothrow) vfr_DirectFeatureVectorCreator;
    case 0x401024:
      return new (std::nothrow) vfr_FeatureVectorCreatorArr;
    case 0x401025:
      return new (std::nothrow) vfr_HighResFeatureVectorCreator;
    case 0x401026:
      return new (std::nothrow) vfr_AdvancedConverter;
    case 0x40102A:
      return new (std::nothrow) vfr_ScalarMapRelator;
    // Can still be made by id, although its read always throws the retirement message; its
    // clustering methods work on an object made here.
    case 0x401031:
      return new (std::nothrow) vfr_SowGrowClusterRelator;
    case 0x401032:
      return new (std::nothrow) vfr_AdvancedSowGrowRelator;
    case 0x401034:
      return new (std::nothrow) vfr_SowGrowClusterer;
    case 0x401035:
      return new (std::nothrow) vfr_StdClusterRelator;
    case 0x401036:
      return new (std::nothrow) vfr_SdkRelator;
    case 0x401037:
      return new (std::nothrow) vfr_GradPhaseFeatureVectorCreator;
    // Needs an id apart from 0x401034: an object made under that one would be a plain
    // vfr_SowGrowClusterer, whose usesStamps returns false.
    case 0x401038:
      return new (std::nothrow) vfr_SowGrowStampClusterer;
    default:
      break;
  }
  // Reached for each id without a case. No return follows, so this call must not come back.
  ebs_refuseCreate("vfr", false, vfr_classIdArr, vfr_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vfr, vbs_registerLib)

void vfr_init() {
  // Stands ahead of the init calls so that a repeated vfr_init can stop before it reaches them.
  EBS_RUN_ONCE();
  vbs_init();
  vfs_init();
  vde_init();
  epi_init();
  erf_init();
  vbf_init();
  vpf_init();
  // Comes last, so that the other libraries have finished their own init by the time this module's
  // classes are registered.
  vfr_register();
}
