/*
 * Creates objects of the vlf classes from their numeric class ids and declares the registration
 * step of the library. The factory is a plain switch from id to default constructor, so each class
 * listed needs one that takes no arguments. The ids must agree with the class records: 0x425017
 * makes a vlf_SingleLocalDetector, whose own record sits in slot 0x17 of vlf_classIdArr.
 */
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vlf_anglemap.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"
#include "tarsel_legacy/modules/detector/vlf_specs.h"
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_binsymclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_branch.h"
#include "tarsel_legacy/modules/facefinder/vlf_channelarr.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_mclregsclmap.h"
#include "tarsel_legacy/modules/facefinder/vlf_multiclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"
#include "tarsel_legacy/modules/facefinder/vlf_singlelocaldetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_tree.h"

// Returns a new object with default values, which the caller then holds alone, or null when memory
// runs out, because the nothrow form of new does not throw. A default vlf_SingleLocalDetector, for
// example, has an empty scale range and scans nothing until its fields are set.
ebs_Object* vlf_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x425002:
      return new (std::nothrow) vlf_Patch;
    case 0x425003:
      return new (std::nothrow) vlf_Opinion;
    case 0x425004:
      return new (std::nothrow) vlf_Sequence;
    case 0x425005:
      return new (std::nothrow) vlf_PatchSize;
    case 0x425007:
      return new (std::nothrow) vlf_CompactRectFeature;
    case 0x425009:
      return new (std::nothrow) vlf_CompactQuadFeature;
    case 0x42500B:
      return new (std::nothrow) vlf_CompactWaveFeature;
    case 0x42500C:
      return new (std::nothrow) vlf_Specs;
    case 0x42500D:
      return new (std::nothrow) vlf_ChannelDetector;
    case 0x42500E:
      return new (std::nothrow) vlf_AngleMap;
    case 0x42500F:
      return new (std::nothrow) vlf_LocalDetector;
    case 0x425010:
      return new (std::nothrow) vlf_ChannelArr;
    case 0x425011:
      return new (std::nothrow) vlf_AdvancedDetector;
    case 0x425012:
      return new (std::nothrow) vlf_BinClassifier;
    case 0x425013:
      return new (std::nothrow) vlf_BinSymClassifier;
    case 0x425014:
      return new (std::nothrow) vlf_MclRegSclMap;
    case 0x425015:
      return new (std::nothrow) vlf_PatchImageTrafo;
    case 0x425016:
      return new (std::nothrow) vlf_MultiClassifier;
    case 0x425017:
      return new (std::nothrow) vlf_SingleLocalDetector;
    case 0x425018:
      return new (std::nothrow) vlf_Branch;
    case 0x425019:
      return new (std::nothrow) vlf_Tree;
    // Ids without a case, such as 0x425006, 0x425008 and 0x42500A, end here just like ids outside
    // the range.
    default:
      break;
  }
  // No return follows in a function that must yield a pointer, so this call has to leave by other
  // means than returning.
  ebs_refuseCreate("vlf", false, vlf_classIdArr, vlf_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vlf, vbs_registerLib)
