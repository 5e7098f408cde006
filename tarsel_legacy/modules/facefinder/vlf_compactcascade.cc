/*
 * Vets a stage layout just read from a stream before it sizes an atom array; the bytes left, found
 * by seeking to the end and back, cap the atom count.
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactcascade.h"

int64 vlf_bytesLeft(esm_InStream& inA) {
  const int64 hereL = inA.tell();
  const int64 endL = inA.seek(0, 2);
  inA.seek(hereL, 0);
  return endL - hereL;
}

int32 vlf_checkStageArrays(esm_InStream& inA, const ebs_ShortArr& sizesA,
                           std::initializer_list<const ebs_FloatArr*> thresholdsA,
                           const char* signatureA) {
  if (sizesA.sizeE == 0) throw ert_Error("%s:\narray is empty", signatureA);
  // Summed in 64 bits, so many large stages cannot wrap below the cap.
  int64 atomsL = 0;
  bool goodL = true;
  for (int32 k = 0; k < sizesA.sizeE; ++k) {
    goodL = goodL && sizesA[k] >= 0;
    atomsL += sizesA[k];
  }
  for (const ebs_FloatArr* arrL : thresholdsA) goodL = goodL && arrL->sizeE == sizesA.sizeE;
  if (!goodL || atomsL > vlf_bytesLeft(inA)) {
    throw ert_Error("%s:\nIntegrity test failed", signatureA);
  }
  return static_cast<int32>(atomsL);
}
