// The module that wraps a tracking module and predicts the landmark
// graph's motion: before the tracker runs every selected node moves by its
// momentum (its damped motion in the previous frame, optionally scaled by
// the ratio of the frame intervals); afterwards the momenta are measured
// again, optionally replaced by the best affine motion field.
#ifndef TARSEL_PROCESSING_EPI_MOTIONCOR_H_
#define TARSEL_PROCESSING_EPI_MOTIONCOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/processing/epi_motioncorstate.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

class epi_MotionCor : public epi_Module {
 public:
  epi_MotionCor() = default;
  epi_MotionCor(const epi_MotionCor& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~epi_MotionCor() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, "epi_MotionCor version = 2.03", the nine fields and
  // the closing comment line. Older forms: below 2.03 a motion correction
  // mode after the mask (read and dropped, also in binary), below 2.01 no
  // collective motion switch, below 2.02 the older module reference.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Loads the process module and stores it inline from then on.
  void collectivate() override;
  // Releases the process module and the state.
  void free() override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // A new sequence.
  void reset() override { stateE.reset(); }

  // The record "epi_MotionCor" (0xB011).
  static const ebs_ClassId& staticClassId();

  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID inGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  ebs_Flags32 selectGroupMaskE{0xffffffffu};
  float factorE = 0.9f;
  bool useTimeStampsE = false;
  bool estimateCollectiveMotionE = false;
  ebs_ObjectFRef processModuleE;

  // The sequence state (to save and to resume).
  epi_MotionCorState& state() const { return stateE; }

 private:
  void checkCarrier() const;
  void applyMomenta() const;
  void updateMomenta() const;
  epi_Module& processModule() const;

  mutable epi_MotionCorState stateE;
};

// The least-squares affine motion field (x and y) of the momenta over the
// previous positions, in place; collinear positions keep the mean momentum.
void epi_collectiveMotion(ets_Float3DVecArr& momentaA, const ets_Float3DVecArr& positionsA);

#endif  // TARSEL_PROCESSING_EPI_MOTIONCOR_H_
