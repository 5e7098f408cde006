/*
 * Keeps a packed face code and moves it between three forms: the object itself, the stream fields
 * and a flat array of 32-bit words closed by a check word. Export fills the array and sets the
 * check word last; import has vqc_exportFault look at the whole array before it takes a field. The
 * pack size links the rest: size() derives the number of words from it, and value() finds a
 * value's word and shift with it.
 */
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

const char kCueImportSignature[] = "int32 vqc_Cue::importArr( const uint32* arrA, int32 arrSizeA )";

// Copies the bits unchanged, without a numeric conversion: 1.0f becomes 0x3F800000 and not 1.
uint32 cueFloatBits(float valueA) {
  uint32 bitsL;
  std::memcpy(&bitsL, &valueA, sizeof bitsL);
  return bitsL;
}

float cueBitsFloat(uint32 bitsA) {
  float valueL;
  std::memcpy(&valueL, &bitsA, sizeof valueL);
  return valueL;
}

}  // namespace

const ebs_ClassId& vqc_Cue::staticClassId() { return vqc_classIdArr[0x002]; }

ebs_Object& vqc_Cue::operator=(const ebs_Object& objectA) {
  return operator=(
      ebs_assignable<vqc_Cue>(objectA, "ebs_Object& vqc_Cue::operator=( const ebs_Object& objectA ) : "));
}

// No field is looked at, so two codes with different data words compare equal.
bool vqc_Cue::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

evc_Cue& vqc_Cue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vqc_Cue& vqc_Cue::operator=(const vqc_Cue& cueA) {
  if (&cueA == this) return *this;
  sizeE = cueA.sizeE;
  bitsE = cueA.bitsE;
  packSizeE = cueA.packSizeE;
  dataE = cueA.dataE;
  formatIdE = cueA.formatIdE;
  invNormE = cueA.invNormE;
  imageStampE = cueA.imageStampE;
  return *this;
}

esm_OutStream& vqc_Cue::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "size =      ", sizeE);
  evc_writeField(outA, "bits =      ", bitsE);
  evc_writeField(outA, "pack size = ", packSizeE);
  evc_writeField(outA, "data =      ", dataE);
  evc_writeField(outA, "format id = ", formatIdE);
  evc_writeField(outA, "inv norm =  ", invNormE);
  evc_writeField(outA, "image stamp = ", imageStampE);
  return outA;
}

esm_InStream& vqc_Cue::read(esm_InStream& inA) {
  // The fields go into a local cue first, so an exception part way leaves this one as it was. They
  // are read in the order in which write() puts them out.
  vqc_Cue readL;
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "size =", readL.sizeE);
  evc_readField(inA, "bits =", readL.bitsE);
  evc_readField(inA, "pack size =", readL.packSizeE);
  evc_readField(inA, "data =", readL.dataE);
  evc_readField(inA, "format id =", readL.formatIdE);
  evc_readField(inA, "inv norm =", readL.invNormE);
  evc_readField(inA, "image stamp =", readL.imageStampE);
  operator=(readL);
  return inA;
}

int32 vqc_Cue::exportArrSize() const { return dataE.sizeE + headerWords; }

int32 vqc_Cue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 wordsL = exportArrSize();
  if (arrSizeA < wordsL) {
    throw ert_Error(
        "int32 vqc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const:\ninsufficient external "
        "cue-memory allocated\n%i bytes required\n%i bytes allocated\n",
        4 * wordsL, 4 * arrSizeA);
  }
  std::memset(arrA, 0, sizeof(uint32) * static_cast<size_t>(wordsL));
  arrA[0] = static_cast<uint32>(4 * wordsL);
  arrA[1] = staticClassId().idE;
  arrA[2] = 0;
  arrA[3] = static_cast<uint32>(formatIdE);
  arrA[4] = static_cast<uint32>(sizeE);
  arrA[5] = static_cast<uint32>(bitsE);
  arrA[6] = static_cast<uint32>(packSizeE);
  arrA[7] = cueFloatBits(invNormE);
  arrA[8] = imageStampE;
  arrA[9] = static_cast<uint32>(dataE.sizeE);
  for (int32 i = 0; i < dataE.sizeE; ++i) arrA[headerWords + i] = static_cast<uint32>(dataE.dataE[i]);
  uint32 sumL = 0;
  for (int32 i = 0; i < wordsL; ++i) sumL += arrA[i];
  // Word 10 is still 0 from the memset when the sum is taken, and a number plus its complement is
  // 0xFFFFFFFF. For a default cue the words 44, 0x423002 and 0x3F800000 sum to 0x3FC2302E, so the
  // check word is 0xC03DCFD1.
  arrA[10] = ~sumL;
  return wordsL;
}

