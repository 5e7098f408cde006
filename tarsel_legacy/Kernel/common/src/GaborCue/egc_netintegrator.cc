/*
 * Integrates node similarities by handing them to a network held through an object reference. The
 * reference can hold other kinds of object, so its target is tested before it is used as a
 * network: egc_referredNet throws if there is none, net() gives null, and egc_checkNetRef lets an
 * empty reference pass during reading. An integrator may therefore exist without a network, and
 * integrate is where the lack of one raises the error.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netintegrator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

namespace {

constexpr int32 netIntegratorVersion = 100;

}  // namespace

const enn_Net& egc_referredNet(const ebs_ObjectRef& refA, const char* signatureA) {
  // The empty test comes first because ptrE may be followed only when an object is behind it.
  if (refA.empty() || !refA.ptrE->isA(enn_Net::staticClassId())) {
    throw ert_Error("%s: no network is referred to", signatureA);
  }
  return dynamic_cast<const enn_Net&>(*refA.ptrE);
}

void egc_checkNetRef(const ebs_ObjectRef& refA, const char* signatureA) {
  if (refA.empty() || refA.ptrE->isA(enn_Net::staticClassId())) return;
  throw ert_Error("%s: the net ref holds '%s', not a network", signatureA,
                  refA.ptrE->classId().nameE);
}

const ebs_ClassId& egc_NetIntegrator::staticClassId() { return egc_classIdArr[0x1D]; }

ebs_Object& egc_NetIntegrator::operator=(const ebs_Object& objectA) {
  if (objectA.isA(staticClassId())) {
    if (const auto* integratorL = dynamic_cast<const egc_NetIntegrator*>(&objectA)) {
      return operator=(*integratorL);
    }
  }
  if (objectA.isA(enn_Net::staticClassId())) {
    netRefE.assign(objectA);
    return *this;
  }
  ebs_throwConversionError(
      "ebs_Object& egc_NetIntegrator::operator=( const ebs_Object& objectA ) : ", objectA,
      staticClassId());
}

egc_NetIntegrator& egc_NetIntegrator::operator=(const egc_NetIntegrator& integratorA) {
  if (&integratorA != this) netRefE = integratorA.netRefE;
  return *this;
}

const enn_Net* egc_NetIntegrator::net() const {
  if (netRefE.empty() || !netRefE.ptrE->isA(enn_Net::staticClassId())) return nullptr;
  return dynamic_cast<const enn_Net*>(netRefE.ptrE.get());
}

float egc_NetIntegrator::integrate(const ebs_FloatArr& simArrA) const {
  return egc_referredNet(
             netRefE, "float egc_NetIntegrator::integrate( const ebs_FloatArr& simArrA ) const")
      .activity(simArrA);
}

esm_OutStream& egc_NetIntegrator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, netIntegratorVersion);
  evc_writeField(outA, "net ref = ", netRefE);
  return outA;
}

esm_InStream& egc_NetIntegrator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, netIntegratorVersion);
  // Reading goes into a local reference, so a stream holding some other kind of object throws
  // before netRefE changes, and the network referred to until then stays.
  ebs_ObjectRef refL;
  evc_readField(inA, "net ref = ", refL);
  egc_checkNetRef(refL, "esm_InStream& egc_NetIntegrator::read( esm_InStream& inA )");
  netRefE = refL;
  return inA;
}
