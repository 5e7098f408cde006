// Base of every message class: sizing, serialising and parsing without
// descriptors or reflection.
#ifndef PBWIRE_MESSAGE_LITE_H_
#define PBWIRE_MESSAGE_LITE_H_

#include <cstdint>
#include <string>

#include "pbwire/io/coded_stream.h"

namespace pbwire {

class MessageLite {
 public:
  MessageLite() = default;
  virtual ~MessageLite();

  virtual std::string GetTypeName() const = 0;
  // A new default message of the same class, owned by the caller.
  virtual MessageLite* New() const = 0;
  virtual void Clear() = 0;
  // Every required field present.
  virtual bool IsInitialized() const = 0;
  virtual std::string InitializationErrorString() const;
  // Merging a message into itself is FATAL.
  virtual void CheckTypeAndMergeFrom(const MessageLite& other) = 0;
  virtual bool MergePartialFromCodedStream(CodedInputStream* input) = 0;
  // The encoded size; also cached by this message and its sub-messages.
  virtual int ByteSize() const = 0;
  virtual void SerializeWithCachedSizes(CodedOutputStream* output) const = 0;
  // Writes the cached size's bytes at |target|; returns their end.
  virtual uint8_t* SerializeWithCachedSizesToArray(uint8_t* target) const;
  virtual int GetCachedSize() const = 0;

  // Replaces or extends |output| with the encoding; always true. Required
  // fields are not verified.
  bool SerializeToString(std::string* output) const;
  bool AppendToString(std::string* output) const;

  // Clears the message and parses |size| bytes into it: false for malformed
  // or cut-off input, bytes after the message or (ParseFromArray) a
  // missing required field.
  bool ParseFromArray(const void* data, int size);
  bool ParsePartialFromArray(const void* data, int size);

  MessageLite(const MessageLite&) = delete;
  MessageLite& operator=(const MessageLite&) = delete;
};

}  // namespace pbwire

#endif  // PBWIRE_MESSAGE_LITE_H_
