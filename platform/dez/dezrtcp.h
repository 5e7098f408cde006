// The kit's RTCP compound packets (sender and receiver reports, source
// descriptions, goodbyes, generic NACKs, FIRs and the vendor bandwidth
// feedback of platform/dez/dezrtcpfeedback.h) read from and written to the wire,
// and the reception statistics of one RTP source that fill report blocks:
// the extended highest sequence number, cumulative and fractional loss and
// the interarrival jitter, with the last sender report's time and the delay
// since it.
//
// Reading a compound stops at the first packet that cannot be read (a
// version other than 2, a length past the datagram, a report count or an
// item that does not fit, a NACK or FIR without a whole entry): what was read
// before it is kept, and the error text names the fault. Packet types the
// kit does not know are skipped.
#ifndef PLATFORM_DEZ_DEZRTCP_H_
#define PLATFORM_DEZ_DEZRTCP_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace platform {

constexpr uint8_t kDezRtcpTypeSenderReport = 200;
constexpr uint8_t kDezRtcpTypeReceiverReport = 201;
constexpr uint8_t kDezRtcpTypeSdes = 202;
constexpr uint8_t kDezRtcpTypeBye = 203;
constexpr uint8_t kDezRtcpFormatFir = 4;
constexpr uint8_t kDezRtcpSdesCname = 1;
constexpr uint8_t kDezRtcpSdesName = 2;
constexpr int kDezRtcpMaxReportBlocks = 31;
constexpr size_t kDezRtcpMaxText = 255;

struct DezRtcpReportBlock {
  uint32_t ssrc;
  uint8_t fraction_lost;     // units of 1/256
  int32_t cumulative_lost;   // 24 bits, signed
  uint32_t extended_highest;
  uint32_t jitter;           // RTP clock units
  uint32_t lsr;              // middle 32 bits of the last SR's NTP time
  uint32_t dlsr;             // units of 1/65536 s
};

// A sender report (|sender| set) or a receiver report.
struct DezRtcpReport {
  bool sender;
  uint32_t ssrc;
  uint32_t ntp_seconds;
  uint32_t ntp_fraction;
  uint32_t rtp_timestamp;
  uint32_t packet_count;
  uint32_t octet_count;
  int block_count;
  DezRtcpReportBlock blocks[kDezRtcpMaxReportBlocks];
};

// The CNAME and NAME items of one chunk (other items are skipped).
struct DezRtcpSdesChunk {
  uint32_t ssrc;
  uint8_t cname_length;
  uint8_t name_length;
  char cname[kDezRtcpMaxText + 1];
  char name[kDezRtcpMaxText + 1];
};

struct DezRtcpBye {
  int ssrc_count;
  uint32_t ssrcs[kDezRtcpMaxReportBlocks];
  uint8_t reason_length;
  char reason[kDezRtcpMaxText + 1];
};

// What one received compound held. NACKs come one record per PID/BLP
// entry, FIRs one record per FCI entry (|media_ssrc| the entry's SSRC),
// bandwidth feedback as its record.
struct DezRtcpCompound {
  DezVector<DezRtcpReport> reports;
  DezVector<DezRtcpSdesChunk> sdes;
  DezVector<DezRtcpBye> byes;
  DezRtcpPacketVector feedback;
  int skipped;        // packets of types the kit does not read
  const char* error;  // why reading stopped, or null
};

DezRtcpCompound* DezRtcpCompoundConstruct(DezRtcpCompound* compound,
                                          const DezAllocator* allocator);
void DezRtcpCompoundDestruct(DezRtcpCompound* compound);
void DezRtcpCompoundClear(DezRtcpCompound* compound);
// True when every packet of the datagram was read; false with |error| set
// otherwise (also "Out of memory").
bool DezRtcpCompoundParse(DezRtcpCompound* compound, const uint8_t* data, size_t length);

// Writers: each writes one packet at |*pos| (advanced) before |end|; false
// (nothing written) when it does not fit or its contents cannot be sent.
bool DezRtcpWriteReport(const DezRtcpReport* report, uint8_t** pos, const uint8_t* end);
// One chunk with CNAME and, when not empty, NAME.
bool DezRtcpWriteSdes(uint32_t ssrc, const char* cname, const char* name, uint8_t** pos,
                      const uint8_t* end);
// One SDES packet of |count| chunks (1 to 31), each with its CNAME and, when
// not empty, its NAME (the length fields are not read).
bool DezRtcpWriteSdesChunks(const DezRtcpSdesChunk* chunks, size_t count, uint8_t** pos,
                            const uint8_t* end);
bool DezRtcpWriteBye(uint32_t ssrc, const char* reason, uint8_t** pos, const uint8_t* end);
// Generic NACKs (|count| records with one sender and media SSRC) in one
// packet.
bool DezRtcpWriteNacks(const DezRtcpPacket* nacks, size_t count, uint8_t** pos,
                       const uint8_t* end);
// One FIR entry for |media_ssrc| with the request's sequence number.
bool DezRtcpWriteFir(uint32_t sender_ssrc, uint32_t media_ssrc, uint8_t sequence, uint8_t** pos,
                     const uint8_t* end);

// Reception statistics of one source.
struct DezRtpReceptionStats {
  bool started;
  uint16_t max_seq;
  uint32_t cycles;  // count of wraps << 16
  uint32_t base_seq;
  uint32_t bad_seq;
  uint32_t received;
  uint32_t expected_prior;
  uint32_t received_prior;
  bool have_transit;
  uint32_t transit;
  uint32_t jitter_q4;  // jitter x 16
  uint32_t last_sr;
  int64_t last_sr_arrival;  // ns, kDezTimeInfinite before the first SR
};

void DezRtpReceptionStatsInit(DezRtpReceptionStats* stats);
// A received packet: its sequence number and RTP time stamp, its arrival
// (monotonic ns) and the clock rate of its payload (90000 when 0).
void DezRtpReceptionStatsUpdate(DezRtpReceptionStats* stats, uint16_t sequence,
                                uint32_t timestamp, int64_t arrival, uint32_t clock_rate);
// A sender report from the source arrived at |arrival|.
void DezRtpReceptionStatsSenderReport(DezRtpReceptionStats* stats, uint32_t ntp_seconds,
                                      uint32_t ntp_fraction, int64_t arrival);
// The source's report block at |now|; starts the next reporting interval.
void DezRtpReceptionStatsFillBlock(DezRtpReceptionStats* stats, uint32_t ssrc, int64_t now,
                                   DezRtcpReportBlock* block);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZRTCP_H_
