// Messages of the audio-processing debug dump: one Event per record, with
// the Init, ReverseStream or Stream that its type names.
#ifndef MORVA_AUDIO_PROCESSING_DEBUG_MESSAGES_H_
#define MORVA_AUDIO_PROCESSING_DEBUG_MESSAGES_H_

#include <cstdint>
#include <string>

#include "pbwire/message_lite.h"

namespace morva {
namespace audioproc {

// A bytes field that points at the shared empty string until it is set.
class DumpBytesField {
 public:
  DumpBytesField();
  ~DumpBytesField();
  // Copying is deleted because a memberwise copy would duplicate the pointer alone, leaving two
  // fields on one string. A class with a DumpBytesField member therefore has no implicit copy
  // either, and content moves between messages through MergeFrom.
  DumpBytesField(const DumpBytesField&) = delete;
  DumpBytesField& operator=(const DumpBytesField&) = delete;

  // Dereferences without a null check, so value_ must point at a string for the whole life of the
  // field. The shared empty string makes that true before a value is set.
  const std::string& get() const { return *value_; }
  std::string* mutable_value();
  void clear();

 private:
  // May be the string that other unset fields also point at, so it must not be written through
  // until the field has a string of its own.
  std::string* value_;
};

// What the four messages share: creation, merging through MergeFrom and
// the size cached by ByteSize.
template <typename T>
class DumpMessage : public pbwire::MessageLite {
 public:
  // Allocates with plain new and gives the object to the caller. T has to be default
  // constructible.
  pbwire::MessageLite* New() const override { return new T; }
  // No required fields unless the message says otherwise.
  bool IsInitialized() const override { return true; }
  // Both casts are unchecked: this object must be a T, and other must be the same message type, or
  // the behaviour is undefined. The work is then done by the MergeFrom of T, which replaces the
  // virtual call with a typed one.
  void CheckTypeAndMergeFrom(const pbwire::MessageLite& other) override {
    static_cast<T*>(this)->MergeFrom(static_cast<const T&>(other));
  }
  // Returns what CacheSize stored last and computes nothing, so ByteSize has to run after a change
  // and before this value is used. It is 0 until then.
  int GetCachedSize() const override { return cached_size_; }

 protected:
  // Hands its argument back so that a ByteSize can store and return the total in one statement. It
  // is const because ByteSize is const.
  int CacheSize(int size) const {
    cached_size_ = size;
    return size;
  }

 private:
  // Mutable so that const sizing can fill it. The setters do not reset it, so it goes stale as
  // soon as a field changes.
  mutable int cached_size_ = 0;
};

class Init : public DumpMessage<Init> {
 public:
  Init();
  ~Init() override;
  static const Init& default_instance();

  std::string GetTypeName() const override;
  void Clear() override;
  bool MergePartialFromCodedStream(pbwire::CodedInputStream* input) override;
  int ByteSize() const override;
  void SerializeWithCachedSizes(pbwire::CodedOutputStream* output) const override;
  void MergeFrom(const Init& from);

  // Presence is kept apart from the value: a rate explicitly set to 0 gives true here, while an
  // untouched one gives false although sample_rate() returns 0 for both.
  bool has_sample_rate() const { return has_bits_ & 1u; }
  int32_t sample_rate() const { return sample_rate_; }
  void set_sample_rate(int32_t value) { has_bits_ |= 1u; sample_rate_ = value; }
  bool has_device_sample_rate() const { return has_bits_ & 2u; }
  int32_t device_sample_rate() const { return device_sample_rate_; }
  void set_device_sample_rate(int32_t value) { has_bits_ |= 2u; device_sample_rate_ = value; }
  bool has_num_input_channels() const { return has_bits_ & 4u; }
  int32_t num_input_channels() const { return num_input_channels_; }
  void set_num_input_channels(int32_t value) { has_bits_ |= 4u; num_input_channels_ = value; }
  bool has_num_output_channels() const { return has_bits_ & 8u; }
  int32_t num_output_channels() const { return num_output_channels_; }
  void set_num_output_channels(int32_t value) { has_bits_ |= 8u; num_output_channels_ = value; }
  bool has_num_reverse_channels() const { return has_bits_ & 16u; }
  int32_t num_reverse_channels() const { return num_reverse_channels_; }
  void set_num_reverse_channels(int32_t value) { has_bits_ |= 16u; num_reverse_channels_ = value; }

 private:
  // One bit per field, in declaration order. Setting sample_rate and num_output_channels gives 1 |
  // 8 = 9. The masks in the accessors above must stay distinct, or setting one field would mark
  // another as present.
  uint32_t has_bits_ = 0;
  int32_t sample_rate_ = 0;
  int32_t device_sample_rate_ = 0;
  int32_t num_input_channels_ = 0;
  int32_t num_output_channels_ = 0;
  int32_t num_reverse_channels_ = 0;
};

class ReverseStream : public DumpMessage<ReverseStream> {
 public:
  ReverseStream();
  ~ReverseStream() override;
  static const ReverseStream& default_instance();

