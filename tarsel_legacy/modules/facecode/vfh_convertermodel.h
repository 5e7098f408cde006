// The steps that the face-code converters share: the optional landmarker
// run first, the rejection of carriers by confidence or eye distance, the
// reference graph scaled to the coded eye distance, and the result stored
// as an id cue under the carrier's main visual cue; with the checked access
// to the objects a converter holds by reference.
#ifndef TARSEL_FACECODE_VFH_CONVERTERMODEL_H_
#define TARSEL_FACECODE_VFH_CONVERTERMODEL_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

// "%s:\n<field> missing or of class '%s'" with |signatureA|, the field name
// and the held object's class ("NULL" for an empty reference).
[[noreturn]] void vfh_throwFieldError(const char* signatureA, const char* fieldA, const ebs_ObjectRef& refA);

// The object that |refA| holds, as a |Type|; an empty reference or one of
// another class throws the field error. Such references are otherwise taken
// as the class they need, unchecked: an object of another class (or none)
// would be used as one it is not.
template <class Type>
const Type& vfh_requiredRef(const ebs_ObjectRef& refA, const char* fieldA, const char* signatureA) {
  const Type* objectL = nullptr;
  if (!refA.empty() && refA.ptrE->classId().isDerivedFrom(Type::staticClassId())) {
    objectL = dynamic_cast<const Type*>(refA.ptrE.get());
  }
  if (objectL == nullptr) vfh_throwFieldError(signatureA, fieldA, refA);
  return *objectL;
}

// As vfh_requiredRef, but null for an empty reference.
template <class Type>
const Type* vfh_optionalRef(const ebs_ObjectRef& refA, const char* fieldA, const char* signatureA) {
  if (refA.empty()) return nullptr;
  return &vfh_requiredRef<Type>(refA, fieldA, signatureA);
}

// The distance of the nodes with ids 0 and 1 (the eyes) in (x, y); -1 when
// either is missing.
float vfh_eyeDistance(const egp_SpatialGraph& graphA);

// When |lmRefA| holds a module (a landmarker; another class throws the
// field error of "lm ref"), the module's carrier goes through it: its in,
// then the module's carrier becomes its out.
void vfh_runLandmarker(const epi_Module& moduleA, const ebs_ObjectRef& lmRefA, const char* signatureA);

// True when the carrier is rejected: a minimum confidence other than -1 is
// set and the carrier's confidence is below it, or a minimum eye distance
// other than -1 is set and the eye distance of the carrier's main graph is
// below it. A rejected carrier loses its main visual cue item. With both
// minima -1 nothing of the carrier is read.
bool vfh_rejectCarrier(const epi_Module& moduleA, float minConfidenceA, float minEyeDistanceA);

// |workA| = a copy of the reference graph that |refGraphA| holds (the field
// error of "ref graph" for none), scaled about its centre so that its eyes
// lie |eyeDistanceA| apart; "%s:\nreference graph has no eye nodes" when it
// lacks one of them.
void vfh_scaledReference(const ebs_ObjectRef& refGraphA, float eyeDistanceA, egp_SpatialGraph& workA,
                         const char* signatureA);

// Stores an evc_IdCue under the carrier's main visual cue whose id is the
// carrier's image id (or |imageIdA|) and which holds a clone of |cueA|.
void vfh_storeCue(const epi_Module& moduleA, const evc_Cue& cueA);
void vfh_storeCue(const epi_Module& moduleA, const evc_Cue& cueA, int32 imageIdA);

#endif  // TARSEL_FACECODE_VFH_CONVERTERMODEL_H_
