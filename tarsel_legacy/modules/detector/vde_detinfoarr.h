// The detections of a scan and the operations that reduce raw hits to
// faces: greedy suppression of overlapping windows, grouping, removal of
// weak records and an index ordered by activity. pw and ph are the patch
// width and height of the detector that made the records; the window of a
// record spans (x, y) to (x + pw·s, y + ph·s) of its uls vector.
#ifndef TARSEL_DETECTOR_VDE_DETINFOARR_H_
#define TARSEL_DETECTOR_VDE_DETINFOARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/modules/detector/vde_detinfo.h"

class vde_DetInfoArr : public ert_TmplArr<vde_DetInfo>, public ebs_Object {
 public:
  vde_DetInfoArr() = default;
  vde_DetInfoArr(const vde_DetInfoArr& arrA)
      : ert_RefCounted(), ert_TmplArr<vde_DetInfo>(arrA), ebs_Object() {}
  ~vde_DetInfoArr() override = default;
  vde_DetInfoArr& operator=(const vde_DetInfoArr& arrA) {
    ert_TmplArr<vde_DetInfo>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "size = " and the count, then each record in its
  // own stored form followed by a line break.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {
    ert_TmplArr<vde_DetInfo>::free();
    exactSizeE = false;
  }

  // Grows the capacity to max(2·size, 1) when full (unless of exact size).
  void append(const vde_DetInfo& infoA);
  // Greedy suppression in place: the best record is kept, every window that
  // overlaps it is removed (its hits merged when gdx and roll agree), and so
  // on; the kept records end up in decreasing order of act. overlapA ≥ 1
  // removes nothing. The new size.
  int32 suppress(float overlapA, int32 pwA, int32 phA);
  // As suppress, but only windows with exactly the kept one's tilt and pan
  // are removed.
  int32 suppressSamePose(float overlapA, int32 pwA, int32 phA);
  // Groups overlapping windows without changing the records: orderA lists
  // each group contiguously, best first; groupSizesA their lengths. The
  // number of groups.
  int32 group(float overlapA, int32 pwA, int32 phA, ebs_IntArr& orderA,
              ebs_IntArr& groupSizesA) const;
  // Keeps, in order, the records with hit ≥ minHitsA; the new size.
  int32 removeBelowHits(int32 minHitsA);
  // Indices ordered by act, ascending (0) or descending (1); any other
  // order gives 0 … size−1.
  ebs_IntArr sortIndices(int32 orderA) const;
  static void swap(vde_DetInfo& aA, vde_DetInfo& bA);

  // The record "vde_DetInfoArr" (0x41F003).
  static const ebs_ClassId& staticClassId();

 private:
  int32 suppressWindows(float overlapA, int32 pwA, int32 phA, bool samePoseA);
};

// True when window B overlaps window A: the area of their intersection is
// greater than overlapA times the smaller of the two areas.
bool vde_windowsOverlap(const ets_Float3DVec& ulsA, const ets_Float3DVec& ulsB, float overlapA,
                        int32 pwA, int32 phA);

// The suppression of vde_DetInfoArr::suppress on parallel arrays of uls
// vectors and activities (and a third array carried along); all arrays are
// shrunk to the returned count.
int32 vde_nonMaxSuppression(float overlapA, int32 pwA, int32 phA, ets_Float3DVecArr& ulsArrA,
                            ebs_FloatArr& actArrA);
int32 vde_nonMaxSuppression(float overlapA, int32 pwA, int32 phA, ets_Float3DVecArr& ulsArrA,
                            ebs_FloatArr& actArrA, ebs_FloatArr& carriedArrA);

#endif  // TARSEL_DETECTOR_VDE_DETINFOARR_H_