// The order of the checks matters: the length is compared with the memory before the sum runs over
// that many words. In the last check the header test comes first, so that subtracting 11 cannot
// wrap below zero.
const char* vqc_exportFault(const uint32* arrA, int32 arrSizeA) {
  // Word 0 is otherwise read unchecked; an empty array has none.
  if (arrSizeA < 1 || static_cast<uint32>(arrSizeA) < arrA[0] / 4) return "Corrupt data";
  if (arrA[0] < 4) return "Checksum error";
  const uint32 wordsL = arrA[0] / 4;
  uint32 sumL = 0;
  for (uint32 i = 0; i < wordsL; ++i) sumL += arrA[i];
  if (sumL != 0xFFFFFFFFu) return "Checksum error";
  if (arrA[1] != vqc_Cue::staticClassId().idE) return "Format Error (Different object associated)";
  if (arrA[2] != 0) return "Format Error (Unsupported export format number)";
  // The header words and word 9's data words are otherwise taken
  // unchecked; a form that does not cover them would be read past its end.
  // Covered words after the data are ignored.
  if (wordsL < static_cast<uint32>(vqc_Cue::headerWords) || arrA[9] > wordsL - vqc_Cue::headerWords) {
    return "Corrupt data";
  }
  return nullptr;
}

int32 vqc_Cue::importArr(const uint32* arrA, int32 arrSizeA) {
  if (const char* faultL = vqc_exportFault(arrA, arrSizeA)) {
    throw ert_Error("%s:\n%s", kCueImportSignature, faultL);
  }
  formatIdE = static_cast<int32>(arrA[3]);
  sizeE = static_cast<int32>(arrA[4]);
  bitsE = static_cast<int32>(arrA[5]);
  packSizeE = static_cast<int32>(arrA[6]);
  invNormE = cueBitsFloat(arrA[7]);
  imageStampE = arrA[8];
  const int32 wordsL = static_cast<int32>(arrA[9]);
  dataE.size(wordsL);
  for (int32 i = 0; i < wordsL; ++i) dataE.dataE[i] = static_cast<int32>(arrA[headerWords + i]);
  // Counts the covered words, including those after the data, so it can exceed 11 plus the data
  // words.
  return static_cast<int32>(arrA[0] / 4);
}

// The old values are dropped and bitsE is left alone. With a pack size of 8, 20 values need (20 +
// 7) / 8 = 3 words. They start at zero, so values can be OR-ed into them.
void vqc_Cue::size(int32 nA) {
  // The words are n / pack size, rounded up; a pack size not yet set (0)
  // would divide by zero: no words then.
  const int32 wordsL = packSizeE > 0 ? (nA + packSizeE - 1) / packSizeE : 0;
  dataE.size(wordsL);
  for (int32 i = 0; i < wordsL; ++i) dataE.dataE[i] = 0;
  sizeE = nA;
}

uint32 vqc_Cue::value(int32 indexA) const {
  const uint32 wordL = static_cast<uint32>(dataE.dataE[indexA / packSizeE]);
  // Shifting a 32-bit number by 32 is undefined in C++, so full-word values get their mask
  // separately. With 4 bits and 8 values to a word, index 13 is in word 1, shifted down by 5 · 4 =
  // 20 bits and masked with 0xF.
  const uint32 maskL = bitsE >= 32 ? 0xFFFFFFFFu : (1u << bitsE) - 1u;
  return (wordL >> ((indexA % packSizeE) * bitsE)) & maskL;
}
