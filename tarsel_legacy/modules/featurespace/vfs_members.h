// The member checks and the input views that the feature-space classes
// share: a model names its members by reference, and each class checks
// them once, when it reads or is assigned, so that its map or norm can use
// them without further tests.
#ifndef TARSEL_FEATURESPACE_VFS_MEMBERS_H_
#define TARSEL_FEATURESPACE_VFS_MEMBERS_H_

#include <typeinfo>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

// The referenced object as a |Type|; null when the reference is empty or
// holds another class.
template <class Type>
const Type* vfs_as(const ebs_ObjectRef& refA) {
  return refA.empty() ? nullptr : dynamic_cast<const Type*>(refA.ptrE.get());
}
template <class Type>
const Type* vfs_as(const ebs_ObjectArr& arrA, int32 indexA) {
  return dynamic_cast<const Type*>(arrA[indexA]);
}

// The last checked cast of one element, so that a map that runs many times
// over the same members casts each once: valid while the element is the
// same object of the same dynamic type.
struct vfs_CastCache {
  const ebs_Object* objectE = nullptr;
  const std::type_info* typeE = nullptr;
  const void* castE = nullptr;
};
template <class Type>
const Type* vfs_as(const ebs_Object* objectA, vfs_CastCache& cacheA) {
  if (objectA == nullptr) return nullptr;
  const std::type_info& typeL = typeid(*objectA);
  if (objectA == cacheA.objectE && cacheA.typeE != nullptr && typeL == *cacheA.typeE) {
    return static_cast<const Type*>(cacheA.castE);
  }
  const Type* castL = dynamic_cast<const Type*>(objectA);
  cacheA.objectE = objectA;
  cacheA.typeE = &typeL;
  cacheA.castE = castL;
  return castL;
}

// Throws "<signatureA>:\n<fieldA> holds a '%s', no <classA>" when the
// reference holds an object that is not of |classA| or derived from it,
// and "<signatureA>:\n<fieldA> missing" when it is empty and |requiredA|.
// A member is otherwise taken as the class that its field names,
// unchecked: an object of another class would be used as one it is not.
void vfs_checkRef(const ebs_ObjectRef& refA, const ebs_ClassId& classA, bool requiredA,
                  const char* signatureA, const char* fieldA);
// The same for every element of the array; empty elements pass unless
// |requiredA| ("<fieldA> element %i missing").
void vfs_checkArr(const ebs_ObjectArr& arrA, const ebs_ClassId& classA, bool requiredA,
                  const char* signatureA, const char* fieldA);

// Makes |viewA| a view of |sizeA| elements of |vecA| from |offsetA| (the
// range must lie inside |vecA|): it owns nothing and is never freed; it is
// valid while |vecA| keeps its storage.
void vfs_view(ets_FloatVec& viewA, const ets_FloatVec& vecA, int32 offsetA, int32 sizeA);

// When |inA| and |outA| are the same vector: maps it into a temporary that
// is then copied back, and returns true; false (nothing done) otherwise.
bool vfs_mapInPlace(const ets_VectorMap& mapA, const ets_FloatVec& inA, ets_FloatVec& outA);

// Throws "<signatureA>:\nsizes %i and %i differ" (the input's size first)
// when |inA| is shorter than |neededA|.
void vfs_checkInput(const ets_FloatVec& inA, int32 neededA, const char* signatureA);

// Empties |outA| with storage for at least |expectedA| elements.
void vfs_prepare(ets_FloatVec& outA, int32 expectedA);
// Appends |partA| scaled by |factorA| to |outA|, which keeps its elements;
// the storage at least doubles when it must grow.
void vfs_append(ets_FloatVec& outA, const ets_FloatVec& partA, float factorA = 1.0f);

// Appends |mapA|'s image of |inA| to |outA|: straight into the free storage
// at its end when there is room (a view on it is the map's output), else,
// or when the map needs more, through |workA|. |tailA| is the vector that
// serves as the view; it is left empty.
void vfs_mapAppend(const ets_VectorMap& mapA, const ets_FloatVec& inA, ets_FloatVec& outA,
                   ets_FloatVec& workA, ets_FloatVec& tailA);

#endif  // TARSEL_FEATURESPACE_VFS_MEMBERS_H_
