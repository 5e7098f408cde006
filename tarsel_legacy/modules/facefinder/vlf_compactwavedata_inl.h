// The templates of vlf_compactwavedata.h, shared with the colour atoms.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTWAVEDATA_INL_H_
#define TARSEL_FACEFINDER_VLF_COMPACTWAVEDATA_INL_H_

#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

template <class Atom>
void vlf_writeWaveFields(esm_OutStream& outA, const Atom& atomA) {
  vlf_writeAtomValue(outA, "x = ", atomA.x);
  vlf_writeAtomValue(outA, "y = ", atomA.y);
  vlf_writeAtomValue(outA, "w = ", atomA.w);
  vlf_writeAtomValue(outA, "h = ", atomA.h);
  vlf_writeAtomValue(outA, "kx = ", atomA.kx);
  vlf_writeAtomValue(outA, "ky = ", atomA.ky, true);
  vlf_writeAtomValue(outA, "gauss start = ", atomA.gaussStart);
  vlf_writeAtomValue(outA, "gauss step = ", atomA.gaussStep);
  vlf_writeAtomValue(outA, "arg weight = ", atomA.argWeight);
  vlf_writeAtomValue(outA, "arg offset = ", atomA.argOffset, true);
  vlf_writeAtomList(outA, "thr arr = (", atomA.thrArr);
  vlf_writeAtomList(outA, "act arr = (", atomA.actArr);
  vlf_writeAtomValue(outA, "act shift = ", atomA.actShift, true);
}

template <class Atom>
void vlf_readWaveFields(esm_InStream& inA, Atom& atomA) {
  vlf_readAtomValue(inA, "x =", atomA.x);
  vlf_readAtomValue(inA, "y =", atomA.y);
  vlf_readAtomValue(inA, "w =", atomA.w);
  vlf_readAtomValue(inA, "h =", atomA.h);
  vlf_readAtomValue(inA, "kx =", atomA.kx);
  vlf_readAtomValue(inA, "ky =", atomA.ky);
  vlf_readAtomValue(inA, "gauss start =", atomA.gaussStart);
  vlf_readAtomValue(inA, "gauss step =", atomA.gaussStep);
  vlf_readAtomValue(inA, "arg weight =", atomA.argWeight);
  vlf_readAtomValue(inA, "arg offset =", atomA.argOffset);
  vlf_readAtomList(inA, "thr arr = (", atomA.thrArr);
  vlf_readAtomList(inA, "act arr = (", atomA.actArr);
  vlf_readAtomValue(inA, "act shift =", atomA.actShift);
}

// Besides the region inside the patch: a grid side n of 1 to 255 (the
// response divides by n², and the byte fields address no more), and a
// window whose last entry stays in the 256-entry table, which it would
// otherwise be read past.
template <class Atom>
bool vlf_waveFits(const Atom& atomA, int32 patchWidthA, int32 patchHeightA, int32 nA) {
  return nA >= 1 && nA <= vlf_maxWaveCols && atomA.x + nA * atomA.w <= patchWidthA &&
         atomA.y + nA * atomA.h <= patchHeightA &&
         (atomA.gaussStep == 0 || atomA.gaussStart + (nA - 1) * atomA.gaussStep <= 255);
}

template <class Atom>
void vlf_transformWave(Atom& atomA, int32 opA, int32 patchSideA, int32 nA) {
  vlf_moveAtom(atomA, nA, nA, opA, patchSideA);
  const int8 kxL = atomA.kx, kyL = atomA.ky;
  switch (opA) {
    case 0:
      atomA.kx = static_cast<int8>(-kyL);
      atomA.ky = kxL;
      break;
    case 1:
      atomA.kx = kyL;
      atomA.ky = static_cast<int8>(-kxL);
      break;
    case 2:
      atomA.kx = static_cast<int8>(-kxL);
      break;
    default:
      atomA.ky = static_cast<int8>(-kyL);
      break;
  }
}

#endif  // TARSEL_FACEFINDER_VLF_COMPACTWAVEDATA_INL_H_
