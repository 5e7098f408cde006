/*
 * Stores and restores an array of track records: a header, the count, then each record through its
 * own write and read. Reading fills a local array and assigns it at the end, so a read that throws
 * midway leaves the present records as they were.
 */
#include "tarsel_legacy/modules/detector/vde_trackinfoarr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"

namespace {

constexpr int32 trackInfoArrVersion = 100;

}  // namespace

const ebs_ClassId& vde_TrackInfoArr::staticClassId() { return vde_classIdArr[0x10]; }

ebs_Object& vde_TrackInfoArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_TrackInfoArr>(
      objectA, "ebs_Object& vde_TrackInfoArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& vde_TrackInfoArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, trackInfoArrVersion);
  evc_writeField(outA, "size = ", sizeE);
  for (int32 i = 0; i < sizeE; ++i) {
    dataE[i].write(outA);
    // Text puts each record on its own line; binary records follow each other with nothing
    // between.
    if (outA.ascii()) outA.write("\n");
  }
  return outA;
}

esm_InStream& vde_TrackInfoArr::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, trackInfoArrVersion);
  int32 countL = 0;
  evc_readField(inA, "size =", countL);
  // The count comes from the stream, so it is checked before it sizes the array.
  ebs_checkStoredCount(inA, countL, "esm_InStream& vde_TrackInfoArr::read( esm_InStream& inA )");
  vde_TrackInfoArr readL;
  readL.size(countL);
  for (int32 i = 0; i < countL; ++i) readL.dataE[i].read(inA);
  operator=(readL);
  return inA;
}
