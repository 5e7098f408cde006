/*
 * Converts between raw bytes and structures for H.264 RTP payloads: NAL unit headers with their
 * scalable extension, PACSI NAL units and STAP-A aggregates. Header decoding is the base for the
 * rest: PACSI construction copies the header of a given NAL unit, and the intra test classifies
 * units by it. The parsers walk a whole chain of 16-bit size-prefixed units before they report
 * success, so a malformed tail rejects the whole input. Nothing is kept between calls; the
 * position in an aggregate lives in the caller's iterator, which points into the caller's payload.
 */
#include "platform/dezh264rtp.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// A slice extension unit counts only when its IDR bit is set, since its type alone does not tell.
// A header that cannot be decoded gives false.
bool DezRtpIsIntraOrParameterSet(const uint8_t* nal, size_t length) {
  DezH264SvcNalHeader h;
  if (!DezH264SvcNalHeaderFromNalUnit(nal, length, &h)) return false;
  switch (h.type) {
    case DEZ_H264_NAL_IDR:
    case DEZ_H264_NAL_SPS:
    case DEZ_H264_NAL_PPS:
    case DEZ_H264_NAL_SUBSET_SPS:
      return true;
    case DEZ_H264_NAL_SLICE_EXT:
      return h.idr;
    default:
      return false;
  }
}

}  // namespace

// Decodes into a local copy first, so a failed call leaves |header| as it was. For a first byte of
// 0x65, nri is 3 and type is 5.
bool DezH264SvcNalHeaderFromNalUnit(const uint8_t* nal, size_t length,
                                    DezH264SvcNalHeader* header) {
  if (nal == nullptr || length == 0 || header == nullptr) return false;
  DezH264SvcNalHeader h{};
  h.forbidden = nal[0] >> 7;
  h.nri = (nal[0] >> 5) & 3;
  h.type = nal[0] & 31;
  h.extension = h.type == DEZ_H264_NAL_PREFIX || h.type == DEZ_H264_NAL_SLICE_EXT ||
                h.type == DEZ_H264_NAL_PACSI;
  if (h.extension) {
    // The extension takes three bytes after the first, so a shorter unit must be refused before
    // nal[1] to nal[3] are read.
    if (length < 4) return false;
    h.idr = (nal[1] & 0x40) != 0;
    h.priority_id = nal[1] & 0x3F;
    h.no_inter_layer_pred = (nal[2] & 0x80) != 0;
    h.dependency_id = (nal[2] >> 4) & 7;
    h.quality_id = nal[2] & 15;
    h.temporal_id = nal[3] >> 5;
    h.use_ref_base_pic = (nal[3] & 0x10) != 0;
    h.discardable = (nal[3] & 0x08) != 0;
    h.output = (nal[3] & 0x04) != 0;
  } else {
    // A one-byte header has no scalability fields: the ids stay 0 from the initialiser, and IDR
    // follows from the type alone.
    h.idr = h.type == DEZ_H264_NAL_IDR;
    h.no_inter_layer_pred = true;
    h.output = true;
  }
  *header = h;
  return true;
}

