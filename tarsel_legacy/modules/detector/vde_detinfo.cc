/*
 * Copies one detection record and converts it to and from its stored form. Writing and reading
 * name the same seven fields in the same order through the evc_ helpers, so a change to one side
 * needs the same change to the other. Assignment from an ebs_Object passes through ebs_assignable
 * and then hands over to the typed assignment, which reading also uses to take over a finished
 * record.
 */
#include "tarsel_legacy/modules/detector/vde_detinfo.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 detInfoVersion = 100;

}  // namespace

const ebs_ClassId& vde_DetInfo::staticClassId() { return vde_classIdArr[0x02]; }

ebs_Object& vde_DetInfo::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_DetInfo>(
      objectA, "ebs_Object& vde_DetInfo::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vde_DetInfo& vde_DetInfo::operator=(const vde_DetInfo& infoA) {
  if (&infoA == this) return *this;
  ulsE = infoA.ulsE;
  tiltE = infoA.tiltE;
  panE = infoA.panE;
  rollE = infoA.rollE;
  actE = infoA.actE;
  gdxE = infoA.gdxE;
  hitE = infoA.hitE;
  return *this;
}

esm_OutStream& vde_DetInfo::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, detInfoVersion);
  evc_writeField(outA, "uls =  ", ulsE);
  evc_writeField(outA, "tilt = ", tiltE);
  evc_writeField(outA, "pan =  ", panE);
  evc_writeField(outA, "roll = ", rollE);
  evc_writeField(outA, "act =  ", actE);
  evc_writeField(outA, "gdx =  ", gdxE);
  evc_writeField(outA, "hit =  ", hitE);
  return outA;
}

esm_InStream& vde_DetInfo::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, detInfoVersion);
  // The fields are collected in a local record, so an exception from one of the field reads leaves
  // the fields here unassigned.
  vde_DetInfo readL;
  evc_readField(inA, "uls =", readL.ulsE);
  evc_readField(inA, "tilt =", readL.tiltE);
  evc_readField(inA, "pan =", readL.panE);
  evc_readField(inA, "roll =", readL.rollE);
  evc_readField(inA, "act =", readL.actE);
  evc_readField(inA, "gdx =", readL.gdxE);
  evc_readField(inA, "hit =", readL.hitE);
  operator=(readL);
  return inA;
}
