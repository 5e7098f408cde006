/*
 * Holds cues of mixed classes in arrE and moves them to and from streams and packed word arrays.
 * Export computes the full size first, then writes a four-word header and lets each element write
 * its own block behind it. Import checks that header, creates each element from the class id in
 * its block and lets the element parse the rest. Both import and read fill a local array and
 * assign arrE last, so a failure on the way leaves the collection as it was.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* cueArrImportSignature =
    "int32 evc_CueArr::importArr( const uint32* arrA, int32 arrSizeA )";

}  // namespace

const ebs_ClassId& evc_CueArr::staticClassId() { return evc_classIdArr[0x07]; }

ebs_Object& evc_CueArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_CueArr>(
      objectA, "ebs_Object& evc_CueArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// This overload and the evc_CueCollection one cast up to reach the ebs_Object overload, whose
// class check then serves all of them.
evc_Cue& evc_CueArr::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& evc_CueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueArr& evc_CueArr::operator=(const evc_CueArr& arrA) {
  if (&arrA != this) arrE = arrA.arrE;
  return *this;
}

esm_OutStream& evc_CueArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  arrE.write(outA);
  return outA;
}

esm_InStream& evc_CueArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_ObjectArr readL;
  readL.read(inA);
  for (int32 i = 0; i < readL.size(); ++i) {
    // An empty slot in the stored data is refused too, and reported as 'NULL'.
    if (evc_asCue(readL[i]) == nullptr) {
      throw ert_Error(
          "esm_InStream& evc_CueArr::read( esm_InStream& inA ): element %i is '%s', "
          "no cue",
          i, readL[i] != nullptr ? readL[i]->classId().nameE : "NULL");
    }
  }
  arrE = readL;
  return inA;
}

const evc_Cue& evc_CueArr::cue(int32 indexA) const {
  // The index is tested before the slot is touched; a bad index and an empty slot both end as null
  // and share one error.
  const evc_Cue* cueL = indexA >= 0 && indexA < arrE.size() ? evc_asCue(arrE[indexA]) : nullptr;
  if (cueL == nullptr) {
    throw ert_RangeError(
        "const evc_Cue& evc_CueArr::cue( int32 indexA ) const: no cue at index %i of %i", indexA,
        arrE.size());
  }
  return *cueL;
}

evc_Cue& evc_CueArr::cueRef(int32 indexA) { return const_cast<evc_Cue&>(cue(indexA)); }

void evc_CueArr::setElementClass(const ebs_ClassId& cidA) {
  // Tests the class record, because no object exists yet that evc_asCue could examine.
  if (!cidA.isDerivedFrom(evc_Cue::staticClassId())) {
    throw ert_Error(
        "void evc_CueArr::setElementClass( const ebs_ClassId& cidA ): '%s' is not a cue",
        cidA.nameE != nullptr ? cidA.nameE : "");
  }
  arrE.create(cidA);
}

void evc_CueArr::append(const evc_Cue& cueA) { arrE.append().assign(cueA); }

int32 evc_CueArr::exportArrSize() const {
  // The sum is kept in 64 bits so that it cannot wrap before the limit test. The limit is
  // INT32_MAX / 4 words because word 0 holds the size in bytes.
  int64 sizeL = 4;
  for (int32 i = 0; i < size(); ++i) sizeL += cue(i).exportArrSize();
  if (sizeL > INT32_MAX / 4) {
    throw ert_Error("int32 evc_CueArr::exportArrSize() const: the export is too large");
  }
  return static_cast<int32>(sizeL);
}

int32 evc_CueArr::exportArr(uint32* arrA, int32 arrSizeA) const {
  // Sizing comes first, so an empty slot or an element without an export throws before a word is
  // written.
  const int32 nL = exportArrSize();
  if (arrA == nullptr || arrSizeA < nL) {
    throw ert_Error(
        "int32 evc_CueArr::exportArr( uint32* arrA, int32 arrSizeA ) const:\nbuffer "
        "too small");
  }
  arrA[0] = static_cast<uint32>(nL) * 4u;
  arrA[1] = staticClassId().idE;
  arrA[2] = static_cast<uint32>(size());
  // Words 0, 1 and 3 sum to 0xFFFFFFFF, which is -1 in 32 bits. The count is left out because
  // elements that sum to -1 each cancel it: with two elements, -1 + 2 - 2 is -1 again.
  arrA[3] = ~(arrA[0] + arrA[1]);
  int32 posL = 4;
  for (int32 i = 0; i < size(); ++i) posL += cue(i).exportArr(arrA + posL, arrSizeA - posL);
  return nL;
}

int32 evc_CueArr::importArr(const uint32* arrA, int32 arrSizeA) {
  // The order matters: word 0 may be read only after the null and size tests. Its quarter is below
  // 2^30, so the cast to int32 below keeps the value.
  if (arrA == nullptr || arrSizeA < 1 || static_cast<int64>(arrSizeA) < arrA[0] / 4) {
    throw ert_Error("%s:\nBuffer too small\n", cueArrImportSignature);
  }
  const int32 wordsL = static_cast<int32>(arrA[0] / 4);
  // Word 1 names the class when the buffer holds it, whatever word 0 says.
  if (arrSizeA >= 2 && arrA[1] != staticClassId().idE) {
    const ebs_ClassId* foundL = ebs_findClassId(arrA[1]);
    throw ert_Error("%s:\nObject id mismatch (detected id is of object %s)\n",
                    cueArrImportSignature,
                    foundL != nullptr && foundL->nameE != nullptr ? foundL->nameE : "unknown");
  }
  // With at least 4 declared words, all inside the buffer, the count in word 2 can be read.
  if (wordsL < 4) throw ert_Error("%s:\nData Corrupt\n", cueArrImportSignature);
  // Each element takes at least 2 words: a count beyond that is forged.
  if (arrA[2] > static_cast<uint32>(wordsL - 4) / 2) {
    throw ert_Error("%s:\nData Corrupt\n", cueArrImportSignature);
  }
  const int32 countL = static_cast<int32>(arrA[2]);
  ebs_ObjectArr readL;
  readL.size(countL);
  int32 posL = 4;
  for (int32 i = 0; i < countL; ++i) {
    // Two words must remain before the element's size is read, and a size of at least two keeps
    // its class id inside the block. With 10 words left, a declared 44 bytes make 11 words and are
    // refused.
    if (wordsL - posL < 2 || arrA[posL] / 4 < 2 ||
        arrA[posL] / 4 > static_cast<uint32>(wordsL - posL)) {
      throw ert_Error("%s:\nData Corrupt\n", cueArrImportSignature);
    }
    const ebs_ClassId* classL = ebs_findClassId(arrA[posL + 1]);
    if (classL == nullptr || !classL->isDerivedFrom(evc_Cue::staticClassId())) {
      throw ert_Error("%s:\nData Corrupt\n", cueArrImportSignature);
    }
    ebs_ObjectPtr elementL;
    elementL.create(*classL);
    // The record says the class is a cue; this confirms it for the created object before it is
    // used as one.
    evc_Cue* cueL = const_cast<evc_Cue*>(evc_asCue(elementL.get()));
    if (cueL == nullptr) throw ert_Error("%s:\nData Corrupt\n", cueArrImportSignature);
    const int32 usedL = cueL->importArr(arrA + posL, static_cast<int32>(arrA[posL] / 4));
    readL.arrE.dataE[i].ptrE = elementL;
    posL += usedL;
  }
  arrE = readL;
  // The declared size, which may be smaller than arrSizeA, so a caller can step on to whatever
  // follows in the buffer.
  return wordsL;
}