// Writes four bytes whatever |extension| says. The top bit of the second byte and the low two bits
// of the fourth are always set; the decoder ignores them, so the other fields survive a round
// trip.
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
  // Only the type changes; nri and the layer ids stay those of the first unit. If that unit has a
  // one-byte header, the ids are 0.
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
    // The intra flag goes into bits 7 and 4. Intra and first but not end of layer gives 0x80 +
    // 0x40 + 0x10 + 0x08 = 0xD8. The low two bits stay 0, as the draft parser demands.
    p[4] = static_cast<uint8_t>(a << 7 | 1 << 6 | 0 << 5 | a << 4 | s << 3 | e << 2);
    p[5] = pacsi->tl0_pic_idx;
  } else {
    // X = 1, Y = 1, T = 0, A, P = 0, C = A, S, E.
    p[4] = static_cast<uint8_t>(1 << 7 | 1 << 6 | 0 << 5 | a << 4 | 0 << 3 | a << 2 | s << 1 | e);
    p[5] = pacsi->tl0_pic_idx;
    // Network byte order; only this longer form carries the IDR picture id.
    p[6] = static_cast<uint8_t>(pacsi->idr_pic_id >> 8);
    p[7] = static_cast<uint8_t>(pacsi->idr_pic_id);
  }
  return true;
}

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
  size_t offset = kDezH264PacsiDraft02Length;
  // Check every contained unit before reporting any.
  while (why == nullptr && offset < length) {
    if (length - offset < 2) {
      why = "PACSI contained unit without its size";
      break;
    }
    const size_t size = static_cast<size_t>(data[offset]) << 8 | data[offset + 1];
    // The subtraction cannot wrap, because at least two bytes are left here. With length 12 and
    // offset 6, a size of 4 just fits and 5 is refused.
    if (size == 0 || size > length - offset - 2) {
      why = "PACSI contained unit size out of range";
      break;
    }
    offset += 2 + size;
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
    // The first pass proved every size, so this walk needs no checks. The callback gets pointers
    // into |data|, not copies, and runs before |pacsi| is filled in.
    for (offset = kDezH264PacsiDraft02Length; offset < length;) {
      const size_t size = static_cast<size_t>(data[offset]) << 8 | data[offset + 1];
      contained(user, data + offset + 2, size);
      offset += 2 + size;
    }
  }
  if (pacsi != nullptr) *pacsi = p;
  return true;
}

bool DezH264RtpPacketBuildStapA(const DezDataBuffer* const* nals, size_t count,
                                DezDataBuffer* out, const DezAllocator* allocator) {
  if (nals == nullptr || count == 0 || out == nullptr) return false;
  // One byte for the aggregate's own header, then two size bytes per unit: units of 10 and 20
  // bytes need 1 + 12 + 22 = 35.
  size_t total = 1;
  uint8_t forbidden = 0, nri = 0;
  for (size_t i = 0; i < count; ++i) {
    const DezDataBuffer* n = nals[i];
    // The size field has 16 bits, and an empty unit has no header byte to read below.
    if (n == nullptr || n->length == 0 || n->length > 0xFFFF) return false;
    total += 2 + n->length;
    forbidden |= n->data[0] & 0x80;
    // The aggregate takes the highest importance of its units. The bits are compared in place,
    // unshifted, so they can be merged straight into the header byte: 0x67 and 0x41 give 0x60.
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
  // A lone header byte passes the loop without a unit and is refused here.
  if (units == 0) return false;
  // The iterator starts behind the header byte and borrows |payload|, which must outlive it.
  if (it != nullptr) *it = DezH264StapAIterator{payload, length, 1};
  if (count != nullptr) *count = units;
  return true;
}

// Returns false both at the end and on a malformed unit; only |error| tells the two apart. Bounds
// are checked again here, so the walk does not depend on an earlier parse.
bool DezH264RtpPacketGetNextNalFromStapA(DezH264StapAIterator* it, const uint8_t** nal,
                                         size_t* length, bool* error) {
  if (error != nullptr) *error = false;
  if (it == nullptr || it->data == nullptr || it->offset >= it->length) return false;
  const size_t left = it->length - it->offset;
  const size_t size =
      left < 2 ? 0 : static_cast<size_t>(it->data[it->offset]) << 8 | it->data[it->offset + 1];
  if (left < 2 || size == 0 || size > left - 2) {
    if (error != nullptr) *error = true;
    // Jumping to the end makes later calls report a plain end instead of the same error again.
    it->offset = it->length;
    return false;
  }
  if (nal != nullptr) *nal = it->data + it->offset + 2;
  if (length != nullptr) *length = size;
  it->offset += 2 + size;
  return true;
}

bool DezH264RtpPacketContainsIntraOrParameterSet(const uint8_t* payload, size_t length) {
  if (payload == nullptr || length == 0) return false;
  const uint8_t type = payload[0] & 31;
  if (type == DEZ_H264_NAL_STAP_A) {
    DezH264StapAIterator it;
    // A malformed aggregate gives false, even when an intact intra unit precedes the damage.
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
