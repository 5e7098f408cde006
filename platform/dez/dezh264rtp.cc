/*
 * Reads and writes the RTP payload forms of H.264 and its scalable extension: NAL unit headers,
 * PACSI units in two layouts, STAP-A aggregates and FU-A fragments. Everything that needs a unit's
 * type or layer ids goes through one header parser, and the two packet-level queries at the end
 * unwrap aggregates and fragments before using it. No state is kept between calls. Parsers hand
 * out pointers into the caller's payload, which must outlive them, while builders fill a buffer
 * from the given allocator that the caller then owns.
 */
#include "platform/dez/dezh264rtp.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// For a slice extension the type alone does not tell, so its IDR flag decides, which needs the
// full four-byte header. For the plain types one byte is enough.
bool DezRtpIsIntraOrParameterSet(const uint8_t* nal, size_t length) {
  DezH264SvcNalHeader h;
  if (!DezH264SvcNalHeaderFromNalUnit(nal, length, &h)) return false;
  switch (h.type) {
    case DEZ_H264_NAL_IDR:
    case DEZ_H264_NAL_SPS:
    case DEZ_H264_NAL_PPS:
    case DEZ_H264_NAL_SUBSET_SPS: return true;
    case DEZ_H264_NAL_SLICE_EXT: return h.idr;
    default: return false;
  }
}

}  // namespace

// Types with the scalable extension carry three more header bytes; the others have one byte and
// get default values. The output is written only on success, so a false return leaves it as it
// was.
bool DezH264SvcNalHeaderFromNalUnit(const uint8_t* nal, size_t length,
                                    DezH264SvcNalHeader* header) {
  if (nal == nullptr || length == 0 || header == nullptr) return false;
  DezH264SvcNalHeader h{};
  // For example 0x67 splits into forbidden 0, nri 3 and type 7.
  h.forbidden = nal[0] >> 7;
  h.nri = (nal[0] >> 5) & 3;
  h.type = nal[0] & 31;
  h.extension = h.type == DEZ_H264_NAL_PREFIX || h.type == DEZ_H264_NAL_SLICE_EXT ||
                h.type == DEZ_H264_NAL_PACSI;
  if (h.extension) {
    // The extension bytes are read next, so a shorter unit must be refused first.
    if (length < 4) return false;
    h.idr = (nal[1] & 0x40) != 0;
    h.priority_id = nal[1] & 0x3F;
    h.no_inter_layer_pred = (nal[2] & 0x80) != 0;
    // With nal[2] = 0x10 and nal[3] = 0x47 this yields dependency 1, quality 0, temporal 2, output
    // set and discardable clear.
    h.dependency_id = (nal[2] >> 4) & 7;
    h.quality_id = nal[2] & 15;
    h.temporal_id = nal[3] >> 5;
    h.use_ref_base_pic = (nal[3] & 0x10) != 0;
    h.discardable = (nal[3] & 0x08) != 0;
    h.output = (nal[3] & 0x04) != 0;
  } else {
    // A plain unit keeps layer ids of zero, which place it in the base layer. Callers that must
    // tell real ids from these defaults check the extension flag.
    h.idr = h.type == DEZ_H264_NAL_IDR;
    h.no_inter_layer_pred = true;
    h.output = true;
  }
  *header = h;
  return true;
}

// Inverse of the parser for the four-byte form, whatever the extension flag says. Each field is
// masked to its width so an oversized value cannot spill into its neighbour. The top bit of byte 1
// and the low two bits of byte 3 are fixed ones that the parser ignores.
void DezH264SvcNalHeaderWrite(const DezH264SvcNalHeader* h, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>((h->forbidden & 1) << 7 | (h->nri & 3) << 5 | (h->type & 31));
  out[1] = static_cast<uint8_t>(0x80 | (h->idr ? 0x40 : 0) | (h->priority_id & 0x3F));
  out[2] = static_cast<uint8_t>((h->no_inter_layer_pred ? 0x80 : 0) | (h->dependency_id & 7) << 4 |
                                (h->quality_id & 15));
  out[3] = static_cast<uint8_t>((h->temporal_id & 7) << 5 | (h->use_ref_base_pic ? 0x10 : 0) |
                                (h->discardable ? 0x08 : 0) | (h->output ? 0x04 : 0) | 0x03);
}

