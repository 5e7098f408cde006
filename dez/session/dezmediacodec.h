// Negotiated codec descriptions of the kit path: one RTP payload format with
// its clock rate, channels, related payload types, feedback attributes and
// format parameters, and the vectors that hold them. Records are built in
// place and copied deeply (strings and lists duplicated, never shared);
// everything they own comes from the allocator they carry. A failed
// construct or copy leaves nothing to destroy; a failed assignment leaves
// empty, destroyable fields.
//
// An "rtx" codec (named "rtx", association flag set) retransmits the
// packets of its associated payload type.
#ifndef DEZ_SESSION_DEZMEDIACODEC_H_
#define DEZ_SESSION_DEZMEDIACODEC_H_

#include <cstdint>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace dez {

// Media types of the kit path.
enum DezMediaType {
  DEZ_MEDIA_VIDEO = 0,
  DEZ_MEDIA_AUDIO = 1,
  DEZ_MEDIA_APPLICATION = 2,
  DEZ_MEDIA_TEXT = 3,
  DEZ_MEDIA_MESSAGE = 4,
};
constexpr int kDezMediaTypes = 5;
// "video", "audio", "application", "text", "message"; "unknown" otherwise.
const char* DezMediaTypeGetName(int media_type);

// A payload type still to be assigned.
constexpr int32_t kDezPayloadTypeUnassigned = 255;

struct DezNameValue {
  platform::DezString name;
  platform::DezString value;
};
DezNameValue* DezNameValueConstruct(DezNameValue* pair, const char* name, const char* value,
                                    const platform::DezAllocator* allocator);
DezNameValue* DezNameValueConstructCopy(DezNameValue* pair, const DezNameValue* from);
void DezNameValueDestruct(DezNameValue* pair);

// A feedback attribute of a codec, or an RTCP feedback name of a
// connection ("abafb", "albr").
struct DezAttribute {
  platform::DezString name;
  platform::DezVector<DezNameValue> parameters;
  uint32_t word;
};
DezAttribute* DezAttributeConstruct(DezAttribute* attribute, const char* name,
                                    const platform::DezAllocator* allocator);
DezAttribute* DezAttributeConstructCopy(DezAttribute* attribute, const DezAttribute* from);
void DezAttributeDestruct(DezAttribute* attribute);

struct DezMediaCodec {
  int32_t payload_type;             // 0-127, or kDezPayloadTypeUnassigned
  int32_t associated_payload_type;  // meaningful with |associated|
  platform::DezString name;
  uint32_t clock_rate;
  uint32_t channels;
  platform::DezVector<int32_t> related_payload_types;  // meaningful with the flag
  platform::DezVector<DezAttribute> feedback;
  platform::DezVector<DezNameValue> parameters;
  uint8_t has_related_payload_types;
  uint8_t associated;
  const platform::DezAllocator* allocator;
};

// Clock rate 0, one channel, empty lists, flags clear. Null for a payload
// type other than 0-127 or kDezPayloadTypeUnassigned, a missing name, or
// without memory.
DezMediaCodec* DezMediaCodecConstruct(DezMediaCodec* codec, int32_t payload_type, const char* name,
                                      const platform::DezAllocator* allocator);
DezMediaCodec* DezMediaCodecConstructRtx(DezMediaCodec* codec, int32_t payload_type,
                                         uint32_t clock_rate, int32_t associated_payload_type,
                                         const platform::DezAllocator* allocator);
DezMediaCodec* DezMediaCodecConstructCopy(DezMediaCodec* codec, const DezMediaCodec* from);
// Null on failure, the destination then holds empty lists and name.
DezMediaCodec* DezMediaCodecAssign(DezMediaCodec* codec, const DezMediaCodec* from);
// Payload types, name, clock rate, channels, association and allocator;
// the lists start empty and the related-payload-types flag clear.
DezMediaCodec* DezMediaCodecConstructHeader(DezMediaCodec* codec, const DezMediaCodec* from);
void DezMediaCodecDestruct(DezMediaCodec* codec);
// Same encoding name (exactly), clock rate and channels; payload types are
// not compared.
bool DezMediaCodecEquivalent(const DezMediaCodec* a, const DezMediaCodec* b);

typedef platform::DezVector<DezMediaCodec> DezMediaCodecVector;

}  // namespace dez

namespace platform {

template <>
struct DezElementOps<dez::DezNameValue>
    : DezRecordElementOps<dez::DezNameValue, &dez::DezNameValueConstructCopy,
                          &dez::DezNameValueDestruct> {};

template <>
struct DezElementOps<dez::DezAttribute>
    : DezRecordElementOps<dez::DezAttribute, &dez::DezAttributeConstructCopy,
                          &dez::DezAttributeDestruct> {};

template <>
struct DezElementOps<dez::DezMediaCodec>
    : DezRecordElementOps<dez::DezMediaCodec, &dez::DezMediaCodecConstructCopy,
                          &dez::DezMediaCodecDestruct> {};

}  // namespace platform

namespace dez {

DezMediaCodecVector* DezMediaCodecVectorConstruct(DezMediaCodecVector* codecs,
                                                  const platform::DezAllocator* allocator);
DezMediaCodecVector* DezMediaCodecVectorConstructCopy(DezMediaCodecVector* codecs,
                                                      const DezMediaCodecVector* from);
bool DezMediaCodecVectorAssign(DezMediaCodecVector* codecs, const DezMediaCodecVector* from);
bool DezMediaCodecVectorReserve(DezMediaCodecVector* codecs, size_t n);
bool DezMediaCodecVectorPushBack(DezMediaCodecVector* codecs, const DezMediaCodec* codec);
void DezMediaCodecVectorClear(DezMediaCodecVector* codecs);
void DezMediaCodecVectorDestruct(DezMediaCodecVector* codecs);
// The first codec named exactly "rtx", associated with |payload_type|;
// copied into |out| (constructed there) when given. False when none is or
// the copy fails.
bool DezMediaCodecVectorFindRtx(const DezMediaCodecVector* codecs, int32_t payload_type,
                                DezMediaCodec* out);
// Removes every codec named "rtx" in any letter case, whatever its flag;
// the others keep their order. False when moving one failed (the vector
// then ends before the failed position).
bool DezMediaCodecVectorRemoveRtx(DezMediaCodecVector* codecs);

}  // namespace dez

#endif  // DEZ_SESSION_DEZMEDIACODEC_H_
