/*
 * Holds, copies, stores and restores a cue graph whose cluster, cue collection and integrator sit
 * behind generic object references. Because such a reference can hold an object of another kind,
 * read() checks the kinds before accepting them, and the accessors check again on use. Assignment
 * is the central step: the copy constructor and read() both go through the overload that takes a
 * cue graph. createTrafo() hands its work to the cue collection.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Compared as major * 100 + minor: 102 is written as 1.02. Raise it when a field is added, and
// read the new field only from that version on.
constexpr int32 cueGraphVersion = 102;

// Throws when |refA| holds an object that is not of |classA|.
void cueGraphCheckRef(const ebs_ObjectRef& refA, const ebs_ClassId& classA, const char* fieldA) {
  // Emptiness is tested first because ptrE is followed next. An empty reference passes, and so
  // does an object of a class derived from classA.
  if (refA.empty() || refA.ptrE->isA(classA)) return;
  throw ert_Error(
      "esm_InStream& evc_CueGraph::read( esm_InStream& inA ): the %s holds '%s', "
      "not '%s'",
      fieldA, refA.ptrE->classId().nameE, classA.nameE);
}

}  // namespace

const ebs_ClassId& evc_CueGraph::staticClassId() { return evc_classIdArr[0x06]; }

ebs_Object& evc_CueGraph::operator=(const ebs_Object& objectA) {
  // The checked result is an evc_CueGraph, so this call selects the overload that copies the
  // fields.
  operator=(ebs_assignable<evc_CueGraph>(
      objectA, "ebs_Object& evc_CueGraph::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& evc_CueGraph::operator=(const evc_Cue& cueA) {
  // The cast leads to the class-checked overload; a plain call would select this method again and
  // never end.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

// A new field must be added here too, or copies and graphs read from a stream silently lose it.
// The method is not virtual, so on a derived graph it replaces only the fields of this class.
evc_CueGraph& evc_CueGraph::operator=(const evc_CueGraph& graphA) {
  if (&graphA == this) return *this;
  spatialTagE = graphA.spatialTagE;
  clusterRefE = graphA.clusterRefE;
  cueCollectionRefE = graphA.cueCollectionRefE;
  integratorRefE = graphA.integratorRefE;
  idArrE = graphA.idArrE;
  groupBitFieldArrE = graphA.groupBitFieldArrE;
  connectionArrE = graphA.connectionArrE;
  cueImageWidthE = graphA.cueImageWidthE;
  cueImageHeightE = graphA.cueImageHeightE;
  return *this;
}

bool evc_CueGraph::operator==(const ebs_Object& objectA) const {
  // A null result means the classes differ. Since some fields are left out below, equality does
  // not prove that a copy kept everything.
  const evc_CueGraph* otherL = ebs_sameClass(objectA, *this);
  if (otherL == nullptr) return false;
  return clusterRefE == otherL->clusterRefE && cueCollectionRefE == otherL->cueCollectionRefE &&
         idArrE == otherL->idArrE && groupBitFieldArrE == otherL->groupBitFieldArrE &&
         connectionArrE == otherL->connectionArrE;
}

esm_OutStream& evc_CueGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // Derived graphs keep this part under this class's name.
  ebs_version(outA, staticClassId(), cueGraphVersion, false);
  // The order of these fields is the file format: read() takes them in the same sequence.
  evc_writeField(outA, "spatial tag = ", spatialTagE);
  evc_writeField(outA, "cluster ref = ", clusterRefE);
  evc_writeField(outA, "cue collection ref = ", cueCollectionRefE);
  evc_writeField(outA, "integrator ref = ", integratorRefE);
  evc_writeField(outA, "id arr = ", idArrE);
  evc_writeField(outA, "group bit field arr =  ", groupBitFieldArrE);
  evc_writeField(outA, "connection arr = ", connectionArrE);
  evc_writeField(outA, "cue image width = ", cueImageWidthE);
  evc_writeField(outA, "cue image height = ", cueImageHeightE);
  return outA;
}

esm_InStream& evc_CueGraph::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), cueGraphVersion, false);
  // Fields are collected in a separate graph, so a throw halfway leaves this graph's own fields
  // alone. Fields that an older file lacks keep their defaults: version 100 gives neither tag nor
  // integrator, version 101 gives the tag only, version 102 both. An integrator held before the
  // read is therefore dropped by an older file.
  evc_CueGraph readL;
  if (versionL >= 101) evc_readField(inA, "spatial tag = ", readL.spatialTagE);
  evc_readField(inA, "cluster ref = ", readL.clusterRefE);
  evc_readField(inA, "cue collection ref = ", readL.cueCollectionRefE);
  if (versionL >= 102) evc_readField(inA, "integrator ref = ", readL.integratorRefE);
  evc_readField(inA, "id arr = ", readL.idArrE);
  evc_readField(inA, "group bit field arr = ", readL.groupBitFieldArrE);
  evc_readField(inA, "connection arr = ", readL.connectionArrE);
  evc_readField(inA, "cue image width = ", readL.cueImageWidthE);
  evc_readField(inA, "cue image height = ", readL.cueImageHeightE);
  // The kinds must be checked before the assignment below, which is the point where this graph
  // changes.
  cueGraphCheckRef(readL.clusterRefE, ege_Cluster2D::staticClassId(), "cluster ref");
  cueGraphCheckRef(readL.cueCollectionRefE, evc_CueCollection::staticClassId(),
                   "cue collection ref");
  cueGraphCheckRef(readL.integratorRefE, evc_Integrator::staticClassId(), "integrator ref");
  operator=(readL);
  return inA;
}

void evc_CueGraph::collectivate() {
  // Either reference may be empty, so each is tested before the call is passed on.
  if (clusterRefE.ptrE) clusterRefE.ptrE->collectivate();
  if (cueCollectionRefE.ptrE) cueCollectionRefE.ptrE->collectivate();
}

// Afterwards cluster(), cues() and nodes() throw until new objects are set, while createTrafo()
// returns a null pointer.
void evc_CueGraph::free() {
  clusterRefE.clear();
  cueCollectionRefE.clear();
  idArrE.free();
  groupBitFieldArrE.free();
  connectionArrE.free();
}

const ege_Cluster2D& evc_CueGraph::cluster() const {
  if (clusterRefE.empty()) {
    throw ert_Error("const ege_Cluster2D& evc_CueGraph::cluster() const: the graph has no cluster");
  }
  // The returned object still belongs to the graph's reference; do not keep it beyond a change of
  // clusterRefE.
  return dynamic_cast<const ege_Cluster2D&>(clusterRefE.object(ege_Cluster2D::staticClassId()));
}

const evc_CueCollection& evc_CueGraph::cues() const {
  if (cueCollectionRefE.empty()) {
    throw ert_Error(
        "const evc_CueCollection& evc_CueGraph::cues() const: the graph has no cue collection");
  }
  return dynamic_cast<const evc_CueCollection&>(
      cueCollectionRefE.object(evc_CueCollection::staticClassId()));
}

const evc_Integrator* evc_CueGraph::integrator() const {
  // An object of another kind counts as no integrator here, whereas a failed cast in cluster() or
  // cues() throws.
  if (integratorRefE.empty() || !integratorRefE.ptrE->isA(evc_Integrator::staticClassId())) {
    return nullptr;
  }
  return dynamic_cast<const evc_Integrator*>(integratorRefE.ptrE.get());
}

ebs_ObjectPtr evc_CueGraph::createTrafo(int32) const {
  // Tested here because cues() would throw on an empty reference, while a missing trafo is
  // reported as null.
  if (cueCollectionRefE.empty()) return ebs_ObjectPtr();
  return cues().createTrafo(0);
}