bool DezH264SvcPacsiConstruct(DezH264SvcPacsi* pacsi, int form, const uint8_t* first,
                              size_t first_length, bool intra, bool first_of_layer,
                              bool end_of_layer, uint8_t tl0_pic_idx, uint16_t idr_pic_id) {
  if (pacsi == nullptr) return false;
  DezH264SvcNalHeader h;
  if (!DezH264SvcNalHeaderFromNalUnit(first, first_length, &h)) return false;
  // The PACSI takes over the first unit's priority and layer ids, and only the type changes. A
  // plain first unit works too, through the parser's defaults.
  h.type = DEZ_H264_NAL_PACSI;
  h.extension = true;
  pacsi->form = form;
  pacsi->header = h;
  pacsi->intra = intra;
  pacsi->first_of_layer = first_of_layer;
  pacsi->end_of_layer = end_of_layer;
  pacsi->tl0_pic_idx = tl0_pic_idx;
  pacsi->idr_pic_id = idr_pic_id;
  return true;
}

// On success the caller owns the buffer in out and has to release it. The form picks both the
// length and the layout of the flags byte, so it must match the parser used at the other end.
bool DezH264SvcPacsiBuild(const DezH264SvcPacsi* pacsi, DezDataBuffer* out,
                          const DezAllocator* allocator) {
  if (pacsi == nullptr || out == nullptr) return false;
  const bool draft = pacsi->form == DEZ_H264_PACSI_DRAFT02;
  const size_t length = draft ? kDezH264PacsiDraft02Length : kDezH264PacsiLength;
  if (DezDataBufferConstruct(out, length, allocator) == nullptr) return false;
  uint8_t* p = out->data;
  DezH264SvcNalHeaderWrite(&pacsi->header, p);
  const uint8_t a = pacsi->intra ? 1 : 0, s = pacsi->first_of_layer ? 1 : 0,
                e = pacsi->end_of_layer ? 1 : 0;
  if (draft) {
    // The intra flag goes into bits 7 and 4. An intra picture's first unit that does not end the
    // layer gives 0x80 + 0x40 + 0x10 + 0x08 = 0xD8. The low two bits stay zero, as the draft
    // parser demands.
    p[4] = static_cast<uint8_t>(a << 7 | 1 << 6 | 0 << 5 | a << 4 | s << 3 | e << 2);
    p[5] = pacsi->tl0_pic_idx;
  } else {
    // X = 1, Y = 1, T = 0, A, P = 0, C = A, S, E.
    p[4] = static_cast<uint8_t>(1 << 7 | 1 << 6 | 0 << 5 | a << 4 | 0 << 3 | a << 2 | s << 1 | e);
    p[5] = pacsi->tl0_pic_idx;
    // The IDR picture id is sent high byte first. These bytes and the TL0 index are there because
    // Y is set; the parser skips them otherwise.
    p[6] = static_cast<uint8_t>(pacsi->idr_pic_id >> 8);
    p[7] = static_cast<uint8_t>(pacsi->idr_pic_id);
  }
  return true;
}

namespace {

// The 16-bit-size-prefixed units of a PACSI from |offset|: each inside the
// unit and not empty.
bool DezRtpContainedOk(const uint8_t* data, size_t length, size_t offset) {
  // An offset equal to the length passes, so a PACSI with no contained units is valid. The loop
  // condition keeps length - offset from wrapping below zero.
  while (offset < length) {
    if (length - offset < 2) return false;
    const size_t size = static_cast<size_t>(data[offset]) << 8 | data[offset + 1];
    // Comparing with what is left avoids overflow. With 5 bytes left, size 3 fits exactly after
    // the two size bytes and size 4 is refused.
    if (size == 0 || size > length - offset - 2) return false;
    offset += 2 + size;
  }
  return true;
}

}  // namespace

// Reads the current layout. On failure pacsi is untouched and error, if given, points to a
// constant string. When Y is clear the TL0 index and IDR id stay zero, and present is what tells
// that apart from real zeros.
bool DezH264SvcPacsiParse(const uint8_t* data, size_t length, DezH264SvcPacsi* pacsi, bool* present,
                          const char** error) {
  const char* why = nullptr;
  DezH264SvcPacsi p{};
  size_t offset = 5;
  if (data == nullptr || length < 5) {
    why = "PACSI shorter than 5 bytes";
  } else if (!DezH264SvcNalHeaderFromNalUnit(data, length, &p.header) ||
             p.header.type != DEZ_H264_NAL_PACSI) {
    why = "not a PACSI NAL unit";
  } else {
    const uint8_t flags = data[4];
    const bool y = (flags & 0x40) != 0, t = (flags & 0x20) != 0;
    // The optional fields follow the flags byte: Y adds three bytes and T adds two, so both make 5
    // + 3 + 2 = 10. The T field is stepped over and not stored.
    const size_t need = 5 + (y ? 3 : 0) + (t ? 2 : 0);
    if (length < need) {
      why = "PACSI shorter than its fields";
    } else {
      p.form = DEZ_H264_PACSI_CURRENT;
      p.intra = (flags & 0x10) != 0;
      p.first_of_layer = (flags & 0x02) != 0;
      p.end_of_layer = (flags & 0x01) != 0;
      if (y) {
        p.tl0_pic_idx = data[5];
        p.idr_pic_id = static_cast<uint16_t>(data[6] << 8 | data[7]);
      }
      offset = need;
      // Written before the contained units are checked, so present means something only when the
      // call returns true.
      if (present != nullptr) *present = y;
      if (!DezRtpContainedOk(data, length, offset)) why = "PACSI contained unit size out of range";
    }
  }
  if (why != nullptr) {
    if (error != nullptr) *error = why;
    return false;
  }
  if (pacsi != nullptr) *pacsi = p;
  return true;
}

