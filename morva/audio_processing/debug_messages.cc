/*
 * Implements the messages that make up a debug dump, together with their reading and writing in
 * the protocol buffer wire format. An Event holds a type and, as needed, an Init, a ReverseStream
 * or a Stream, which it creates on first use and owns. Parsing loops over tags, stores the known
 * fields and skips the rest. Writing takes two passes: ByteSize() computes and caches the sizes,
 * then SerializeWithCachedSizes() relies on them, so a message must not change in between. Default
 * instances are shared and are created once, at program start or on first request.
 */
#include "morva/audio_processing/debug_messages.h"

#include "pbwire/stubs/common.h"
#include "pbwire/wire_format_lite.h"

namespace morva {
namespace audioproc {

namespace {

using pbwire::CodedInputStream;
using pbwire::CodedOutputStream;
using pbwire::WireFormatLite;

// Handed to the version check and to the checks against merging a message into itself, to say
// where they were made.
const char kDebugMessagesUnit[] = "morva/audio_processing/debug_messages.cc";

// The shared default instances. They are set once during registration and owned here until
// shutdown; default_instance() gives them out as const references.
Init* default_init = nullptr;
ReverseStream* default_reverse_stream = nullptr;
Stream* default_stream = nullptr;
Event* default_event = nullptr;

// Called at library shutdown. The pointers keep their old values, so no default instance may be
// used after this.
void DeleteDebugMessageDefaults() {
  delete default_init;
  delete default_reverse_stream;
  delete default_stream;
  delete default_event;
}

// Registration at program start: the version check and the default
// instances.
void RegisterDebugMessages() {
  // Comes first, so that no message is built before the library version has been checked.
  pbwire::VerifyVersion(2004002, 2004000, kDebugMessagesUnit);
  default_init = new Init;
  default_reverse_stream = new ReverseStream;
  default_stream = new Stream;
  default_event = new Event;
  // Registered last, when all four instances exist and there is something to delete.
  pbwire::OnShutdown(&DeleteDebugMessageDefaults);
}

// Both the start-up object below and each default_instance() go through this guard. Whichever
// comes first does the registration, and later calls do nothing.
pbwire::PbwireOnce debug_messages_once;

void EnsureDebugMessagesRegistered() {
  debug_messages_once.Init(&RegisterDebugMessages);
}

// Its constructor runs during static initialisation, so the version check happens at program start
// even if nobody asks for a default instance.
struct DebugMessagesRegistrar {
  DebugMessagesRegistrar() { EnsureDebugMessagesRegistered(); }
} debug_messages_registrar;

// Must be constexpr because the results serve as case labels. A tag is the field number shifted
// left by three bits plus the wire type: field 1 as a varint gives 8, field 2 with a length gives
// 18.
constexpr uint32_t DumpTag(int field, WireFormatLite::WireType type) {
  return WireFormatLite::MakeTag(field, type);
}

// What a field that the parser does not know leaves to do.
enum DumpSkipResult { kDumpFieldSkipped, kDumpMessageEnded, kDumpParseFailed };

// Fields this parser does not know are dropped; a tag of 0 or the end of
// a group ends the message.
DumpSkipResult DumpSkipUnknown(CodedInputStream* input, uint32_t tag) {
  // The parse loops read the result in three ways: a skipped field means read the next tag, an
  // ended message means return true, and a failure means return false.
  if (tag == 0 ||
      WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_END_GROUP) {
    return kDumpMessageEnded;
  }
  // Nothing receives the skipped bytes, so a message that is parsed and written again loses its
  // unknown fields.
  return WireFormatLite::SkipField(input, tag, nullptr) ? kDumpFieldSkipped : kDumpParseFailed;
}

// Parses a length-delimited sub-message into |message|.
bool DumpReadMessage(CodedInputStream* input, pbwire::MessageLite* message) {
  uint32_t length;
  if (!input->ReadVarint32(&length)) return false;
  // The depth is counted up even when the limit refuses it, so it is taken back on this path as
  // well. Deeply nested input is stopped here instead of using up the stack.
  if (!input->IncrementRecursionDepth()) {
    input->DecrementRecursionDepth();
    return false;
  }
  // Confines the sub-message to its declared length. The previous limit comes back from the call
  // and must be restored below whether or not parsing succeeded, or the outer message would end in
  // the wrong place.
  int limit = input->PushLimit(static_cast<int>(length));
  // The sub-message must fill its declared length: one cut off by the end
  // of the input is refused.
  bool parsed = message->MergePartialFromCodedStream(input) &&
                input->ConsumedEntireMessage() && input->BytesUntilLimit() == 0;
  input->PopLimit(limit);
  input->DecrementRecursionDepth();
  return parsed;
}

// One byte for the tag, which is enough for field numbers up to 15, then the length as a varint
// and the body: a body of 13 bytes takes 1 + 1 + 13 = 15. Calling ByteSize() also caches the
// sub-message's size for the writing pass.
int DumpMessageSize(const pbwire::MessageLite& message) {
  return 1 + WireFormatLite::LengthDelimitedSize(message.ByteSize());
}

}  // namespace

// ---------------------------------------------------------------------------

DumpBytesField::DumpBytesField()
    : value_(const_cast<std::string*>(&pbwire::GetEmptyString())) {}

// The address of the shared empty string means that nothing has been allocated. That string
// belongs to the library and must not be deleted.
DumpBytesField::~DumpBytesField() {
  if (value_ != &pbwire::GetEmptyString()) delete value_;
}

// Allocates a string of its own on first use, so that a caller never writes to the shared empty
// one.
std::string* DumpBytesField::mutable_value() {
  if (value_ == &pbwire::GetEmptyString()) value_ = new std::string;
  return value_;
}

// Keeps an allocated string for reuse and leaves the shared one untouched.
void DumpBytesField::clear() {
  if (value_ != &pbwire::GetEmptyString()) value_->clear();
}

// ---------------------------------------------------------------------------
// Init

Init::Init() {}
Init::~Init() {}

// Registers first if needed, so the reference is valid even when asked for before the start-up
// object has run.
const Init& Init::default_instance() {
  EnsureDebugMessagesRegistered();
  return *default_init;
}

std::string Init::GetTypeName() const { return "morva.audioproc.Init"; }

// Resets the values along with the presence bits, so an absent field does not keep an old value.
void Init::Clear() {
  sample_rate_ = device_sample_rate_ = num_input_channels_ = 0;
  num_output_channels_ = num_reverse_channels_ = 0;
  has_bits_ = 0;
}

// Copies only the fields present in the source; the others keep their value here. Going through
// the setters marks them as present.
void Init::MergeFrom(const Init& from) {
  PBWIRE_CHECK_NE(&from, this, kDebugMessagesUnit);
  if (from.has_sample_rate()) set_sample_rate(from.sample_rate());
  if (from.has_device_sample_rate()) set_device_sample_rate(from.device_sample_rate());
  if (from.has_num_input_channels()) set_num_input_channels(from.num_input_channels());
  if (from.has_num_output_channels()) set_num_output_channels(from.num_output_channels());
  if (from.has_num_reverse_channels()) set_num_reverse_channels(from.num_reverse_channels());
}

// Adds to what the message already holds and does not clear it first. If a field occurs more than
// once, the last value wins.
bool Init::MergePartialFromCodedStream(CodedInputStream* input) {
  while (true) {
    uint32_t tag = input->ReadTag();
    int32_t value;
    // All fields here are varints, so the wire type is checked once for all. The test for 0 is
    // needed because the end of input also yields a tag whose wire type bits read as varint. A
    // known field number with another wire type falls through to the skipping code.
    if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_VARINT &&
        tag != 0) {
      switch (WireFormatLite::GetTagFieldNumber(tag)) {
        case 1:
          if (!WireFormatLite::ReadInt32(input, &value)) return false;
          set_sample_rate(value);
          continue;
        case 2:
          if (!WireFormatLite::ReadInt32(input, &value)) return false;
          set_device_sample_rate(value);
          continue;
        case 3:
          if (!WireFormatLite::ReadInt32(input, &value)) return false;
          set_num_input_channels(value);
          continue;
        case 4:
          if (!WireFormatLite::ReadInt32(input, &value)) return false;
          set_num_output_channels(value);
          continue;
        case 5:
          if (!WireFormatLite::ReadInt32(input, &value)) return false;
          set_num_reverse_channels(value);
          continue;
        // The break leaves only the switch and reaches the skipping code below, whereas the
        // continue statements above go on to the next tag.
        default:
          break;
      }
    }
    DumpSkipResult skipped = DumpSkipUnknown(input, tag);
    if (skipped != kDumpFieldSkipped) return skipped == kDumpMessageEnded;
  }
}

// Each present field takes one tag byte plus its varint: a rate of 16000 needs two bytes and so
// counts 3, while 48000 needs three and counts 4. The conditions must match those in
// SerializeWithCachedSizes(), or the length written before the message would be wrong.
int Init::ByteSize() const {
  int size = 0;
  if (has_sample_rate()) size += 1 + WireFormatLite::Int32Size(sample_rate_);
  if (has_device_sample_rate()) size += 1 + WireFormatLite::Int32Size(device_sample_rate_);
  if (has_num_input_channels()) size += 1 + WireFormatLite::Int32Size(num_input_channels_);
  if (has_num_output_channels()) size += 1 + WireFormatLite::Int32Size(num_output_channels_);
  if (has_num_reverse_channels()) size += 1 + WireFormatLite::Int32Size(num_reverse_channels_);
  return CacheSize(size);
}

// Writes in ascending field number and leaves absent fields out. A field set to 0 is still
// written, because presence decides and not the value.
void Init::SerializeWithCachedSizes(CodedOutputStream* output) const {
  if (has_sample_rate()) WireFormatLite::WriteInt32(1, sample_rate_, output);
  if (has_device_sample_rate()) WireFormatLite::WriteInt32(2, device_sample_rate_, output);
  if (has_num_input_channels()) WireFormatLite::WriteInt32(3, num_input_channels_, output);
  if (has_num_output_channels()) WireFormatLite::WriteInt32(4, num_output_channels_, output);
  if (has_num_reverse_channels()) WireFormatLite::WriteInt32(5, num_reverse_channels_, output);
}

// ---------------------------------------------------------------------------
// ReverseStream

ReverseStream::ReverseStream() {}
ReverseStream::~ReverseStream() {}

const ReverseStream& ReverseStream::default_instance() {
  EnsureDebugMessagesRegistered();
  return *default_reverse_stream;
}

std::string ReverseStream::GetTypeName() const { return "morva.audioproc.ReverseStream"; }

// The string keeps its allocation, so a message reused frame after frame need not allocate again.
void ReverseStream::Clear() {
  data_.clear();
  has_bits_ = 0;
}

// Replaces the bytes held so far; nothing is appended.
void ReverseStream::MergeFrom(const ReverseStream& from) {
  PBWIRE_CHECK_NE(&from, this, kDebugMessagesUnit);
  if (from.has_data()) *mutable_data() = from.data();
}

// Copies the bytes, so the caller's buffer is free afterwards. A size of 0 still marks the field
// as present.
void ReverseStream::set_data(const void* value, size_t size) {
  mutable_data()->assign(static_cast<const char*>(value), size);
}

// Marks the field as present even if the caller then writes nothing to the string.
std::string* ReverseStream::mutable_data() {
  has_bits_ |= 1u;
  return data_.mutable_value();
}

bool ReverseStream::MergePartialFromCodedStream(CodedInputStream* input) {
  while (true) {
    uint32_t tag = input->ReadTag();
    // The full tag is compared, so field 1 with any other wire type is treated as unknown and
    // skipped.
    if (tag == DumpTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
      if (!WireFormatLite::ReadBytes(input, mutable_data())) return false;
      continue;
    }
    DumpSkipResult skipped = DumpSkipUnknown(input, tag);
    if (skipped != kDumpFieldSkipped) return skipped == kDumpMessageEnded;
  }
}

// The payload is preceded by a varint length: 320 bytes need a two-byte length and one tag byte,
// 323 in all.
int ReverseStream::ByteSize() const {
  int size = 0;
  if (has_data()) size += 1 + WireFormatLite::LengthDelimitedSize(static_cast<int>(data().size()));
  return CacheSize(size);
}

void ReverseStream::SerializeWithCachedSizes(CodedOutputStream* output) const {
  if (has_data()) WireFormatLite::WriteBytes(1, data(), output);
}

// ---------------------------------------------------------------------------
// Stream

Stream::Stream() {}
Stream::~Stream() {}

const Stream& Stream::default_instance() {
  EnsureDebugMessagesRegistered();
  return *default_stream;
}

std::string Stream::GetTypeName() const { return "morva.audioproc.Stream"; }

// Values and presence bits go together; the two strings keep their memory for the next frame.
void Stream::Clear() {
  input_data_.clear();
  output_data_.clear();
  delay_ = drift_ = level_ = 0;
  has_bits_ = 0;
}

// Field by field, absent ones left alone; the sample data is replaced as a whole, not appended.
void Stream::MergeFrom(const Stream& from) {
  PBWIRE_CHECK_NE(&from, this, kDebugMessagesUnit);
  if (from.has_input_data()) *mutable_input_data() = from.input_data();
  if (from.has_output_data()) *mutable_output_data() = from.output_data();
  if (from.has_delay()) set_delay(from.delay());
  if (from.has_drift()) set_drift(from.drift());
  if (from.has_level()) set_level(from.level());
}

void Stream::set_input_data(const void* value, size_t size) {
  mutable_input_data()->assign(static_cast<const char*>(value), size);
}

// Bit 1 stands for the input and bit 2 for the output, so each can be present without the other.
std::string* Stream::mutable_input_data() {
  has_bits_ |= 1u;
  return input_data_.mutable_value();
}

void Stream::set_output_data(const void* value, size_t size) {
  mutable_output_data()->assign(static_cast<const char*>(value), size);
}

std::string* Stream::mutable_output_data() {
  has_bits_ |= 2u;
  return output_data_.mutable_value();
}

// Switches on the whole tag, number and wire type together, since the fields use different wire
// types. A mismatch ends up in the default branch and is skipped.
bool Stream::MergePartialFromCodedStream(CodedInputStream* input) {
  while (true) {
    uint32_t tag = input->ReadTag();
    int32_t value;
    switch (tag) {
      case DumpTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED):
        if (!WireFormatLite::ReadBytes(input, mutable_input_data())) return false;
        continue;
      case DumpTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED):
        if (!WireFormatLite::ReadBytes(input, mutable_output_data())) return false;
        continue;
      case DumpTag(3, WireFormatLite::WIRETYPE_VARINT):
        if (!WireFormatLite::ReadInt32(input, &value)) return false;
        set_delay(value);
        continue;
      case DumpTag(4, WireFormatLite::WIRETYPE_VARINT):
        // Drift is read with the signed zigzag form, unlike delay and level. Size, writer and
        // reader must all use the same form, or the value would come back changed.
        if (!WireFormatLite::ReadSInt32(input, &value)) return false;
        set_drift(value);
        continue;
      case DumpTag(5, WireFormatLite::WIRETYPE_VARINT):
        if (!WireFormatLite::ReadInt32(input, &value)) return false;
        set_level(value);
        continue;
      default:
        break;
    }
    DumpSkipResult skipped = DumpSkipUnknown(input, tag);
    if (skipped != kDumpFieldSkipped) return skipped == kDumpMessageEnded;
  }
}

