// The track records of one frame, in the tracker's order.
#ifndef TARSEL_DETECTOR_VDE_TRACKINFOARR_H_
#define TARSEL_DETECTOR_VDE_TRACKINFOARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/modules/detector/vde_trackinfo.h"

class vde_TrackInfoArr : public ert_TmplArr<vde_TrackInfo>, public ebs_Object {
 public:
  vde_TrackInfoArr() = default;
  vde_TrackInfoArr(const vde_TrackInfoArr& arrA)
      : ert_RefCounted(), ert_TmplArr<vde_TrackInfo>(arrA), ebs_Object() {}
  ~vde_TrackInfoArr() override = default;
  vde_TrackInfoArr& operator=(const vde_TrackInfoArr& arrA) {
    ert_TmplArr<vde_TrackInfo>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "size = " and the count, then each record in its
  // own stored form followed by a line break.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {
    ert_TmplArr<vde_TrackInfo>::free();
    exactSizeE = false;
  }

  // The record "vde_TrackInfoArr" (0x41F010).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_DETECTOR_VDE_TRACKINFOARR_H_
