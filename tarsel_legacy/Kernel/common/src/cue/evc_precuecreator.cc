/*
 * Makes pre-cues by class id: the concrete creator names a class and fills the object, while the
 * base checks the class, creates the object and hands it over. newPreCue() and the three-argument
 * createPreCue() end in the same four-argument fill.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_precuecreator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_PreCueCreator::staticClassId() { return evc_classIdArr[0x1A]; }

ebs_Object& evc_PreCueCreator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_PreCueCreator>(
      objectA, "ebs_Object& evc_PreCueCreator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// Looks only at the class of the argument, as a creator has no state here to compare.
bool evc_PreCueCreator::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

evc_PreCueCreator& evc_PreCueCreator::operator=(const evc_PreCueCreator&) { return *this; }

ebs_ObjectPtr evc_PreCueCreator::createPreCue(const eim_Image& imageA,
                                              const egp_SpatialGraph& graphA, int32 idA) const {
  const ebs_ClassId& classL = preCueClassId();
  // Checked before creation, so an unsuitable class is never instantiated.
  if (!classL.isDerivedFrom(evc_PreCue::staticClassId())) {
    throw ert_Error(
        "ebs_ObjectPtr evc_PreCueCreator::createPreCue( const eim_Image& imageA, const "
        "egp_SpatialGraph& graphA, int32 idA ) const: '%s' is no pre cue",
        classL.nameE != nullptr ? classL.nameE : "");
  }
  ebs_ObjectPtr ptrL;
  ptrL.create(classL);
  // The check above trusts the class record; this one tests the object really made and gives the
  // typed reference needed for filling.
  auto* preCueL = dynamic_cast<evc_PreCue*>(ptrL.get());
  if (preCueL == nullptr) {
    throw ert_Error(
        "ebs_ObjectPtr evc_PreCueCreator::createPreCue( const eim_Image& imageA, const "
        "egp_SpatialGraph& graphA, int32 idA ) const: no pre cue of class '%s' was made",
        classL.nameE);
  }
  createPreCue(imageA, graphA, idA, *preCueL);
  return ptrL;
}

ebs_ObjectPtr evc_PreCueCreator::newPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                           int32 idA) const {
  // Goes through the virtual call, so overriding createPreCue() changes this operation too.
  return createPreCue(imageA, graphA, idA);
}
