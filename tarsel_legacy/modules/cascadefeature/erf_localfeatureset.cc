/*
 * Keeps a reference graph and a list of local features, and moves both to and from streams.
 * addLocal packs each local into an object set that positions later unpacks, so both must use the
 * same slot ids. The reader accepts two layouts: from version 102 the reference and the list are
 * read directly, while older data comes as parallel arrays that are checked for length and then
 * replayed through addLocal.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

namespace {
// Given to both the header writer and the header reader. The branch in read compares with the
// literal 102 and not with this name, so a new layout needs its own case there.
constexpr int32 erfLocalSetVersion = 102;
}  // namespace

const ebs_ClassId& erf_LocalFeatureSet::staticClassId() { return erf_classIdArr[0x0A]; }

ebs_Object& erf_LocalFeatureSet::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_LocalFeatureSet>(
      objectA, "ebs_Object& erf_LocalFeatureSet::operator=( const ebs_Object& objectA ) : "));
}

erf_LocalFeatureSet& erf_LocalFeatureSet::operator=(const erf_LocalFeatureSet& setA) {
  if (&setA == this) return *this;
  refGraphRefE = setA.refGraphRefE;
  localListE = setA.localListE;
  return *this;
}

bool erf_LocalFeatureSet::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

void erf_LocalFeatureSet::free() {
  refGraphRefE.clear();
  localListE.free();
}

void erf_LocalFeatureSet::addLocal(const ebs_Object& featureA, const ets_Float3DVec& posA,
                                   const ets_Float3DVec& rngA, const ets_Float3DVec& stpA,
                                   const char* tagA) {
  ebs_ObjectSet setL;
  setL.set(0, featureA);
  ets_Float3DVecArr vecsL;
  vecsL.size(3);
  vecsL[0] = posA;
  vecsL[1] = rngA;
  vecsL[2] = stpA;
  setL.set(1, vecsL);
  // A null tag is stored as an empty string, so slot 2 is filled for each local added here.
  setL.set(2, ebs_StringObj(ebs_String(tagA != nullptr ? tagA : "")));
  localListE.append().assign(setL);
}

ege_Cluster2D erf_LocalFeatureSet::positions() const {
  ege_Cluster2D clusterL;
  for (int32 i = 0; i < localListE.size(); ++i) {
    const ebs_Object* localL = localListE[i];
    // dynamic_cast gives null for a null pointer as well as for another class, so a missing
    // element, a non-set and a slot 1 of the wrong type all end in the one check below.
    const ebs_ObjectSet* setL = dynamic_cast<const ebs_ObjectSet*>(localL);
    const ets_Float3DVecArr* vecsL =
        setL != nullptr ? dynamic_cast<const ets_Float3DVecArr*>((*setL)[1]) : nullptr;
    // A local is otherwise read as a set holding its position vectors; any
    // other element would be used as one, an empty vector array read past
    // its end.
    if (vecsL == nullptr || vecsL->sizeE < 1) {
      throw ert_Error("ege_Cluster2D erf_LocalFeatureSet::positions() const: local %i has no "
                      "position", i);
    }
    // No local is skipped, since a bad one throws, so point i of the cluster belongs to local i of
    // the list.
    clusterL.append(ets_Float2DVec(vecsL->dataE[0].xE, vecsL->dataE[0].yE));
  }
  return clusterL;
}

esm_OutStream& erf_LocalFeatureSet::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfLocalSetVersion, true);
  // Labels and line ends go out in ascii form only. read expects the same labels in the same
  // order, so the two must change together.
  if (outA.ascii()) outA.write("ref graph ref = ");
  refGraphRefE.write(outA);
  if (outA.ascii()) outA.write("\n");
  if (outA.ascii()) outA.write("local list =    ");
  localListE.write(outA);
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& erf_LocalFeatureSet::read(esm_InStream& inA) {
  const int32 versionL = erf_readHeader(inA, *this, erfLocalSetVersion, true);
  if (versionL >= 102) {
    erf_readField(inA, "ref graph ref =", refGraphRefE);
    erf_readField(inA, "local list =", localListE);
    return inA;
  }
  // Older data is gathered in local variables, so that the lengths are checked before free() drops
  // what the set held.
  egp_SpatialGraph graphL;
  ebs_ObjectArr featuresL;
  ets_Float3DVecArr posL, rngL, stpL;
  ebs_StringList tagsL;
  erf_readField(inA, "ref graph =", graphL);
  erf_readField(inA, "feature arr =", featuresL);
  erf_readField(inA, "pos arr =", posL);
  erf_readField(inA, "rng arr =", rngL);
  erf_readField(inA, "stp arr =", stpL);
  // Tags are stored in version 101 alone; for an older one the list stays empty and each local
  // gets an empty tag.
  if (versionL == 101) {
    if (inA.ascii()) inA.check("tag list =");
    tagsL.readBlock(inA);
  }
  // The parallel arrays must hold an entry per feature; shorter ones would
  // be read past their ends, and an empty feature used as an object.
  const int32 nL = featuresL.size();
  // With 3 features, 2 positions are refused, while 4 are accepted and the last one is ignored.
  if (posL.sizeE < nL || rngL.sizeE < nL || stpL.sizeE < nL ||
      (versionL == 101 && tagsL.size() < nL)) {
    erf_inconsistent("esm_InStream& erf_LocalFeatureSet::read( esm_InStream& inA )",
                     "arrays shorter than feature arr");
  }
  free();
  refGraphRefE.assign(graphL);
  for (int32 i = 0; i < nL; ++i) {
    const ebs_Object* featureL = featuresL[i];
    if (featureL == nullptr) {
      erf_inconsistent("esm_InStream& erf_LocalFeatureSet::read( esm_InStream& inA )",
                       "empty feature");
    }
    addLocal(*featureL, posL[i], rngL[i], stpL[i],
             versionL == 101 ? tagsL.at(i).cStr() : "");
  }
  return inA;
}
