/*
 * Converts bandwidth feedback records to and from RTCP packets in three layouts: two that carry a
 * vendor tag and sub-type, and an older one known by its packet type and format alone. Parsing
 * checks the header, trims padding, picks the layout and lets that layout's reader fill a freshly
 * constructed record; writing picks the layout from the record's own type fields. All layouts
 * share one record type and the same big-endian cursor helpers, which check the room before each
 * word. A stamped record holds a time instead of a delay, and the delay is worked out when it is
 * asked for or written.
 */
#include "platform/dez/dezrtcpfeedback.h"

#include "platform/dez/deztimer.h"

namespace platform {

namespace {

// Writes the high byte first whatever the host order. When fewer than 4 bytes are left, neither
// the buffer nor the cursor changes, which lets callers chain calls with && and stop at the first
// failure.
bool DezFbPut32(uint8_t** pos, const uint8_t* end, uint32_t v) {
  if (end - *pos < 4) return false;
  uint8_t* p = *pos;
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
  *pos += 4;
  return true;
}

// The counterpart of the writer above; on failure the value and the cursor keep what they had.
bool DezFbGet32(const uint8_t** pos, const uint8_t* end, uint32_t* v) {
  if (end - *pos < 4) return false;
  const uint8_t* p = *pos;
  *v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  *pos += 4;
  return true;
}

// Common header: version 2, no padding, |format|, |type|, length in words - 1.
bool DezFbPutHeader(uint8_t** pos, const uint8_t* end, uint8_t format, uint8_t type,
                    size_t length) {
  // The length must be a multiple of 4 and at least 4. The 44-byte packet gives 10, the 32-byte
  // one 7 and the 20-byte one 4.
  uint32_t words = static_cast<uint32_t>(length / 4 - 1);
  // The format shares its byte with the version and padding bits, so it has to stay below 32.
  return DezFbPut32(pos, end,
                    (uint32_t{0x80u | format} << 24) | (uint32_t{type} << 16) | words);
}

// The two tag bytes and the 16-bit sub-type fill one word, tag first.
bool DezFbPutTag(uint8_t** pos, const uint8_t* end, uint16_t sub_type) {
  return DezFbPut32(pos, end,
                    (uint32_t{kDezRtcpVendorTag0} << 24) | (uint32_t{kDezRtcpVendorTag1} << 16) |
                        sub_type);
}

// A foreign tag fails just like a short buffer, and the cursor moves only on a match.
bool DezFbGetTag(const uint8_t** pos, const uint8_t* end, uint16_t* sub_type) {
  if (end - *pos < 4) return false;
  const uint8_t* p = *pos;
  if (p[0] != kDezRtcpVendorTag0 || p[1] != kDezRtcpVendorTag1) return false;
  *sub_type = static_cast<uint16_t>((p[2] << 8) | p[3]);
  *pos += 4;
  return true;
}

// An unstamped record gives its stored delay, as set by the caller or read from the wire. A
// stamped one gives the time since its stamp in microseconds: 2500000 ns elapsed become 2500.
uint32_t DezFbDelay(const DezRtcpPacket* fb) {
  if (!fb->stamped) return fb->delay;
  int64_t elapsed = DezTimeGetCurrentMonotonicTime() - fb->time_stamp;
  // A negative difference would turn into a huge delay in the unsigned cast below.
  if (elapsed < 0) elapsed = 0;
  return static_cast<uint32_t>(elapsed / 1000);
}

}  // namespace

// Clears the whole record before filling it, so the media SSRC is 0 and the record counts as
// unstamped, with the given delay used as it is.
DezRtcpPacket* DezRtcpAbaFeedbackConstruct(DezRtcpPacket* fb, uint32_t sender_ssrc, uint32_t ts,
                                           uint32_t delay, uint32_t rate, uint32_t loss,
                                           uint32_t aba_rate, int32_t avg_delay_diff,
                                           uint32_t avg_arrival_diff) {
  *fb = DezRtcpPacket{};
  fb->type = kDezRtcpTypePayloadFeedback;
  fb->format = kDezRtcpFormatApplicationFeedback;
  fb->sub_type = kDezRtcpSubTypeAbaFeedback;
  fb->sender_ssrc = sender_ssrc;
  fb->ts = ts;
  fb->delay = delay;
  fb->rate = rate;
  fb->loss = loss;
  fb->aba_rate = aba_rate;
  fb->avg_delay_diff = avg_delay_diff;
  fb->avg_arrival_diff = avg_arrival_diff;
  return fb;
}

DezRtcpPacket* DezRtcpAbaFeedbackConstructStamped(DezRtcpPacket* fb, uint32_t sender_ssrc,
                                                  uint32_t ts, uint32_t rate, uint32_t loss,
                                                  uint32_t aba_rate, int32_t avg_delay_diff,
                                                  uint32_t avg_arrival_diff) {
  // Has to come before the stamp is set, because it clears the record. The delay of 0 is a filler
  // that is not read while the record is stamped.
  DezRtcpAbaFeedbackConstruct(fb, sender_ssrc, ts, 0, rate, loss, aba_rate, avg_delay_diff,
                              avg_arrival_diff);
  fb->time_stamp = DezTimeGetCurrentMonotonicTime();
  fb->stamped = 1;
  return fb;
}

// Gives the reader a clean record. The default arrival difference remains only if reading fails
// before the last word, which otherwise replaces it.
DezRtcpPacket* DezRtcpAbaFeedbackConstructForReading(DezRtcpPacket* fb) {
  return DezRtcpAbaFeedbackConstruct(fb, 0, 0, 0, 0, 0, 0, 0, kDezRtcpDefaultArrivalDiff);
}

// Copies everything, including a stamp, so the delay of the copy keeps growing from the same
// moment. The type fields are then forced, whatever the source held.
void DezRtcpAbaFeedbackPacketConstruct(DezRtcpPacket* to, const DezRtcpPacket* from) {
  *to = *from;
  to->type = kDezRtcpTypePayloadFeedback;
  to->format = kDezRtcpFormatApplicationFeedback;
  to->sub_type = kDezRtcpSubTypeAbaFeedback;
}

uint32_t DezRtcpAbaFeedbackGetDelay(const DezRtcpPacket* fb) { return DezFbDelay(fb); }

// Eleven words: the header, two SSRCs, the tag word and seven values. The writer passes the same
// 44 to the header, so the two must change together.
size_t DezRtcpAbaFeedbackGetPacketLength(const DezRtcpPacket*) { return 44; }

// Writes the words in the order the reader expects. If room runs out, the words already written
// stay and the cursor stands after them, so a caller must drop the result on false. The delay of a
// stamped record is taken at this moment.
bool DezRtcpAbaFeedbackWritePacket(const DezRtcpPacket* fb, uint8_t** pos, const uint8_t* end) {
  return DezFbPutHeader(pos, end, kDezRtcpFormatApplicationFeedback, kDezRtcpTypePayloadFeedback,
                        44) &&
         DezFbPut32(pos, end, fb->sender_ssrc) && DezFbPut32(pos, end, fb->media_ssrc) &&
         DezFbPutTag(pos, end, kDezRtcpSubTypeAbaFeedback) && DezFbPut32(pos, end, fb->ts) &&
         DezFbPut32(pos, end, DezFbDelay(fb)) && DezFbPut32(pos, end, fb->rate) &&
         DezFbPut32(pos, end, fb->loss) && DezFbPut32(pos, end, fb->aba_rate) &&
         DezFbPut32(pos, end, static_cast<uint32_t>(fb->avg_delay_diff)) &&
         DezFbPut32(pos, end, fb->avg_arrival_diff);
}

// Expects the cursor just past the common header. A failure can leave the record partly filled and
// the cursor moved. Bytes after the last value are not looked at, so a longer packet is still
// accepted.
bool DezRtcpAbaFeedbackAssignFromBuffer(DezRtcpPacket* fb, const uint8_t** pos,
                                        const uint8_t* end) {
  uint16_t sub_type = 0;
  // The delay difference is signed but travels as a plain word; 0xFFFFFFFF is turned back into -1
  // below.
  uint32_t dd = 0;
  if (!DezFbGet32(pos, end, &fb->sender_ssrc) || !DezFbGet32(pos, end, &fb->media_ssrc) ||
      !DezFbGetTag(pos, end, &sub_type) || !DezFbGet32(pos, end, &fb->ts) ||
      !DezFbGet32(pos, end, &fb->delay) || !DezFbGet32(pos, end, &fb->rate) ||
      !DezFbGet32(pos, end, &fb->loss) || !DezFbGet32(pos, end, &fb->aba_rate) ||
      !DezFbGet32(pos, end, &dd) || !DezFbGet32(pos, end, &fb->avg_arrival_diff)) {
    return false;
  }
  fb->avg_delay_diff = static_cast<int32_t>(dd);
  fb->type = kDezRtcpTypePayloadFeedback;
  fb->format = kDezRtcpFormatApplicationFeedback;
  fb->sub_type = kDezRtcpSubTypeAbaFeedback;
  // Without this a reused stamped record would report time from the local clock instead of the
  // delay just received.
  fb->stamped = 0;
  return true;
}

// The bit rate goes into the bandwidth field, which the old layout uses as well.
DezRtcpPacket* DezRtcpAlbrConstruct(DezRtcpPacket* albr, uint32_t sender_ssrc, uint32_t bit_rate) {
  *albr = DezRtcpPacket{};
  albr->type = kDezRtcpTypePayloadFeedback;
  albr->format = kDezRtcpFormatApplicationFeedback;
  albr->sub_type = kDezRtcpSubTypeAlbr;
  albr->sender_ssrc = sender_ssrc;
  albr->bandwidth = bit_rate;
  return albr;
}

// Five words: the header, two SSRCs, the tag word and the bandwidth.
size_t DezRtcpAlbrGetPacketLength(const DezRtcpPacket*) { return 20; }

bool DezRtcpAlbrWritePacket(const DezRtcpPacket* albr, uint8_t** pos, const uint8_t* end) {
  return DezFbPutHeader(pos, end, kDezRtcpFormatApplicationFeedback, kDezRtcpTypePayloadFeedback,
                        20) &&
         DezFbPut32(pos, end, albr->sender_ssrc) && DezFbPut32(pos, end, albr->media_ssrc) &&
         DezFbPutTag(pos, end, kDezRtcpSubTypeAlbr) && DezFbPut32(pos, end, albr->bandwidth);
}

// Follows the same contract as the tagged reader above, with one value after the tag word. The
// sub-type is taken in to move past it; the parser has already chosen by it.
bool DezRtcpAlbrAssignFromBuffer(DezRtcpPacket* albr, const uint8_t** pos, const uint8_t* end) {
  uint16_t sub_type = 0;
  if (!DezFbGet32(pos, end, &albr->sender_ssrc) || !DezFbGet32(pos, end, &albr->media_ssrc) ||
      !DezFbGetTag(pos, end, &sub_type) || !DezFbGet32(pos, end, &albr->bandwidth)) {
    return false;
  }
  albr->type = kDezRtcpTypePayloadFeedback;
  albr->format = kDezRtcpFormatApplicationFeedback;
  albr->sub_type = kDezRtcpSubTypeAlbr;
  return true;
}

// This layout belongs to the RTP feedback type and has no tag, so the sub-type stays 0 and plays
// no part in recognising it.
DezRtcpPacket* DezRtcpOldAbaFeedbackConstruct(DezRtcpPacket* fb, uint32_t sender_ssrc, uint32_t ts,
                                              uint32_t delay, uint32_t rate, uint32_t loss,
                                              uint32_t bandwidth) {
  *fb = DezRtcpPacket{};
  fb->type = kDezRtcpTypeRtpFeedback;
  fb->format = kDezRtcpFormatOldAbaFeedback;
  fb->sender_ssrc = sender_ssrc;
  fb->ts = ts;
  fb->delay = delay;
  fb->rate = rate;
  fb->loss = loss;
  fb->bandwidth = bandwidth;
  return fb;
}

DezRtcpPacket* DezRtcpOldAbaFeedbackConstructStamped(DezRtcpPacket* fb, uint32_t sender_ssrc,
                                                     uint32_t ts, uint32_t rate, uint32_t loss,
                                                     uint32_t bandwidth) {
  DezRtcpOldAbaFeedbackConstruct(fb, sender_ssrc, ts, 0, rate, loss, bandwidth);
  // Set after the constructor, which would wipe it; from here on the delay is measured from this
  // time.
  fb->time_stamp = DezTimeGetCurrentMonotonicTime();
  fb->stamped = 1;
  return fb;
}

uint32_t DezRtcpOldAbaFeedbackGetDelay(const DezRtcpPacket* fb) { return DezFbDelay(fb); }

// Eight words: the header, two SSRCs and five values, with no tag word.
size_t DezRtcpOldAbaFeedbackGetPacketLength(const DezRtcpPacket*) { return 32; }

// The media SSRC is written as the record holds it, which is 0 unless someone set it after
// construction.
bool DezRtcpOldAbaFeedbackWritePacket(const DezRtcpPacket* fb, uint8_t** pos, const uint8_t* end) {
  return DezFbPutHeader(pos, end, kDezRtcpFormatOldAbaFeedback, kDezRtcpTypeRtpFeedback, 32) &&
         DezFbPut32(pos, end, fb->sender_ssrc) && DezFbPut32(pos, end, fb->media_ssrc) &&
         DezFbPut32(pos, end, fb->ts) && DezFbPut32(pos, end, DezFbDelay(fb)) &&
         DezFbPut32(pos, end, fb->rate) && DezFbPut32(pos, end, fb->loss) &&
         DezFbPut32(pos, end, fb->bandwidth);
}

// Unlike the tagged readers, this one also demands that the body ends exactly after the last
// value. With no tag to confirm the layout, the length is the one further sign that the packet is
// of this kind.
bool DezRtcpOldAbaFeedbackAssignFromBuffer(DezRtcpPacket* fb, const uint8_t** pos,
                                           const uint8_t* end) {
  if (!DezFbGet32(pos, end, &fb->sender_ssrc) || !DezFbGet32(pos, end, &fb->media_ssrc) ||
      !DezFbGet32(pos, end, &fb->ts) || !DezFbGet32(pos, end, &fb->delay) ||
      !DezFbGet32(pos, end, &fb->rate) || !DezFbGet32(pos, end, &fb->loss) ||
      !DezFbGet32(pos, end, &fb->bandwidth) || *pos != end) {
    return false;
  }
  fb->type = kDezRtcpTypeRtpFeedback;
  fb->format = kDezRtcpFormatOldAbaFeedback;
  fb->stamped = 0;
  return true;
}

// Reads the first packet in the data and ignores what follows it. A generic result leaves the
// output record untouched; a malformed one may leave it partly filled.
DezRtcpFeedbackKind DezRtcpFeedbackParse(const uint8_t* data, size_t length, DezRtcpPacket* out) {
  if (data == nullptr || length < 4 || (data[0] >> 6) != 2) return DEZ_RTCP_FEEDBACK_MALFORMED;
  // The field holds words less one, so a value of 10 means 44 bytes. The size is therefore at
  // least 4 and the header is inside it.
  size_t size = (size_t{(static_cast<uint32_t>(data[2]) << 8) | data[3]} + 1) * 4;
  if (size > length) return DEZ_RTCP_FEEDBACK_MALFORMED;
  const uint8_t* pos = data + 4;
  const uint8_t* end = data + size;
  if ((data[0] & 0x20) != 0) {  // padding: the last byte counts it
    // With an empty body this is the last header byte, which is then the low half of a zero
    // length, so the check below rejects it.
    size_t pad = end[-1];
    // The upper bound keeps the end from moving in front of the body. A 24-byte packet with 4
    // bytes of padding leaves 16 bytes, just what the bandwidth layout needs.
    if (pad == 0 || pad > static_cast<size_t>(end - pos)) return DEZ_RTCP_FEEDBACK_MALFORMED;
    end -= pad;
  }
  uint8_t format = data[0] & 0x1F;
  uint8_t type = data[1];
  if (type == kDezRtcpTypeRtpFeedback && format == kDezRtcpFormatOldAbaFeedback) {
    // Clears the caller's record first, so fields the reader does not set hold no old values.
    DezRtcpOldAbaFeedbackConstruct(out, 0, 0, 0, 0, 0, 0);
    return DezRtcpOldAbaFeedbackAssignFromBuffer(out, &pos, end) ? DEZ_RTCP_FEEDBACK_OLD_ABA
                                                                   : DEZ_RTCP_FEEDBACK_MALFORMED;
  }
  if (type != kDezRtcpTypePayloadFeedback || format != kDezRtcpFormatApplicationFeedback) {
    return DEZ_RTCP_FEEDBACK_GENERIC;
  }
  // The tag and sub-type follow the two SSRCs; the chosen reader starts
  // again at the sender SSRC.
  if (end - pos < 12) return DEZ_RTCP_FEEDBACK_GENERIC;
  // Looks ahead without moving the cursor, because the readers take the SSRCs and the tag
  // themselves.
  const uint8_t* tag = pos + 8;
  uint16_t sub_type = static_cast<uint16_t>((tag[2] << 8) | tag[3]);
  if (tag[0] != kDezRtcpVendorTag0 || tag[1] != kDezRtcpVendorTag1) {
    return DEZ_RTCP_FEEDBACK_GENERIC;
  }
  if (sub_type == kDezRtcpSubTypeAbaFeedback) {
    DezRtcpAbaFeedbackConstructForReading(out);
    return DezRtcpAbaFeedbackAssignFromBuffer(out, &pos, end) ? DEZ_RTCP_FEEDBACK_ABA
                                                               : DEZ_RTCP_FEEDBACK_MALFORMED;
  }
  if (sub_type == kDezRtcpSubTypeAlbr) {
    DezRtcpAlbrConstruct(out, 0, 0);
    return DezRtcpAlbrAssignFromBuffer(out, &pos, end) ? DEZ_RTCP_FEEDBACK_ALBR
                                                        : DEZ_RTCP_FEEDBACK_MALFORMED;
  }
  // The tag matched but the sub-type is neither of the two known ones.
  return DEZ_RTCP_FEEDBACK_GENERIC;
}

// Returns the bytes written, or 0 when the room is too small or the record is of a kind not
// handled here, such as a NACK. The local cursor hides a partial write from the caller, though the
// buffer may already hold some of its words.
size_t DezRtcpFeedbackWrite(const DezRtcpPacket* record, uint8_t* out, size_t room) {
  uint8_t* pos = out;
  const uint8_t* end = out + room;
  // Stays false when no layout matches, which gives the 0 result.
  bool ok = false;
  if (record->type == kDezRtcpTypeRtpFeedback && record->format == kDezRtcpFormatOldAbaFeedback) {
    ok = DezRtcpOldAbaFeedbackWritePacket(record, &pos, end);
  } else if (record->type == kDezRtcpTypePayloadFeedback &&
             record->format == kDezRtcpFormatApplicationFeedback) {
    if (record->sub_type == kDezRtcpSubTypeAbaFeedback) {
      ok = DezRtcpAbaFeedbackWritePacket(record, &pos, end);
    } else if (record->sub_type == kDezRtcpSubTypeAlbr) {
      ok = DezRtcpAlbrWritePacket(record, &pos, end);
    }
  }
  return ok ? static_cast<size_t>(pos - out) : 0;
}

}  // namespace platform
