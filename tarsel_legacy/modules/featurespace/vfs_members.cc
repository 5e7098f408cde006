/*
 * Verifies the class of objects held by reference or in arrays, and builds float vectors piece by
 * piece in storage that is reused. vfs_prepare empties an output but keeps its capacity;
 * vfs_append and vfs_mapAppend then add parts at sizeE, treating the gap up to allocatedSizeE as
 * free room. A view borrows another vector's storage with ownDataE cleared, so it must be given up
 * before that storage moves.
 */
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

const char* vfsMemberClassName(const ebs_Object& objectA) { return objectA.classId().nameE; }

}  // namespace

void vfs_checkRef(const ebs_ObjectRef& refA, const ebs_ClassId& classA, bool requiredA,
                  const char* signatureA, const char* fieldA) {
  if (refA.empty()) {
    if (requiredA) throw ert_Error("%s:\n%s missing", signatureA, fieldA);
    return;
  }
  if (!refA.ptrE->isA(classA)) {
    throw ert_Error("%s:\n%s holds a '%s', no %s", signatureA, fieldA,
                    vfsMemberClassName(*refA.ptrE), classA.nameE);
  }
}

void vfs_checkArr(const ebs_ObjectArr& arrA, const ebs_ClassId& classA, bool requiredA,
                  const char* signatureA, const char* fieldA) {
  for (int32 i = 0; i < arrA.size(); ++i) {
    const ebs_Object* objectL = arrA[i];
    if (objectL == nullptr) {
      if (requiredA) throw ert_Error("%s:\n%s element %i missing", signatureA, fieldA, i);
      continue;
    }
    if (!objectL->isA(classA)) {
      throw ert_Error("%s:\n%s element %i holds a '%s', no %s", signatureA, fieldA, i,
                      vfsMemberClassName(*objectL), classA.nameE);
    }
  }
}

void vfs_view(ets_FloatVec& viewA, const ets_FloatVec& vecA, int32 offsetA, int32 sizeA) {
  // Storage that the vector still owns has to go before dataE is overwritten, or it would be lost.
  viewA.free();
  if (sizeA <= 0) return;
  viewA.dataE = vecA.dataE + offsetA;
  viewA.sizeE = sizeA;
  viewA.allocatedSizeE = sizeA;
  viewA.ownDataE = false;
}

bool vfs_mapInPlace(const ets_VectorMap& mapA, const ets_FloatVec& inA, ets_FloatVec& outA) {
  if (&inA != &outA) return false;
  ets_FloatVec resultL;
  // The separate result makes the nested call see two different vectors, so a map that itself
  // starts with this function does not recurse again.
  mapA.map(inA, resultL);
  outA = resultL;
  return true;
}

void vfs_checkInput(const ets_FloatVec& inA, int32 neededA, const char* signatureA) {
  if (inA.sizeE < neededA) {
    throw ert_Error("%s:\nsizes %i and %i differ", signatureA, inA.sizeE, neededA);
  }
}

void vfs_prepare(ets_FloatVec& outA, int32 expectedA) {
  if (outA.allocatedSizeE < expectedA) outA.size(expectedA > 0 ? expectedA : 0);
  outA.sizeE = 0;
}

void vfs_append(ets_FloatVec& outA, const ets_FloatVec& partA, float factorA) {
  const int32 usedL = outA.sizeE;
  // The sum is taken in 64 bits so that an overflow of int32 is seen rather than wrapped.
  const int64 endL = static_cast<int64>(usedL) + partA.sizeE;
  if (endL > INT32_MAX) {
    throw ert_Error("void vfs_append( ets_FloatVec& outA, const ets_FloatVec& partA ):\n"
                    "output of %lli elements too large", static_cast<long long>(endL));
  }
  if (endL > outA.allocatedSizeE) {
    int64 capacityL = outA.allocatedSizeE > 0 ? outA.allocatedSizeE : 1;
    while (capacityL < endL) capacityL *= 2;
    // With capacity 4, 3 elements used and 6 to add, endL is 9 and the capacity goes 4, 8, 16.
    // Where doubling passes INT32_MAX, the exact size is taken, which the test above has already
    // bounded.
    if (capacityL > INT32_MAX) capacityL = endL;
    outA.size(static_cast<int32>(capacityL), true);
  }
  outA.sizeE = static_cast<int32>(endL);
  float* toL = outA.dataE + usedL;
  for (int32 i = 0; i < partA.sizeE; ++i) toL[i] = partA.dataE[i] * factorA;
}

void vfs_mapAppend(const ets_VectorMap& mapA, const ets_FloatVec& inA, ets_FloatVec& outA,
                   ets_FloatVec& workA, ets_FloatVec& tailA) {
  const int32 usedL = outA.sizeE;
  const int32 roomL = outA.allocatedSizeE - usedL;
  if (roomL <= 0) {
    mapA.map(inA, workA);
    vfs_append(outA, workA);
    return;
  }
  vfs_view(tailA, outA, usedL, roomL);
  // The map sees an empty vector with roomL elements of capacity. With 10 allocated and 6 used, a
  // result of 3 lands in elements 6 to 8 and outA.sizeE becomes 9.
  tailA.sizeE = 0;
  mapA.map(inA, tailA);
  // The elements are already in place only if the view still points at the old end and owns
  // nothing.
  if (tailA.dataE == outA.dataE + usedL && !tailA.ownDataE && tailA.sizeE <= roomL) {
    outA.sizeE = usedL + tailA.sizeE;
  } else {
    // The map gave its output storage of its own.
    vfs_append(outA, tailA);
  }
  tailA.free();
}