int Stream::ByteSize() const {
  int size = 0;
  if (has_input_data()) {
    size += 1 + WireFormatLite::LengthDelimitedSize(static_cast<int>(input_data().size()));
  }
  if (has_output_data()) {
    size += 1 + WireFormatLite::LengthDelimitedSize(static_cast<int>(output_data().size()));
  }
  if (has_delay()) size += 1 + WireFormatLite::Int32Size(delay_);
  // Zigzag keeps small negative values short: -1 is stored as 1 and takes one byte, where the
  // plain int32 form would take ten.
  if (has_drift()) size += 1 + WireFormatLite::SInt32Size(drift_);
  if (has_level()) size += 1 + WireFormatLite::Int32Size(level_);
  return CacheSize(size);
}

// Uses the same presence tests as ByteSize(), in ascending field number.
void Stream::SerializeWithCachedSizes(CodedOutputStream* output) const {
  if (has_input_data()) WireFormatLite::WriteBytes(1, input_data(), output);
  if (has_output_data()) WireFormatLite::WriteBytes(2, output_data(), output);
  if (has_delay()) WireFormatLite::WriteInt32(3, delay_, output);
  if (has_drift()) WireFormatLite::WriteSInt32(4, drift_, output);
  if (has_level()) WireFormatLite::WriteInt32(5, level_, output);
}

