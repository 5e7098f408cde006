/*
 * Passes comparisons, class queries and image stamps on to one referenced relator, and hands out a
 * clusterer and a cluster relator that it does not use itself. Most calls go through the private
 * relator(), which turns an unset reference into an error naming the public method that was
 * called. The members are public and can be changed at any time, so they are looked up again on
 * each call instead of being cached. Loading fills a temporary object, checks its references and
 * then assigns it.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sdkrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vfr_relatormembers.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfr_SdkRelator::staticClassId() { return vfr_classIdArr[0x36]; }

ebs_Object& vfr_SdkRelator::operator=(const ebs_Object& objectA) {
  // The result of ebs_assignable selects the overload for this class, which does the copying; the
  // text passed along names this method for the error.
  operator=(ebs_assignable<vfr_SdkRelator>(
      objectA, "ebs_Object& vfr_SdkRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfr_SdkRelator::operator=(const evc_Relator& relatorA) {
  // The cast to ebs_Object leads to the class-checking overload; calling with relatorA as it is
  // would recurse into this method.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfr_SdkRelator& vfr_SdkRelator::operator=(const vfr_SdkRelator& relatorA) {
  if (&relatorA == this) return *this;
  // A reference added to the class must be copied here too, since the copy constructor, the other
  // assignments and read all rely on this overload.
  relatorRefE = relatorA.relatorRefE;
  clustererRefE = relatorA.clustererRefE;
  clusterRelatorRefE = relatorA.clusterRelatorRefE;
  return *this;
}

esm_OutStream& vfr_SdkRelator::write(esm_OutStream& outA) const {
  // The version number here and the one given to evc_readHeader in read have to be changed
  // together.
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "relator ref =         ", relatorRefE);
  evc_writeField(outA, "clusterer ref =       ", clustererRefE);
  evc_writeField(outA, "cluster relator ref = ", clusterRelatorRefE);
  return outA;
}

esm_InStream& vfr_SdkRelator::read(esm_InStream& inA) {
  constexpr const char* signatureL = "esm_InStream& vfr_SdkRelator::read( esm_InStream& inA )";
  // Reading into a local object means that a failure halfway cannot leave this relator with a mix
  // of old and new references.
  vfr_SdkRelator readL;
  evc_readHeader(inA, readL, 100);
  // The labels equal those of write up to the equals sign and come in the same order; the padding
  // that write adds after it is not part of the label here.
  evc_readField(inA, "relator ref =", readL.relatorRefE);
  evc_readField(inA, "clusterer ref =", readL.clustererRefE);
  evc_readField(inA, "cluster relator ref =", readL.clusterRelatorRefE);
  // The references are otherwise taken as a relator, a clusterer and a
  // cluster relator unchecked; a stored object of another class is refused.
  vfs_checkRef(readL.relatorRefE, evc_Relator::staticClassId(), false, signatureL, "relator ref");
  vfs_checkRef(readL.clustererRefE, evc_Clusterer::staticClassId(), false, signatureL,
               "clusterer ref");
  vfs_checkRef(readL.clusterRelatorRefE, evc_ClusterRelator::staticClassId(), false, signatureL,
               "cluster relator ref");
  // Reached when the three class checks have passed, so this is the first point at which the
  // object itself changes.
  operator=(readL);
  return inA;
}

// Gives a usable reference or throws, so the forwarding methods need no null test of their own.
// The result refers to the object held by relatorRefE and should not be kept beyond a change of
// that member.
const evc_Relator& vfr_SdkRelator::relator(const char* signatureA) const {
  return vfr_relatorOf(relatorRefE, signatureA, "relator ref");
}

// Unlike relator(), this does not throw: an unset reference or an object of another class gives
// null, which the caller has to test for.
const evc_Clusterer* vfr_SdkRelator::clusterer() const {
  return dynamic_cast<const evc_Clusterer*>(clustererRefE.ptrE.get());
}

const evc_ClusterRelator* vfr_SdkRelator::clusterRelator() const {
  return dynamic_cast<const evc_ClusterRelator*>(clusterRelatorRefE.ptrE.get());
}

bool vfr_SdkRelator::isCue1Class(const ebs_ClassId& cidA) const {
  return relator("bool vfr_SdkRelator::isCue1Class( const ebs_ClassId& cidA ) const")
      .isCue1Class(cidA);
}

bool vfr_SdkRelator::isCue2Class(const ebs_ClassId& cidA) const {
  return relator("bool vfr_SdkRelator::isCue2Class( const ebs_ClassId& cidA ) const")
      .isCue2Class(cidA);
}

bool vfr_SdkRelator::hasImageStamp() const {
  // Casts directly instead of calling relator(), which would throw, so that a relator without a
  // reference can still be asked. A false answer covers both an unset reference and a relator that
  // has no stamp.
  const evc_Relator* relatorL = dynamic_cast<const evc_Relator*>(relatorRefE.ptrE.get());
  return relatorL != nullptr && relatorL->hasImageStamp();
}

// The arrays and their sizes are passed on as they are; what they may hold is decided by the
// referenced relator.
float vfr_SdkRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                          int32 arr2SizeA) const {
  return relator(
             "float vfr_SdkRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* "
             "arr2A, int32 arr2SizeA ) const")
      .sim(arr1A, arr1SizeA, arr2A, arr2SizeA);
}

float vfr_SdkRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  return relator("float vfr_SdkRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const")
      .sim(cue1A, cue2A);
}

// Both the returned value and the contents of vecA come from the referenced relator; when none is
// set, the error is thrown before vecA is touched.
float vfr_SdkRelator::disp(const evc_Cue& cue1A, const evc_Cue& cue2A,
                           ets_Float2DVec& vecA) const {
  return relator(
             "float vfr_SdkRelator::disp( const evc_Cue& cue1A, const evc_Cue& cue2A, "
             "ets_Float2DVec& vecA ) const")
      .disp(cue1A, cue2A, vecA);
}

void vfr_SdkRelator::vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const {
  relator(
      "void vfr_SdkRelator::vec( const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA "
      ") const")
      .vec(cue1A, cue2A, vecA);
}

// Throws without a referenced relator, whereas hasImageStamp answers false, so asking that first
// avoids the error.
uint32 vfr_SdkRelator::imageStamp(const uint32* arr1A, int32 arr1SizeA) const {
  return relator("uint32 vfr_SdkRelator::imageStamp( const uint32* arr1A, int32 arr1SizeA ) const")
      .imageStamp(arr1A, arr1SizeA);
}

uint32 vfr_SdkRelator::imageStamp(const evc_Cue& cueA) const {
  return relator("uint32 vfr_SdkRelator::imageStamp( const evc_Cue& cueA ) const")
      .imageStamp(cueA);
}
