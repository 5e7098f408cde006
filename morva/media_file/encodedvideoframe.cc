/*
 * Owns and grows the byte buffer of an encoded video frame. Growth allocates and copies before it
 * frees, so a failed allocation loses nothing.
 */
#include "morva/media_file/encodedvideoframe.h"

#include <cstring>
#include <new>

namespace morva {

EncodedVideoFrame::EncodedVideoFrame()
    : payloadType(0),
      timeStamp(0),
      renderTimeMs(0),
      encodedWidth(0),
      encodedHeight(0),
      payloadData(nullptr),
      payloadSize(0),
      bufferSize(0),
      frameType(kVideoFrameDelta),
      codec(kVideoCodecUnknown) {}

EncodedVideoFrame::~EncodedVideoFrame() { delete[] payloadData; }

int32_t EncodedVideoFrame::VerifyAndAllocate(uint32_t newSize) {
  // A request for 0 bytes also ends here, so payloadData can still be null after success.
  if (newSize <= bufferSize)
    return 0;
  uint8_t* grown = new (std::nothrow) uint8_t[newSize];
  if (grown == nullptr)
    return -1;
  if (payloadData != nullptr && payloadSize > 0)
    std::memcpy(grown, payloadData, payloadSize);
  delete[] payloadData;
  payloadData = grown;
  bufferSize = newSize;
  return 0;
}

}  // namespace morva
