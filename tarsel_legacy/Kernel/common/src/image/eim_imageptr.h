// The counted pointer through which images of a kind known only at run time
// are held: work images inside the image classes, images of data carriers.
// It holds nothing or an object derived from eim_Image.
#ifndef TARSEL_IMAGE_EIM_IMAGEPTR_H_
#define TARSEL_IMAGE_EIM_IMAGEPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class eim_ImagePtr : public ebs_ObjectPtr {
 public:
  eim_ImagePtr() = default;
  // Holds |imageA| (null: nothing), adding a reference.
  explicit eim_ImagePtr(eim_Image* imageA) : ebs_ObjectPtr(imageA) {}
  eim_ImagePtr(const eim_ImagePtr&) = default;
  ~eim_ImagePtr() override = default;
  eim_ImagePtr& operator=(const eim_ImagePtr&) = default;

  // An empty source empties the pointer; an image is shared; any other
  // object throws and leaves the pointer as it is.
  eim_ImagePtr& operator=(const ebs_ObjectPtr& objectPtrA);
  // A new object of an image class, of which this pointer becomes the only
  // owner. A class that is no image, or one its library does not create,
  // throws and leaves the pointer as it is.
  eim_ImagePtr& create(const ebs_ClassId& classIdA);
  // A new empty image of the kind the image type names (1, 2, 3, 4, 6, 9,
  // 10, 11; 256 and 257 a pyramid; 512, 513, 518, 520, 521 and 769 a stereo
  // image of that type). Other types throw and leave the pointer as it is.
  eim_ImagePtr& create(eim_ImageType typeA);
  // Reads the image stored at the stream's position (inline or through a
  // file reference). A stream that does not hold an image class throws
  // "unsupported file format" and leaves the pointer as it is.
  esm_InStream& load(esm_InStream& inA);

  eim_Image* image() const { return static_cast<eim_Image*>(get()); }
  eim_Image* operator->() const { return image(); }
  eim_Image& operator*() const { return *image(); }
};

// The work image of class |Image| that |ptrA| holds; one is made (in place
// of what it holds) when it holds none of that class.
template <class Image>
Image& eim_workImage(eim_ImagePtr& ptrA) {
  if (dynamic_cast<Image*>(ptrA.image()) == nullptr) ptrA.create(Image::staticClassId());
  return static_cast<Image&>(*ptrA);
}

#endif  // TARSEL_IMAGE_EIM_IMAGEPTR_H_