// ---------------------------------------------------------------------------
// Event

Event::Event() {}

// The Event owns its sub-messages; those never created are null, and deleting null does nothing.
Event::~Event() {
  delete init_;
  delete reverse_stream_;
  delete stream_;
}

const Event& Event::default_instance() {
  EnsureDebugMessagesRegistered();
  return *default_event;
}

std::string Event::GetTypeName() const { return "morva.audioproc.Event"; }

// Sub-messages are emptied but not freed, so the next mutable call returns the same object. One
// whose bit is not set was either never created or emptied by an earlier Clear(), so no old
// content can reappear.
void Event::Clear() {
  type_ = INIT;
  if (has_init()) init_->Clear();
  if (has_reverse_stream()) reverse_stream_->Clear();
  if (has_stream()) stream_->Clear();
  has_bits_ = 0;
}

// The type is the only field an Event must have; the sub-messages are optional.
bool Event::IsInitialized() const { return has_type(); }

// Sub-messages are merged field by field, so fields missing in the source keep their value in this
// one.
void Event::MergeFrom(const Event& from) {
  PBWIRE_CHECK_NE(&from, this, kDebugMessagesUnit);
  if (from.has_type()) set_type(from.type());
  if (from.has_init()) mutable_init()->MergeFrom(from.init());
  if (from.has_reverse_stream()) mutable_reverse_stream()->MergeFrom(from.reverse_stream());
  if (from.has_stream()) mutable_stream()->MergeFrom(from.stream());
}

