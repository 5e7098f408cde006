/*
 * Runs a list of normers one after another on the same scores, each seeing the result of the one
 * before. Assignment and reading both check the elements before touching the stored array, so a
 * refused source leaves the chain as it was.
 */
#include "tarsel_legacy/modules/featurespace/vfs_simnormerarr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfs_SimNormerArr::staticClassId() { return vfs_classIdArr[0x18]; }

ebs_Object& vfs_SimNormerArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_SimNormerArr>(
      objectA, "ebs_Object& vfs_SimNormerArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_SimNormerArr::operator=(const vfs_SimNormer& normerA) {
  // The cast selects the ebs_Object overload, which checks the class; without it the call would
  // come back to this method forever.
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

vfs_SimNormerArr& vfs_SimNormerArr::operator=(const vfs_SimNormerArr& normerA) {
  if (&normerA == this) return *this;
  vfs_checkArr(normerA.arrE, vfs_SimNormer::staticClassId(), false,
               "vfs_SimNormerArr& vfs_SimNormerArr::operator=( const vfs_SimNormerArr& normerA )",
               "arr");
  arrE = normerA.arrE;
  return *this;
}

esm_OutStream& vfs_SimNormerArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "arr = ", arrE);
  return outA;
}

esm_InStream& vfs_SimNormerArr::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  // Read into a local array first, so that a failure in reading or checking cannot leave a
  // half-read chain.
  ebs_ObjectArr arrL;
  evc_readField(inA, "arr =", arrL);
  vfs_checkArr(arrL, vfs_SimNormer::staticClassId(), false,
               "esm_InStream& vfs_SimNormerArr::read( esm_InStream& inA )", "arr");
  arrE = arrL;
  return inA;
}

void vfs_SimNormerArr::norm(ebs_FloatArr& simArrA) const {
  // The size is read again before every step.
  for (int32 i = 0; i < arrE.size(); ++i) {
    // Null for an empty element, which is skipped; a chain without normers leaves the scores
    // unchanged.
    const vfs_SimNormer* normerL = vfs_as<vfs_SimNormer>(arrE, i);
    if (normerL != nullptr) normerL->norm(simArrA);
  }
}