// Reads the draft layout, whose header, flags and TL0 index have a fixed length with contained
// units after them. It has no IDR picture id, so that field stays zero. The callback gets pointers
// into data and runs before pacsi is filled.
bool DezH264SvcPacsiParseDraft02(const uint8_t* data, size_t length, DezH264SvcPacsi* pacsi,
                                 DezH264ContainedNalCallback contained, void* user,
                                 const char** error) {
  const char* why = nullptr;
  DezH264SvcPacsi p{};
  if (data == nullptr || length < kDezH264PacsiDraft02Length) {
    why = "PACSI shorter than 6 bytes";
  } else if (!DezH264SvcNalHeaderFromNalUnit(data, length, &p.header) ||
             p.header.type != DEZ_H264_NAL_PACSI) {
    why = "not a PACSI NAL unit";
  } else if ((data[4] & 0x03) != 0) {
    why = "PACSI reserved bits set";
  }
  // Every contained unit is checked before any is reported.
  if (why == nullptr && !DezRtpContainedOk(data, length, kDezH264PacsiDraft02Length)) {
    why = "PACSI contained unit size out of range";
  }
  if (why != nullptr) {
    if (error != nullptr) *error = why;
    return false;
  }
  p.form = DEZ_H264_PACSI_DRAFT02;
  p.intra = (data[4] & 0x80) != 0;
  p.first_of_layer = (data[4] & 0x08) != 0;
  p.end_of_layer = (data[4] & 0x04) != 0;
  p.tl0_pic_idx = data[5];
  if (contained != nullptr) {
    // No bounds checks are needed here because DezRtpContainedOk has already walked the same
    // range. Loosening that check would let this loop read past the end.
    for (size_t offset = kDezH264PacsiDraft02Length; offset < length;) {
      const size_t size = static_cast<size_t>(data[offset]) << 8 | data[offset + 1];
      contained(user, data + offset + 2, size);
      offset += 2 + size;
    }
  }
  if (pacsi != nullptr) *pacsi = p;
  return true;
}

// The first pass checks every unit and adds up the size, so bad input is refused before anything
// is allocated. The second pass copies.
bool DezH264RtpPacketBuildStapA(const DezDataBuffer* const* nals, size_t count, DezDataBuffer* out,
                                const DezAllocator* allocator) {
  if (nals == nullptr || count == 0 || out == nullptr) return false;
  // One byte for the aggregate's header, then two size bytes per unit: units of 10 and 20 bytes
  // make 1 + 12 + 22 = 35. The size field has 16 bits, hence the 0xFFFF limit.
  size_t total = 1;
  uint8_t forbidden = 0, nri = 0;
  for (size_t i = 0; i < count; ++i) {
    const DezDataBuffer* n = nals[i];
    if (n == nullptr || n->length == 0 || n->length > 0xFFFF) return false;
    total += 2 + n->length;
    forbidden |= n->data[0] & 0x80;
    // The aggregate takes the highest nri of its units and is marked forbidden if one of them is.
    // The bits are compared in place: 0x67 and 0x41 give 0x60 and 0x40, so 0x60 wins.
    nri = std::max<uint8_t>(nri, n->data[0] & 0x60);
  }
  if (DezDataBufferConstruct(out, total, allocator) == nullptr) return false;
  uint8_t* p = out->data;
  *p++ = static_cast<uint8_t>(forbidden | nri | DEZ_H264_NAL_STAP_A);
  for (size_t i = 0; i < count; ++i) {
    const DezDataBuffer* n = nals[i];
    *p++ = static_cast<uint8_t>(n->length >> 8);
    *p++ = static_cast<uint8_t>(n->length);
    std::memcpy(p, n->data, n->length);
    p += n->length;
  }
  return true;
}

