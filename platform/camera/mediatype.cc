/*
 * Gives a media type sole ownership of its format block. Constructors clear the fields before
 * anything else, because assignment frees the old block before it copies. All copying ends in the
 * assignment from AM_MEDIA_TYPE, which falls back to the cleared state when the copy fails.
 */
#include "platform/camera/mediatype.h"

#include <cstring>

namespace platform {

namespace {
void CameraMediaTypeClear(AM_MEDIA_TYPE* type) {
  std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
  type->bFixedSizeSamples = 1;
  type->lSampleSize = 1;
}
}  // namespace

CMediaType::CMediaType() { CameraMediaTypeClear(this); }

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) {
  CameraMediaTypeClear(this);
  *this = type;
}

CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE() {
  CameraMediaTypeClear(this);
  *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& other) {
  return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  // Without this test, self-assignment would free the very block it is about to copy.
  if (&other == this)
    return *this;
  FreeMediaType(*this);
  if (CopyMediaType(this, &other) != S_OK)
    CameraMediaTypeClear(this);
  return *this;
}

void CMediaType::SetSampleSize(uint32_t size) {
  // Zero means samples of varying size; lSampleSize then keeps its old value.
  if (size == 0) {
    bFixedSizeSamples = 0;
  } else {
    bFixedSizeSamples = 1;
    lSampleSize = size;
  }
}

uint8_t* CMediaType::AllocFormatBuffer(uint32_t length) {
  FreeMediaType(*this);
  pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(length));
  if (pbFormat == nullptr)
    return nullptr;
  std::memset(pbFormat, 0, length);
  cbFormat = length;
  return pbFormat;
}

}  // namespace platform
