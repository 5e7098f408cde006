// A media type that owns its format block, as the base classes use it.
#ifndef PLATFORM_CAMERA_MEDIATYPE_H_
#define PLATFORM_CAMERA_MEDIATYPE_H_

#include <cstdint>

#include "platform/camera/dshow.h"

namespace platform {

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const AM_MEDIA_TYPE& type);
  ~CMediaType();
  CMediaType(const CMediaType& other);
  CMediaType& operator=(const CMediaType& other);
  CMediaType& operator=(const AM_MEDIA_TYPE& other);

  const GUID* Type() const { return &majortype; }
  const GUID* Subtype() const { return &subtype; }
  const GUID* FormatType() const { return &formattype; }
  uint8_t* Format() const { return pbFormat; }
  uint32_t FormatLength() const { return cbFormat; }

  void SetType(const GUID* type) { majortype = *type; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  void SetTemporalCompression(bool compressed) {
    bTemporalCompression = compressed ? 1 : 0;
  }
  void SetSampleSize(uint32_t size);
  // A zeroed format block of |length| bytes (the old one freed); null when
  // it cannot be had.
  uint8_t* AllocFormatBuffer(uint32_t length);
  bool IsValid() const { return majortype != GUID_NULL; }
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_MEDIATYPE_H_
