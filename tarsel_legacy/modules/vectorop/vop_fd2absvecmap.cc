/*
 * Turns a patch into a vector of frequency magnitudes of unit length. The map method copies the
 * input into a work image, fades its border to the mean, transforms it, collects a ring of the
 * spectrum and normalizes it. Only the width and the two band limits are settings; the images and
 * the result vector are scratch space refilled by each call.
 */
#include "tarsel_legacy/modules/vectorop/vop_fd2absvecmap.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_Fd2AbsVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  // Binary data has no label that read could test for, so there the width is always written; text
  // leaves out the default -1.
  if (!outA.ascii() || widthE != -1) evc_writeField(outA, "width = ", widthE);
  evc_writeField(outA, "f min = ", fMinE);
  evc_writeField(outA, "f max = ", fMaxE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_Fd2AbsVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  // The copy starts with this map's values, so a text without a width line keeps the present
  // width.
  vop_Fd2AbsVecMapOf readL(*this);
  vop_readHeader(inA, readL, 100);
  if (!inA.ascii()) {
    inA.read(readL.widthE);
  } else if (inA.match("width =")) {
    inA.read(readL.widthE);
  }
  evc_readField(inA, "f min =", readL.fMinE);
  evc_readField(inA, "f max =", readL.fMaxE);
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_Fd2AbsVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                          ets_FloatVec& outVecA) const {
  const int32 nL = inVecA.sizeE;
  int32 wL = widthE;
  int32 hL = 0;
  // With -1, an input of 60 gives sqrt(60) = 7.75, so 8 x 8. A width of 0 skips the division and
  // leaves the height 0, which only an empty input can match.
  if (wL == -1) {
    wL = static_cast<int16>(std::nearbyint(static_cast<float>(std::sqrt(static_cast<double>(nL)))));
    hL = wL;
  } else if (wL > 0) {
    hL = nL / wL;
  }
  // An input of another size than w · h does not fit the patch (its copy
  // would run past one of them), and has no defined result: refused.
  if (wL < 0 || hL < 0 || static_cast<int64>(wL) * hL != nL) {
    throw ert_Error("%s:\ninput size %i is not %i x %i", vop_mapSignature(this->classId()).c_str(),
                    nL, wL, hL);
  }
  patchE.size(wL, hL);
  double sumL = 0.0;
  for (int32 i = 0; i < nL; ++i) {
    patchE.dataE[i] = inVecA.dataE[i];
    sumL += inVecA.dataE[i];
  }
  const double meanL = nL > 0 ? sumL / nL : 0.0;
  const int32 dL = wL >> 1;
  // The fade is centred at three quarters of the half width: for width 8, d = 4 and r0 = 4 - 1 =
  // 3. There the weight is 0.5; at radius 4 it is 1 / (1 + e²), about 0.12.
  const int32 r0L = dL - (dL >> 2);
  const int32 cyL = hL >> 1;
  for (int32 i = 0; i < hL; ++i) {
    const double dyL = cyL - i;
    for (int32 j = 0; j < wL; ++j) {
      const double dxL = dL - j;
      const double rL = std::sqrt(dxL * dxL + dyL * dyL);
      const double gL = 1.0 / (1.0 + std::exp(8.0 * (rL - r0L) / dL));
      float& pL = patchE.dataE[static_cast<int64>(i) * wL + j];
      pL = static_cast<float>(meanL * (1.0 - gL) + gL * pL);
    }
  }
  fftE.forwardTrafo(patchE, spectrumE);
  constexpr double invPiL = 0.3183098861837907;
  // A limit of π corresponds to the radius d, so for width 8 the default band ends at about 4.
  const double loL = static_cast<double>(fMinE) * dL * invPiL;
  const double hiL = static_cast<double>(fMaxE) * dL * invPiL;
  resultE.size(0);
  // Opposite points of a real patch's spectrum have equal magnitudes, so the rows above the centre
  // are enough.
  for (int32 l = 0; l < cyL; ++l) {
    const double dyL = cyL - l;
    for (int32 m = 0; m < wL; ++m) {
      const double dxL = dL - m;
      const double rL = std::sqrt(dxL * dxL + dyL * dyL);
      // The lower limit belongs to the band and the upper does not, so adjoining bands share no
      // point and equal limits select nothing.
      if (loL <= rL && rL < hiL) {
        resultE.append(static_cast<float>(rL * spectrumE.dataE[static_cast<int64>(l) * wL + m]));
      }
    }
  }
  const float qL = ets_dotProduct(resultE.dataE, resultE.dataE, resultE.sizeE);
  // An empty or all-zero result skips the scaling, which would divide by zero.
  if (qL > 0.0f) {
    const float factorL = static_cast<float>(1.0 / std::sqrt(static_cast<double>(qL)));
    for (int32 i = 0; i < resultE.sizeE; ++i) resultE.dataE[i] *= factorL;
  }
  outVecA = resultE;
  return *this;
}

template <class Lib, int32 IndexA>
vop_Fd2AbsVecMapOf<Lib, IndexA>& vop_Fd2AbsVecMapOf<Lib, IndexA>::operator=(
    const vop_Fd2AbsVecMapOf& mapA) {
  widthE = mapA.widthE;
  fMinE = mapA.fMinE;
  fMaxE = mapA.fMaxE;
  return *this;
}

template class vop_Fd2AbsVecMapOf<vop_Lib, 0x0E>;
template class vop_Fd2AbsVecMapOf<vqc_Lib, 0x0E>;
