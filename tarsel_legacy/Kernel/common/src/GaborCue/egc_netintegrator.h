// Turns the node similarities of a cue graph into one similarity by the
// first output of a network fed with them.
#ifndef TARSEL_GABORCUE_EGC_NETINTEGRATOR_H_
#define TARSEL_GABORCUE_EGC_NETINTEGRATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_integrator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class enn_Net;

class egc_NetIntegrator : public evc_Integrator {
 public:
  egc_NetIntegrator() = default;
  egc_NetIntegrator(const egc_NetIntegrator& integratorA) : ert_RefCounted(), evc_Integrator() {
    operator=(integratorA);
  }
  ~egc_NetIntegrator() override = default;

  // Another integrator of this class (the reference copied), or a network
  // (and derived), which becomes the one referred to; else "cannot
  // convert class".
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "net ref = "; reading refuses a reference to
  // anything but a network.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The network's first output recalled on |simArrA|; without network
  // throws.
  float integrate(const ebs_FloatArr& simArrA) const override;

  virtual egc_NetIntegrator& operator=(const egc_NetIntegrator& integratorA);

  // The network referred to; null when there is none.
  const enn_Net* net() const;

  // The record "egc_NetIntegrator" (0x1601D).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef netRefE;
};

// The network held by |refA|, else an error naming |signatureA|; and the
// check of a reference read from a stream (empty or a network).
const enn_Net& egc_referredNet(const ebs_ObjectRef& refA, const char* signatureA);
void egc_checkNetRef(const ebs_ObjectRef& refA, const char* signatureA);

#endif  // TARSEL_GABORCUE_EGC_NETINTEGRATOR_H_
