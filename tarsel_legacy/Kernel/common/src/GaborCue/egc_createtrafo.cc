/*
 * Maps a cue class and a precision number to a transform that is ready to use. The cue class is
 * tested first and the number is then read separately for each family, so the same number can
 * select different transforms. A shared template creates the object and gives it the bank.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspctrf.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// A new transform of class |Trafo| holding a copy of the bank.
template <class Trafo>
Trafo& createTrafoOf(ebs_ObjectPtr& ptrA, const egc_GaborParam& gaborParamA) {
  ptrA.create(Trafo::staticClassId());
  // The reference cast throws std::bad_cast if the created object is not of the expected class.
  Trafo& trafoL = dynamic_cast<Trafo&>(*ptrA);
  trafoL.gaborParam(gaborParamA);
  return trafoL;
}

}  // namespace

ebs_ObjectPtr egc_createTrafo(const ebs_ClassId& cueCidA, const egc_GaborParam& gaborParamA,
                              int32 precisionA) {
  ebs_ObjectPtr ptrL;
  if (cueCidA.isDerivedFrom(egc_AbsCue::staticClassId())) {
    switch (precisionA) {
      case 0:
        // Cases 0 and 2 create the same class and differ only in this flag.
        createTrafoOf<egc_AbsPyrTrf>(ptrL, gaborParamA).subPixelPrecision(false);
        break;
      case 1:
        createTrafoOf<egc_AbsHomTrf>(ptrL, gaborParamA);
        break;
      case 2:
        createTrafoOf<egc_AbsPyrTrf>(ptrL, gaborParamA).subPixelPrecision(true);
        break;
      default:
        // Numbers such as -1 or 7 end here too. The images of this transform yield magnitude/phase
        // jets, which extractCues can reduce to magnitudes in an egc_AbsHomCueArr.
        createTrafoOf<egc_APhSpcTrf>(ptrL, gaborParamA);
        break;
    }
    return ptrL;
  }
  if (cueCidA.isDerivedFrom(egc_APhCue::staticClassId())) {
    switch (precisionA) {
      case 0:
        createTrafoOf<egc_APhPyrTrf>(ptrL, gaborParamA);
        break;
      case 1:
        createTrafoOf<egc_APhHomTrf>(ptrL, gaborParamA);
        break;
      // Precision 2 has no case of its own here, so it gives the spatial transform, not a pyramid
      // one as for magnitude jets.
      default:
        createTrafoOf<egc_APhSpcTrf>(ptrL, gaborParamA);
        break;
    }
    return ptrL;
  }
  throw ert_Error(
      "ebs_ObjectPtr egc_createTrafo( const ebs_ClassId& cueCidA, const egc_GaborParam& "
      "gaborParamA, int32 precisionA ): cannot create trfo object for cue '%s' ",
      cueCidA.nameE);
}