  std::string GetTypeName() const override;
  void Clear() override;
  bool MergePartialFromCodedStream(pbwire::CodedInputStream* input) override;
  int ByteSize() const override;
  void SerializeWithCachedSizes(pbwire::CodedOutputStream* output) const override;
  void MergeFrom(const ReverseStream& from);

  bool has_data() const { return has_bits_ & 1u; }
  const std::string& data() const { return data_.get(); }
  // The length travels separately, so zero bytes inside the audio data do not end it.
  void set_data(const void* value, size_t size);
  std::string* mutable_data();

 private:
  uint32_t has_bits_ = 0;
  // An empty string here does not mean the field is absent; bit 1 of has_bits_ decides that.
  DumpBytesField data_;
};

class Stream : public DumpMessage<Stream> {
 public:
  Stream();
  ~Stream() override;
  static const Stream& default_instance();

  std::string GetTypeName() const override;
  void Clear() override;
  bool MergePartialFromCodedStream(pbwire::CodedInputStream* input) override;
  int ByteSize() const override;
  void SerializeWithCachedSizes(pbwire::CodedOutputStream* output) const override;
  void MergeFrom(const Stream& from);

  bool has_input_data() const { return has_bits_ & 1u; }
  const std::string& input_data() const { return input_data_.get(); }
  void set_input_data(const void* value, size_t size);
  std::string* mutable_input_data();
  bool has_output_data() const { return has_bits_ & 2u; }
  const std::string& output_data() const { return output_data_.get(); }
  void set_output_data(const void* value, size_t size);
  std::string* mutable_output_data();
  bool has_delay() const { return has_bits_ & 4u; }
  int32_t delay() const { return delay_; }
  void set_delay(int32_t value) { has_bits_ |= 4u; delay_ = value; }
  bool has_drift() const { return has_bits_ & 8u; }
  int32_t drift() const { return drift_; }
  // Drift can be negative, and its wire form maps small negative numbers to small varints: -1 is
  // written as the single byte 01.
  void set_drift(int32_t value) { has_bits_ |= 8u; drift_ = value; }
  bool has_level() const { return has_bits_ & 16u; }
  int32_t level() const { return level_; }
  void set_level(int32_t value) { has_bits_ |= 16u; level_ = value; }

 private:
  // Bits 1 and 2 belong to the two bytes fields, and 4, 8 and 16 to delay, drift and level.
  uint32_t has_bits_ = 0;
  DumpBytesField input_data_;
  DumpBytesField output_data_;
  int32_t delay_ = 0;
  int32_t drift_ = 0;
  int32_t level_ = 0;
};

class Event : public DumpMessage<Event> {
 public:
  enum Type {
    INIT = 0,
    REVERSE_STREAM = 1,
    STREAM = 2,
  };
  // A plain range test is enough because the enumerators run from 0 to 2 without gaps. A value
  // such as 7 is refused. A new type added after STREAM needs the upper bound moved as well.
  static bool Type_IsValid(int value) { return value >= INIT && value <= STREAM; }

  Event();
  ~Event() override;
  static const Event& default_instance();

  std::string GetTypeName() const override;
  void Clear() override;
  // Only when the type is present.
  bool IsInitialized() const override;
  bool MergePartialFromCodedStream(pbwire::CodedInputStream* input) override;
  int ByteSize() const override;
  void SerializeWithCachedSizes(pbwire::CodedOutputStream* output) const override;
  void MergeFrom(const Event& from);

  bool has_type() const { return has_bits_ & 1u; }
  // Returns INIT when no type was set, so has_type() must be asked first to tell a real INIT from
  // an absent type.
  Type type() const { return type_; }
  // Leaves the sub-messages alone. An event can hold several of them at once, whatever its type
  // says.
  void set_type(Type value) { has_bits_ |= 1u; type_ = value; }

  // The mutable accessors create the sub-message on first use and mark it
  // present; Clear keeps it allocated.
  bool has_init() const { return has_bits_ & 2u; }
  // Readers get a reference even when nothing was allocated. One taken from the default instance
  // does not follow a later mutable_init(), which creates a separate object.
  const Init& init() const { return init_ ? *init_ : Init::default_instance(); }
  Init* mutable_init();
  bool has_reverse_stream() const { return has_bits_ & 4u; }
  const ReverseStream& reverse_stream() const {
    return reverse_stream_ ? *reverse_stream_ : ReverseStream::default_instance();
  }
  ReverseStream* mutable_reverse_stream();
  bool has_stream() const { return has_bits_ & 8u; }
  const Stream& stream() const { return stream_ ? *stream_ : Stream::default_instance(); }
  Stream* mutable_stream();

 private:
  uint32_t has_bits_ = 0;
  Type type_ = INIT;
  // A non-null pointer does not prove presence, since a cleared event keeps its sub-messages. Test
  // has_bits_ for presence and the pointer for allocation.
  Init* init_ = nullptr;
  ReverseStream* reverse_stream_ = nullptr;
  Stream* stream_ = nullptr;
};

}  // namespace audioproc
}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_DEBUG_MESSAGES_H_
