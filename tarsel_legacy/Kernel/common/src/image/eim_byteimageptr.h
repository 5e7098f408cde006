// A counted pointer typed to byte images; a new pointer holds a new empty
// byte image of which it is the only owner.
#ifndef TARSEL_IMAGE_EIM_BYTEIMAGEPTR_H_
#define TARSEL_IMAGE_EIM_BYTEIMAGEPTR_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class eim_ByteImagePtr : public ert_TmplRefPtr<eim_ByteImage> {
 public:
  eim_ByteImagePtr();
  eim_ByteImagePtr(const eim_ByteImagePtr&) = default;
  virtual ~eim_ByteImagePtr() = default;
  eim_ByteImagePtr& operator=(const eim_ByteImagePtr&) = default;
};

#endif  // TARSEL_IMAGE_EIM_BYTEIMAGEPTR_H_
