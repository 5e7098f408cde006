/*
 * Implements the buffer's reference counting and bounds: a pointer handed out by QueryInterface
 * carries its own reference, and the Release that brings the count to 0 deletes the object
 * together with its bytes.
 */
#include "morva/audio_device/dmooutputbuffer.h"

namespace morva {

DmoOutputBuffer::DmoOutputBuffer(uint32_t maxLength)
    : _data(new uint8_t[maxLength]()), _maxLength(maxLength) {}

platform::HRESULT DmoOutputBuffer::QueryInterface(platform::REFIID riid,
                                                  void** object) {
  if (object == nullptr)
    return platform::E_POINTER;
  if (riid != platform::IID_IMediaBuffer && riid != platform::IID_IUnknown) {
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  *object = static_cast<platform::IMediaBuffer*>(this);
  AddRef();
  return platform::S_OK;
}

uint32_t DmoOutputBuffer::AddRef() { return ++_refCount; }

uint32_t DmoOutputBuffer::Release() {
  // The new count is kept in a local because no member may be read after the delete.
  const uint32_t refCount = --_refCount;
  if (refCount == 0)
    delete this;
  return refCount;
}

platform::HRESULT DmoOutputBuffer::SetLength(uint32_t length) {
  // A length equal to the capacity is accepted; a larger one leaves the old length in force.
  if (length > _maxLength)
    return platform::E_INVALIDARG;
  _length = length;
  return platform::S_OK;
}

platform::HRESULT DmoOutputBuffer::GetMaxLength(uint32_t* maxLength) {
  if (maxLength == nullptr)
    return platform::E_POINTER;
  *maxLength = _maxLength;
  return platform::S_OK;
}

platform::HRESULT DmoOutputBuffer::GetBufferAndLength(uint8_t** buffer,
                                                      uint32_t* length) {
  if (buffer == nullptr || length == nullptr)
    return platform::E_POINTER;
  *buffer = _data.get();
  *length = _length;
  return platform::S_OK;
}

}  // namespace morva
