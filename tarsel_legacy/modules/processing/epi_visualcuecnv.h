// The converter that turns the carrier's face into a recognition cue: the
// main byte image goes through a cue transform, the cues at the main
// graph's nodes are extracted, wrapped in an id cue stamped with the
// carrier's image id and stored under epi_MAIN_VISUAL_CUE.
#ifndef TARSEL_PROCESSING_EPI_VISUALCUECNV_H_
#define TARSEL_PROCESSING_EPI_VISUALCUECNV_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimageptr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueptr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_VisualCueCnv : public epi_Module {
 public:
  epi_VisualCueCnv() = default;
  epi_VisualCueCnv(const epi_VisualCueCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_VisualCueCnv() override = default;

  // Visual-cue converters only; the module fields and both references.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Equal class ids.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.02, "trafo ref = ", "out cue ref = ";
  // version 1.00 has only the transform, 1.01 "out cue name =" and a class
  // name whose new object becomes the out cue.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The transform, the cue image and id cue (made again only when the
  // transform's cue image class changes), the image and the node
  // positions.
  void init() const;

  // The record "epi_VisualCueCnv" (0xB00A).
  static const ebs_ClassId& staticClassId();

  // An evc_Trafo.
  ebs_ObjectRef trafoRefE;
  // The prototype of the output cue collection, or empty.
  ebs_ObjectRef outCueRefE;

 private:
  mutable ebs_ObjectPtr imageE;
  mutable ege_Cluster2D nodesE;
  mutable ebs_ObjectPtr trafoE;
  mutable evc_CueImagePtr cueImageE;
  mutable ebs_ObjectPtr idCueE;
  mutable evc_CuePtr outCollectionE;
};

#endif  // TARSEL_PROCESSING_EPI_VISUALCUECNV_H_
