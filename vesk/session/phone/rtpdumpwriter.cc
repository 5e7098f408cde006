/*
 * Turns packets into dump records and pushes them to the stream, writing the file header lazily
 * ahead of the first accepted packet. Each packet passes through the filter, which decides how
 * many leading bytes to keep, then a length check, and then goes out as a record header followed
 * by the kept bytes. A stream error ends the call at once and is handed back to the caller.
 */
#include "vesk/session/phone/rtpdumpwriter.h"

#include <cstring>

#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {

namespace {

constexpr size_t kRtpDumpMaxField = 0xFFFF;

// Keeps only the low 16 bits, so callers must check the range first, as WritePacket does for its
// lengths.
void RtpDumpPut16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void RtpDumpPut32(uint8_t* p, uint32_t v) {
  RtpDumpPut16(p, v >> 16);
  RtpDumpPut16(p + 2, v & 0xFFFF);
}

}  // namespace

RtpDumpWriter::RtpDumpWriter(vesk_base::StreamInterface* stream)
    : stream_(stream), start_time_ms_(vesk_base::Time()) {}

void RtpDumpWriter::set_packet_filter(int filter) {
  packet_filter_ = filter;
  LOG(LS_INFO) << "RtpDumpWriter set_packet_filter to " << packet_filter_;
}

uint32_t RtpDumpWriter::GetElapsedTime() const {
  return static_cast<uint32_t>(vesk_base::TimeDiff(vesk_base::Time(), start_time_ms_));
}

vesk_base::StreamResult RtpDumpWriter::WriteFileHeader() {
  // The size less one leaves out the terminating NUL, giving 23 bytes.
  vesk_base::StreamResult result = WriteToStream(kRtpDumpFirstLine, sizeof(kRtpDumpFirstLine) - 1);
  if (result != vesk_base::SR_SUCCESS) return result;
  uint8_t header[kRtpDumpFileHeaderSize] = {};
  const uint32_t now = vesk_base::Time();
  RtpDumpPut32(header, now / 1000);
  // Seconds and microseconds: a clock of 12345 ms is stored as 12 and 345000. The remaining 8
  // header bytes stay zero.
  RtpDumpPut32(header + 4, (now % 1000) * 1000);
  return WriteToStream(header, sizeof(header));
}

size_t RtpDumpWriter::FilterPacket(const void* data, size_t data_len, bool rtcp) const {
  if (!rtcp) {
    // PF_RTPPACKET contains the header bit, so both bits must be compared. A plain non-zero test
    // would treat PF_RTPHEADER as a request for whole packets.
    if ((packet_filter_ & PF_RTPPACKET) == PF_RTPPACKET) return data_len;
    if (packet_filter_ & PF_RTPHEADER) {
      size_t header_len = 0;
      // A header that cannot be parsed yields 0, which WritePacket treats as filtered out.
      return ReadRtpHeaderLength(data, data_len, &header_len) ? header_len : 0;
    }
    return 0;
  }
  return (packet_filter_ & PF_RTCPPACKET) == PF_RTCPPACKET ? data_len : 0;
}

vesk_base::StreamResult RtpDumpWriter::WritePacket(const void* data, size_t data_len,
                                                   uint32_t elapsed, bool rtcp) {
  if (stream_ == nullptr || data == nullptr || data_len == 0) return vesk_base::SR_ERROR;
  if (!file_header_written_) {
    const vesk_base::StreamResult result = WriteFileHeader();
    if (result != vesk_base::SR_SUCCESS) return result;
    // Set only once both parts of the header went out, so no record can precede a complete file
    // header.
    file_header_written_ = true;
  }
  const size_t write_len = FilterPacket(data, data_len, rtcp);
  // A filtered packet is a success, not an error, though the file header may have been written on
  // its account.
  if (write_len == 0) return vesk_base::SR_SUCCESS;
  // A packet whose lengths do not fit the record's 16-bit fields is refused:
  // written cut to 16 bits, they would make every reader lose its place in
  // the file from this record on.
  if (data_len > kRtpDumpMaxField || write_len + kRtpDumpRecordHeaderSize > kRtpDumpMaxField) {
    LOG(LS_ERROR) << "RtpDumpWriter packet of " << data_len
                  << " bytes does not fit a dump record";
    return vesk_base::SR_ERROR;
  }
  uint8_t header[kRtpDumpRecordHeaderSize];
  RtpDumpPut16(header, static_cast<uint32_t>(write_len + kRtpDumpRecordHeaderSize));
  // This is the original length, not the recorded one: a 1200-byte packet cut to a 12-byte header
  // stores 20 above and 1200 here.
  RtpDumpPut16(header + 2, rtcp ? 0 : static_cast<uint32_t>(data_len));
  RtpDumpPut32(header + 4, elapsed);
  vesk_base::StreamResult result = WriteToStream(header, sizeof(header));
  if (result != vesk_base::SR_SUCCESS) return result;
  return WriteToStream(data, write_len);
}

vesk_base::StreamResult RtpDumpWriter::WriteToStream(const void* data, size_t data_len) {
  const uint32_t before = vesk_base::Time();
  const vesk_base::StreamResult result = stream_->WriteAll(data, data_len, nullptr, nullptr);
  const int32_t took = vesk_base::TimeDiff(vesk_base::Time(), before);
  // Compared as signed, so a negative difference is not taken for a huge delay.
  if (took >= static_cast<int32_t>(warn_slow_writes_delay_)) {
    LOG(LS_WARNING) << "Slow RtpDump: took " << took << "ms to write " << data_len
                    << " bytes.";
  }
  return result;
}

}  // namespace phone
