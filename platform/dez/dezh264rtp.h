// The video-conferencing kit's RTP payload operations for H.264 and its
// scalable extension: NAL unit headers, STAP-A aggregation packets and the
// PACSI NAL unit in its current form and its draft-02 form.
//
// PACSI, current form (NAL unit type 30):
//   4 bytes  NAL unit header with the scalable extension
//   1 byte   X Y T A P C S E flags, most significant first
//   1 byte   TL0PICIDX      (with Y)
//   2 bytes  IDRPICID       (with Y, big-endian)
// PACSI, draft-02 form:
//   4 bytes  NAL unit header with the scalable extension
//   1 byte   six flags (intra, 1, 0, intra, first of layer, end of layer),
//            then two 0 bits
//   1 byte   TL0 picture index
//   then any number of contained NAL units, each a 16-bit big-endian size
//   and the NAL unit.
#ifndef PLATFORM_DEZ_DEZH264RTP_H_
#define PLATFORM_DEZ_DEZH264RTP_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"

namespace platform {

enum DezH264NalType {
  DEZ_H264_NAL_SLICE = 1,
  DEZ_H264_NAL_IDR = 5,
  DEZ_H264_NAL_SEI = 6,
  DEZ_H264_NAL_SPS = 7,
  DEZ_H264_NAL_PPS = 8,
  DEZ_H264_NAL_PREFIX = 14,
  DEZ_H264_NAL_SUBSET_SPS = 15,
  DEZ_H264_NAL_SLICE_EXT = 20,
  DEZ_H264_NAL_STAP_A = 24,
  DEZ_H264_NAL_FU_A = 28,
  DEZ_H264_NAL_PACSI = 30,
};

struct DezH264SvcNalHeader {
  uint8_t forbidden;
  uint8_t nri;
  uint8_t type;
  bool extension;  // types 14, 20 and 30 carry one
  bool idr;
  uint8_t priority_id;
  bool no_inter_layer_pred;
  uint8_t dependency_id;
  uint8_t quality_id;
  uint8_t temporal_id;
  bool use_ref_base_pic;
  bool discardable;
  bool output;
};

// False for an empty unit or a scalable type shorter than 4 bytes. Units
// without the extension read as d = q = t = 0, idr for type 5.
bool DezH264SvcNalHeaderFromNalUnit(const uint8_t* nal, size_t length, DezH264SvcNalHeader* header);
// The four header bytes of |header| with its type.
void DezH264SvcNalHeaderWrite(const DezH264SvcNalHeader* header, uint8_t out[4]);

enum DezH264PacsiForm { DEZ_H264_PACSI_CURRENT = 0, DEZ_H264_PACSI_DRAFT02 = 1 };

struct DezH264SvcPacsi {
  int form;
  DezH264SvcNalHeader header;  // type 30
  bool intra;
  bool first_of_layer;
  bool end_of_layer;
  uint8_t tl0_pic_idx;
  uint16_t idr_pic_id;  // current form only
};

constexpr size_t kDezH264PacsiLength = 8;
constexpr size_t kDezH264PacsiDraft02Length = 6;

// A PACSI for the packet whose first NAL unit is |first|; false when that
// unit's header cannot be read.
bool DezH264SvcPacsiConstruct(DezH264SvcPacsi* pacsi, int form, const uint8_t* first,
                              size_t first_length, bool intra, bool first_of_layer,
                              bool end_of_layer, uint8_t tl0_pic_idx, uint16_t idr_pic_id);
// The PACSI NAL unit into a new view; false without memory.
bool DezH264SvcPacsiBuild(const DezH264SvcPacsi* pacsi, DezDataBuffer* out,
                          const DezAllocator* allocator);

// Reads a current-form PACSI NAL unit: the flags, TL0PICIDX and IDRPICID
// when Y is set, DONC when T is set, then contained units with their 16-bit
// sizes. |*present| (may be null) tells whether it carries Y. False, with
// the reason in |error| when given, for a short unit, another type or a
// contained unit of size 0 or past the end.
bool DezH264SvcPacsiParse(const uint8_t* data, size_t length, DezH264SvcPacsi* pacsi, bool* present,
                          const char** error);

// Reads a draft-02 PACSI NAL unit. Its contained NAL units are reported
// through |contained| (may be null) in order. False, with the reason in
// |error| when given, when the unit is short, is not type 30, the two bits
// after the flags are not 0, or a contained unit's size is 0 or passes the
// end.
typedef void (*DezH264ContainedNalCallback)(void* user, const uint8_t* nal, size_t length);
bool DezH264SvcPacsiParseDraft02(const uint8_t* data, size_t length, DezH264SvcPacsi* pacsi,
                                 DezH264ContainedNalCallback contained, void* user,
                                 const char** error);

// One STAP-A payload of |count| NAL units: the header byte (F of any unit,
// the largest NRI, type 24) and each unit with its 16-bit size. False
// without memory, for no unit or a unit of more than 65535 bytes.
bool DezH264RtpPacketBuildStapA(const DezDataBuffer* const* nals, size_t count, DezDataBuffer* out,
                                const DezAllocator* allocator);

// The NAL units of a STAP-A payload, walked in order.
struct DezH264StapAIterator {
  const uint8_t* data;
  size_t length;
  size_t offset;
};
// Checks a whole STAP-A payload (type 24, every unit with its 16-bit size
// inside the payload, none empty) and starts |it| on its first unit; the
// number of units in |count| (may be null). False for anything else.
bool DezH264RtpPacketParseStapA(const uint8_t* payload, size_t length, DezH264StapAIterator* it,
                                size_t* count);
// The next unit of a parsed STAP-A: false at its end, or when what is left
// is malformed (|error| then true; may be null).
bool DezH264RtpPacketGetNextNalFromStapA(DezH264StapAIterator* it, const uint8_t** nal,
                                         size_t* length, bool* error);

// An FU-A fragment: the FU indicator and header, and the fragment's data
// (the NAL unit's header byte is F and NRI of the indicator with the type of
// the FU header).
struct DezH264FuA {
  bool start;
  bool end;
  uint8_t nal_header;
  const uint8_t* data;
  size_t length;
};
// False for anything shorter than 3 bytes or not of type 28.
bool DezH264RtpPacketParseFuA(const uint8_t* payload, size_t length, DezH264FuA* fu);

// The kind of a payload from its first byte: 1 a single VCL NAL unit
// (types 1 to 5 and 20), 2 a single non-VCL one (6 to 19, 21 to 23), the
// type itself for 24 to 30, 0 for types 0 and 31 or an empty payload.
enum DezH264PacketKind {
  DEZ_H264_PACKET_INVALID = 0,
  DEZ_H264_PACKET_SINGLE_VCL = 1,
  DEZ_H264_PACKET_SINGLE_NON_VCL = 2,
  DEZ_H264_PACKET_STAP_A = 24,
  DEZ_H264_PACKET_STAP_B = 25,
  DEZ_H264_PACKET_MTAP16 = 26,
  DEZ_H264_PACKET_MTAP24 = 27,
  DEZ_H264_PACKET_FU_A = 28,
  DEZ_H264_PACKET_FU_B = 29,
  DEZ_H264_PACKET_PACSI = 30,
};
int DezH264RtpPacketGetKind(const uint8_t* payload, size_t length);
const char* DezH264RtpPacketTypeToString(int kind);

// The layer of a payload: from a first PACSI unit of a STAP-A (read in
// |form|: its header's ids, TL0PICIDX and IDRPICID; in the current form
// only with Y set), else from the first unit with the scalable extension of
// a STAP-A, a single unit or the start of an FU-A (its ids only).
struct DezH264LayerInfo {
  uint8_t temporal_id;
  uint8_t dependency_id;
  uint8_t quality_id;
  bool has_tl0;
  uint8_t tl0_pic_idx;
  uint16_t idr_pic_id;
};
// False when the payload carries no layer information.
bool DezH264SvcRtpPacketGetLayerInfo(const uint8_t* payload, size_t length, int form,
                                     DezH264LayerInfo* info);

// Whether a payload (a NAL unit, a STAP-A or an FU-A fragment) holds an IDR
// slice or a parameter set. A malformed aggregate reads as false.
bool DezH264RtpPacketContainsIntraOrParameterSet(const uint8_t* payload, size_t length);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZH264RTP_H_
