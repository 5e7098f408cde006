// The base of the objects that measure how similar two cues are (1 =
// identical). The base relates cues by their own sim, disp and vec, and
// packed cues by evc_sim.
#ifndef TARSEL_CUE_EVC_RELATOR_H_
#define TARSEL_CUE_EVC_RELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"

class evc_Clusterer;
class evc_ClusterRelator;

class evc_Relator : public ebs_Object {
 public:
  evc_Relator() = default;
  evc_Relator(const evc_Relator&) : ert_RefCounted(), ebs_Object() {}
  ~evc_Relator() override = default;

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The relator's own operations, in slot order; the base's assignment
  // does nothing.
  virtual evc_Relator& operator=(const evc_Relator& relatorA);
  // Whether the class is acceptable as first, respectively second, operand:
  // any cue here.
  virtual bool isCue1Class(const ebs_ClassId& cidA) const;
  virtual bool isCue2Class(const ebs_ClassId& cidA) const;
  // The clusterer and the cluster relator that go with the relator; none
  // here.
  virtual const evc_Clusterer* clusterer() const { return nullptr; }
  virtual const evc_ClusterRelator* clusterRelator() const { return nullptr; }
  virtual bool hasImageStamp() const { return false; }
  // Packed cues: evc_sim here.
  virtual float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                    int32 arr2SizeA) const;
  virtual float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const;
  virtual float disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const;
  virtual void vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const;
  virtual uint32 imageStamp(const uint32* arr1A, int32 arr1SizeA) const;
  virtual uint32 imageStamp(const evc_Cue& cueA) const;

  // The record "evc_Relator" (0x15004).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_RELATOR_H_
