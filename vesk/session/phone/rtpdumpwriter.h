// Writes RTP and RTCP packets into a stream in the rtpplay dump layout: the
// line "#!rtpplay1.0 0.0.0.0/0\n", a 16-byte file header, then one record
// per packet (8-byte header: record length, packet length (0 for RTCP),
// time offset in ms; then the recorded bytes). All fields are big-endian.

#ifndef VESK_SESSION_PHONE_RTPDUMPWRITER_H_
#define VESK_SESSION_PHONE_RTPDUMPWRITER_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/stream.h"

namespace phone {

// What of each packet is recorded (bit sets).
enum RtpDumpPacketFilter {
  PF_NONE = 0x0,
  PF_RTPHEADER = 0x1,
  PF_RTPPACKET = 0x3,  // includes the header bit
  PF_RTCPPACKET = 0xC,
  PF_ALL = 0xF,
};

constexpr char kRtpDumpFirstLine[] = "#!rtpplay1.0 0.0.0.0/0\n";
constexpr size_t kRtpDumpFileHeaderSize = 16;
constexpr size_t kRtpDumpRecordHeaderSize = 8;

class RtpDumpWriter {
 public:
  // |stream| is not owned and is never closed here.
  explicit RtpDumpWriter(vesk_base::StreamInterface* stream);

  RtpDumpWriter(const RtpDumpWriter&) = delete;
  RtpDumpWriter& operator=(const RtpDumpWriter&) = delete;

  void set_packet_filter(int filter);
  // Milliseconds since construction.
  uint32_t GetElapsedTime() const;

  vesk_base::StreamResult WriteRtpPacket(const void* data, size_t data_len) {
    return WritePacket(data, data_len, GetElapsedTime(), false);
  }
  // A packet whose record would not fit the 16-bit length fields is refused
  // with SR_ERROR (and a log line) rather than written with wrapped fields.
  vesk_base::StreamResult WritePacket(const void* data, size_t data_len, uint32_t elapsed,
                                      bool rtcp);

 private:
  vesk_base::StreamResult WriteFileHeader();
  // Writes all bytes, warning when the stream took 50 ms or more.
  vesk_base::StreamResult WriteToStream(const void* data, size_t data_len);
  size_t FilterPacket(const void* data, size_t data_len, bool rtcp) const;

  vesk_base::StreamInterface* stream_;
  int packet_filter_ = PF_ALL;
  bool file_header_written_ = false;
  uint32_t start_time_ms_;
  uint32_t warn_slow_writes_delay_ = 50;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_RTPDUMPWRITER_H_