// Sets the bit and makes sure the object exists. The two always go together, which is why the size
// and writing code may dereference the pointer after testing only the bit.
Init* Event::mutable_init() {
  has_bits_ |= 2u;
  if (init_ == nullptr) init_ = new Init;
  return init_;
}

ReverseStream* Event::mutable_reverse_stream() {
  has_bits_ |= 4u;
  if (reverse_stream_ == nullptr) reverse_stream_ = new ReverseStream;
  return reverse_stream_;
}

Stream* Event::mutable_stream() {
  has_bits_ |= 8u;
  if (stream_ == nullptr) stream_ = new Stream;
  return stream_;
}

// Sub-messages are parsed by DumpReadMessage() into the existing object, so one that occurs twice
// in the input is merged instead of replaced.
bool Event::MergePartialFromCodedStream(CodedInputStream* input) {
  while (true) {
    uint32_t tag = input->ReadTag();
    switch (tag) {
      case DumpTag(1, WireFormatLite::WIRETYPE_VARINT): {
        int32_t value;
        if (!WireFormatLite::ReadInt32(input, &value)) return false;
        // An unknown type leaves the field absent.
        if (Type_IsValid(value)) set_type(static_cast<Type>(value));
        // Reached for an unknown type too: its value has been consumed, and parsing goes on with
        // the next field.
        continue;
      }
      case DumpTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED):
        if (!DumpReadMessage(input, mutable_init())) return false;
        continue;
      case DumpTag(3, WireFormatLite::WIRETYPE_LENGTH_DELIMITED):
        if (!DumpReadMessage(input, mutable_reverse_stream())) return false;
        continue;
      case DumpTag(4, WireFormatLite::WIRETYPE_LENGTH_DELIMITED):
        if (!DumpReadMessage(input, mutable_stream())) return false;
        continue;
      default:
        break;
    }
    DumpSkipResult skipped = DumpSkipUnknown(input, tag);
    if (skipped != kDumpFieldSkipped) return skipped == kDumpMessageEnded;
  }
}

// Has to run before writing, as it also makes each present sub-message compute and cache its own
// size, from which the length in front of it is written.
int Event::ByteSize() const {
  int size = 0;
  if (has_type()) size += 1 + WireFormatLite::Int32Size(type_);
  if (has_init()) size += DumpMessageSize(*init_);
  if (has_reverse_stream()) size += DumpMessageSize(*reverse_stream_);
  if (has_stream()) size += DumpMessageSize(*stream_);
  return CacheSize(size);
}

// Relies on the sizes cached by ByteSize(); a sub-message changed since then would be written with
// the wrong length.
void Event::SerializeWithCachedSizes(CodedOutputStream* output) const {
  if (has_type()) WireFormatLite::WriteInt32(1, type_, output);
  if (has_init()) WireFormatLite::WriteMessage(2, *init_, output);
  if (has_reverse_stream()) WireFormatLite::WriteMessage(3, *reverse_stream_, output);
  if (has_stream()) WireFormatLite::WriteMessage(4, *stream_, output);
}

}  // namespace audioproc
}  // namespace morva