// Walks the whole packet before handing out an iterator, so iterating over an accepted, unchanged
// payload meets no malformed unit. An aggregate without units is refused.
bool DezH264RtpPacketParseStapA(const uint8_t* payload, size_t length, DezH264StapAIterator* it,
                                size_t* count) {
  if (payload == nullptr || length < 1 || (payload[0] & 31) != DEZ_H264_NAL_STAP_A) return false;
  size_t units = 0;
  for (size_t offset = 1; offset < length;) {
    if (length - offset < 2) return false;
    const size_t size = static_cast<size_t>(payload[offset]) << 8 | payload[offset + 1];
    offset += 2;
    if (size == 0 || size > length - offset) return false;
    offset += size;
    ++units;
  }
  if (units == 0) return false;
  // Offset 1 is the first size field, just past the aggregate's header.
  if (it != nullptr) *it = DezH264StapAIterator{payload, length, 1};
  if (count != nullptr) *count = units;
  return true;
}

// Returns false both at the end and on a malformed unit; only error tells them apart.
bool DezH264RtpPacketGetNextNalFromStapA(DezH264StapAIterator* it, const uint8_t** nal,
                                         size_t* length, bool* error) {
  if (error != nullptr) *error = false;
  if (it == nullptr || it->data == nullptr || it->offset >= it->length) return false;
  const size_t left = it->length - it->offset;
  // With fewer than two bytes left the size is not read at all.
  const size_t size =
      left < 2 ? 0 : static_cast<size_t>(it->data[it->offset]) << 8 | it->data[it->offset + 1];
  if (left < 2 || size == 0 || size > left - 2) {
    if (error != nullptr) *error = true;
    // Moving to the end makes later calls report a plain end instead of the same error again.
    it->offset = it->length;
    return false;
  }
  if (nal != nullptr) *nal = it->data + it->offset + 2;
  if (length != nullptr) *length = size;
  it->offset += 2 + size;
  return true;
}

bool DezH264RtpPacketParseFuA(const uint8_t* payload, size_t length, DezH264FuA* fu) {
  // Three bytes are the indicator, the fragment header and at least one byte of data.
  if (payload == nullptr || length < 3 || (payload[0] & 31) != DEZ_H264_NAL_FU_A) return false;
  if (fu != nullptr) {
    fu->start = (payload[1] & 0x80) != 0;
    fu->end = (payload[1] & 0x40) != 0;
    // Rebuilds the fragmented unit's own first byte, which is not part of the data: forbidden and
    // nri from the indicator, type from the fragment header. For example 0x7C, 0x85 gives 0x65
    // with start set.
    fu->nal_header = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 31));
    fu->data = payload + 2;
    fu->length = length - 2;
  }
  return true;
}

int DezH264RtpPacketGetKind(const uint8_t* payload, size_t length) {
  if (payload == nullptr || length == 0) return DEZ_H264_PACKET_INVALID;
  const int type = payload[0] & 31;
  // Type 20 is split from its neighbours because a slice extension carries coded picture data.
  if ((type >= 1 && type <= 5) || type == DEZ_H264_NAL_SLICE_EXT) return DEZ_H264_PACKET_SINGLE_VCL;
  if ((type >= 6 && type <= 19) || (type >= 21 && type <= 23)) {
    return DEZ_H264_PACKET_SINGLE_NON_VCL;
  }
  // The type itself is the result, so the packet kinds of this range must keep the numbers of
  // their NAL unit types. Types 0 and 31 end up invalid.
  if (type >= 24 && type <= 30) return type;
  return DEZ_H264_PACKET_INVALID;
}

const char* DezH264RtpPacketTypeToString(int kind) {
  switch (kind) {
    case DEZ_H264_PACKET_SINGLE_VCL: return "single VCL NAL unit";
    case DEZ_H264_PACKET_SINGLE_NON_VCL: return "single non-VCL NAL unit";
    case DEZ_H264_PACKET_STAP_A: return "STAP-A";
    case DEZ_H264_PACKET_STAP_B: return "STAP-B";
    case DEZ_H264_PACKET_MTAP16: return "MTAP16";
    case DEZ_H264_PACKET_MTAP24: return "MTAP24";
    case DEZ_H264_PACKET_FU_A: return "FU-A";
    case DEZ_H264_PACKET_FU_B: return "FU-B";
    case DEZ_H264_PACKET_PACSI: return "PACSI";
    default: return "invalid";
  }
}

