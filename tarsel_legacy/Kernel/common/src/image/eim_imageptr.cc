/*
 * Fills a counted image pointer from a class record, an image type number or a stream. Each way
 * first builds the object under a temporary ebs_ObjectPtr and then hands it to the assignment from
 * ebs_ObjectPtr, the one place where the held object is exchanged. That exchange comes last, so a
 * throw on the way leaves the earlier image held.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_stereoimage.h"

eim_ImagePtr& eim_ImagePtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  ebs_Object* objectL = objectPtrA.get();
  // Null skips the class test and goes on to reset, which is how an empty source empties this
  // pointer.
  if (objectL != nullptr && !objectL->isA(eim_Image::staticClassId())) {
    throw ert_Error(
        "eim_ImagePtr& eim_ImagePtr::operator=( const ebs_ObjectPtr& objectPtrA ): pointer "
        "references wrong object '%s'",
        objectL->classId().nameE);
  }
  reset(objectL);
  return *this;
}

eim_ImagePtr& eim_ImagePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(eim_Image::staticClassId())) {
    throw ert_Error(
        "eim_ImagePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' "
        "that is not derived from eim_Image",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  // The temporary takes over the reference a new object starts with. It lets go on return, so this
  // pointer's own reference is the one left.
  ebs_ObjectPtr newL;
  newL.adoptNew(classIdA.create());
  if (!newL) {
    throw ert_Error(
        "eim_ImagePtr::create( const ebs_ClassId& classIdA ): no memory for an object of class "
        "'%s'",
        classIdA.nameE);
  }
  return operator=(newL);
}

eim_ImagePtr& eim_ImagePtr::create(eim_ImageType typeA) {
  ebs_Object* newL = nullptr;
  switch (static_cast<int32>(typeA)) {
    case 1: newL = new (std::nothrow) eim_ByteImage; break;
    case 2: newL = new (std::nothrow) eim_FloatImage; break;
    case 3: newL = new (std::nothrow) eim_ComplexImage; break;
    case 4: newL = new (std::nothrow) eim_AbsPhaseImage; break;
    case 6: newL = new (std::nothrow) eim_RGBByteImage; break;
    case 9: newL = new (std::nothrow) eim_SegmLCByteImage; break;
    case 10: newL = new (std::nothrow) eim_IntImage; break;
    case 11: newL = new (std::nothrow) eim_ShortImage; break;
    case 256:
    // Both numbers build the same class, and a new pyramid reports 257 even when 256 was asked
    // for.
    case 257: newL = new (std::nothrow) eim_PyramidalImage; break;
    case 512:
    case 513:
    case 518:
    case 520:
    case 521:
    case 769: newL = new (std::nothrow) eim_StereoImage(typeA); break;
    default:
      // eim_toString itself throws for a number without a name, so 0 ends in its "undefined image
      // type", while 5 has a name and is reported here as 'JetImage'.
      throw ert_Error(
          "eim_ImagePtr& eim_ImagePtr::create( eim_ImageType typeA ): unhandled type '%s'",
          eim_toString(typeA).cStr());
  }
  if (newL == nullptr) {
    throw ert_Error(
        "eim_ImagePtr& eim_ImagePtr::create( eim_ImageType typeA ): no memory for an image of "
        "type %i",
        static_cast<int32>(typeA));
  }
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(newL);
  return operator=(ptrL);
}

esm_InStream& eim_ImagePtr::load(esm_InStream& inA) {
  ebs_ClassId storedL;
  storedL.detect(inA);
  // Testing the stored class before the object is read refuses a vector, for example, without
  // building it first.
  if (!storedL.isDerivedFrom(eim_Image::staticClassId())) {
    throw ert_Error("esm_InStream& eim_ImagePtr::load( esm_InStream& inA ): unsupported file format");
  }
  ebs_ObjectPtr objectL;
  ebs_readObjectPtr(objectL, inA);
  operator=(objectL);
  return inA;
}
