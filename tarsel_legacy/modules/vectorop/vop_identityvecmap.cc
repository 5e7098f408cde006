/*
 * Copies a vector through unchanged, and stores the map as a bare class header that read takes
 * back.
 */
#include "tarsel_legacy/modules/vectorop/vop_identityvecmap.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_IdentityVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  // The class header alone: an identity map has no version and no fields.
  this->ebs_Object::write(outA);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_IdentityVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_readClass(inA, *this);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_IdentityVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                            ets_FloatVec& outVecA) const {
  // A caller may pass one vector as both input and output; it then already holds the result.
  if (&inVecA != &outVecA) outVecA = inVecA;
  return *this;
}

template <class Lib, int32 IndexA>
vop_IdentityVecMapOf<Lib, IndexA>& vop_IdentityVecMapOf<Lib, IndexA>::operator=(
    const vop_IdentityVecMapOf&) {
  return *this;
}

// The member templates are defined in this file, so both libraries' versions must be instantiated
// here to satisfy the header's extern declarations.
template class vop_IdentityVecMapOf<vop_Lib, 0x0D>;
template class vop_IdentityVecMapOf<vqc_Lib, 0x0D>;
