/*
 * A stateless base: assignment only checks the class, equality looks at the class alone, and both
 * scans throw until a derived class overrides them.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_detector.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_Detector::staticClassId() { return vbf_classIdArr[0x05]; }

ebs_Object& vbf_Detector::operator=(const ebs_Object& objectA) {
  // The checked reference has the static type vbf_Detector, so this calls the typed virtual
  // overload and not this function again.
  return operator=(ebs_assignable<vbf_Detector>(
      objectA, "ebs_Object& vbf_Detector::operator=( const ebs_Object& objectA ) : "));
}

bool vbf_Detector::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

int32 vbf_Detector::process(const eim_ByteImage&, const ets_Float3DVecArr&, ets_Float3DVecArr&,
                            ebs_FloatArr&) const {
  // classId() is virtual, so the message names the derived class that lacks the scan.
  vbf_throw("int32 vbf_Detector::process( const eim_ByteImage& imageA, const ets_Float3DVecArr& "
            "inUlsArrA, ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& outActArrA ) const",
            "Function is not implemented in %s", classId().nameE);
}

int32 vbf_Detector::process(const eim_ByteImage&, ets_Float3DVecArr&, ebs_FloatArr&) const {
  vbf_throw("int32 vbf_Detector::process( const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, "
            "ebs_FloatArr& actArrA ) const",
            "Function is not implemented in %s", classId().nameE);
}
