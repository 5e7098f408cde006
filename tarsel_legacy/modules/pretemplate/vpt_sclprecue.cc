/*
 * Copies, writes and reads the plain pre-template. Text and binary forms go through the same two
 * field helpers, and the binary form wraps them in a checksummed block. Reading fills a local
 * object and assigns it last, so a throw on the way leaves the target as it was.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecue.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/pretemplate/vpt_precueblock.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

const ebs_ClassId& vpt_SclPreCue::staticClassId() { return vpt_classIdArr[0x001]; }

ebs_Object& vpt_SclPreCue::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpt_SclPreCue>(
      objectA, "ebs_Object& vpt_SclPreCue::operator=( const ebs_Object& objectA ) : "));
}

evc_PreCue& vpt_SclPreCue::operator=(const evc_PreCue& preCueA) {
  // The cast selects the ebs_Object overload, which checks the class and then calls the
  // member-wise one; without it this function would call itself endlessly.
  operator=(static_cast<const ebs_Object&>(preCueA));
  return *this;
}

vpt_SclPreCue& vpt_SclPreCue::operator=(const vpt_SclPreCue& preCueA) {
  if (&preCueA == this) return *this;
  idE = preCueA.idE;
  imageE = preCueA.imageE;
  graphE = preCueA.graphE;
  binarySizeE = preCueA.binarySizeE;
  hashE = preCueA.hashE;
  return *this;
}

void vpt_SclPreCue::writeFields(esm_OutStream& outA) const {
  evc_writeField(outA, "id =    ", idE);
  evc_writeField(outA, "image = ", imageE);
  evc_writeField(outA, "graph = ", graphE);
  evc_writeField(outA, "binary size = ", binarySizeE);
  evc_writeField(outA, "hash =        ", hashE);
}

// The order of the fields is part of the stored format and has to stay that of writeFields.
void vpt_SclPreCue::readFields(esm_InStream& inA) {
  evc_readField(inA, "id =", idE);
  evc_readField(inA, "image =", imageE);
  evc_readField(inA, "graph =", graphE);
  evc_readField(inA, "binary size =", binarySizeE);
  evc_readField(inA, "hash =", hashE);
}

esm_OutStream& vpt_SclPreCue::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 101);
  if (outA.ascii()) {
    writeFields(outA);
  } else {
    vpt_writeBlock(outA, [this](esm_OutStream& blockA) { writeFields(blockA); });
  }
  return outA;
}

esm_InStream& vpt_SclPreCue::read(esm_InStream& inA) {
  vpt_SclPreCue readL;
  const int32 versionL = vop_readHeader(inA, readL, 101);
  // Text holds the fields directly in either version; only binary data from version 101 on has the
  // length and sum around them.
  if (inA.ascii() || versionL < 101) {
    readL.readFields(inA);
  } else {
    vpt_readBlock(inA, "esm_InStream& vpt_SclPreCue::read( esm_InStream& inA )",
                  [&readL](esm_InStream& blockA) { readL.readFields(blockA); });
  }
  operator=(readL);
  return inA;
}