// Tries the packet's forms in turn and writes info only on success. Plain H.264 units carry no
// ids, so they yield false instead of zeros.
bool DezH264SvcRtpPacketGetLayerInfo(const uint8_t* payload, size_t length, int form,
                                     DezH264LayerInfo* info) {
  if (payload == nullptr || length == 0 || info == nullptr) return false;
  DezH264LayerInfo out{};
  auto from_header = [&out](const uint8_t* nal, size_t n) {
    DezH264SvcNalHeader h;
    if (!DezH264SvcNalHeaderFromNalUnit(nal, n, &h) || !h.extension) return false;
    out.temporal_id = h.temporal_id;
    out.dependency_id = h.dependency_id;
    out.quality_id = h.quality_id;
    return true;
  };
  const int type = payload[0] & 31;
  if (type == DEZ_H264_NAL_STAP_A) {
    DezH264StapAIterator it;
    if (!DezH264RtpPacketParseStapA(payload, length, &it, nullptr)) return false;
    const uint8_t* nal;
    size_t n;
    bool first = true;
    while (DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &n, nullptr)) {
      // A PACSI counts only as the first unit of the aggregate.
      if (first && (nal[0] & 31) == DEZ_H264_NAL_PACSI) {
        DezH264SvcPacsi pacsi;
        bool present = false;
        const bool read =
            form == DEZ_H264_PACSI_DRAFT02
                ? (present = DezH264SvcPacsiParseDraft02(nal, n, &pacsi, nullptr, nullptr, nullptr))
                : DezH264SvcPacsiParse(nal, n, &pacsi, &present, nullptr);
        if (read && present) {
          out.temporal_id = pacsi.header.temporal_id;
          out.dependency_id = pacsi.header.dependency_id;
          out.quality_id = pacsi.header.quality_id;
          out.has_tl0 = true;
          out.tl0_pic_idx = pacsi.tl0_pic_idx;
          out.idr_pic_id = pacsi.idr_pic_id;
          *info = out;
          return true;
        }
      }
      first = false;
      // Reached when no PACSI gave the TL0 fields: the first other unit with an extension header
      // supplies the ids, and has_tl0 stays false.
      if ((nal[0] & 31) != DEZ_H264_NAL_PACSI && from_header(nal, n)) {
        *info = out;
        return true;
      }
    }
    return false;
  }
  if (type == DEZ_H264_NAL_FU_A) {
    DezH264FuA fu;
    // Only the start fragment begins with the three extension bytes, so later fragments cannot
    // tell their layer.
    if (!DezH264RtpPacketParseFuA(payload, length, &fu) || !fu.start || fu.length < 3) return false;
    // The rebuilt first byte does not lie before the data in the packet, so the four header bytes
    // are put together here.
    uint8_t header[4] = {fu.nal_header, fu.data[0], fu.data[1], fu.data[2]};
    if (!from_header(header, 4)) return false;
    *info = out;
    return true;
  }
  if (!from_header(payload, length)) return false;
  *info = out;
  return true;
}

bool DezH264RtpPacketContainsIntraOrParameterSet(const uint8_t* payload, size_t length) {
  if (payload == nullptr || length == 0) return false;
  const uint8_t type = payload[0] & 31;
  if (type == DEZ_H264_NAL_FU_A) {
    // A fragment of an IDR slice or a parameter set (the start fragment of
    // a slice extension carries its IDR flag).
    DezH264FuA fu;
    if (!DezH264RtpPacketParseFuA(payload, length, &fu)) return false;
    const int inner = fu.nal_header & 31;
    if (inner == DEZ_H264_NAL_SLICE_EXT) {
      // The first data byte of a start fragment is the extension's first byte, where 0x40 is the
      // IDR flag. Later fragments of the same slice give false.
      return fu.start && fu.length >= 1 && (fu.data[0] & 0x40) != 0;
    }
    // One byte is enough now that slice extensions are handled: IDR slices and parameter sets show
    // in the type, so every fragment of them counts.
    const uint8_t header = fu.nal_header;
    return DezRtpIsIntraOrParameterSet(&header, 1);
  }
  if (type == DEZ_H264_NAL_STAP_A) {
    DezH264StapAIterator it;
    if (!DezH264RtpPacketParseStapA(payload, length, &it, nullptr)) return false;
    const uint8_t* nal;
    size_t size;
    bool found = false;
    while (DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &size, nullptr)) {
      found = found || DezRtpIsIntraOrParameterSet(nal, size);
    }
    return found;
  }
  return DezRtpIsIntraOrParameterSet(payload, length);
}

}  // namespace platform
