// The root of the geometry library's light value classes: vectors, the
// light matrices and the line. They are no library objects (no count, no
// factory); they only know their class record and their stored form, which
// has no class name or version: the owner writes the labels around it.
#ifndef TARSEL_GEOMETRY_ETS_NOCLASS_H_
#define TARSEL_GEOMETRY_ETS_NOCLASS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ets_NoClass {
 public:
  ets_NoClass() = default;
  ets_NoClass(const ets_NoClass&) = default;
  ets_NoClass& operator=(const ets_NoClass&) = default;
  virtual ~ets_NoClass() = default;

  // The four light operations, in slot order (the destructor first).
  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const = 0;
  // A failure leaves the components read so far.
  virtual esm_InStream& read(esm_InStream& inA) = 0;

  // The record "ets_NoClass" (0x1000).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_NOCLASS_H_
