/*
 * Fingerprints protected packets with a CRC-32, appends one text line for each to a file, and
 * compares the bytes again later. The CRC that Protected returns is the only link between the two
 * steps: the caller carries it to Sent, since nothing is kept here per packet. The mutex covers
 * just the writing of lines.
 */
#include "vesk/session/phone/srtpsendcheck.h"

#include <cstdlib>

#include "vesk/base/crc32.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {

namespace {

// SSRC and sequence number (0 for RTCP) of a packet, 0 where unreadable.
void SrtpSendCheckIds(bool rtcp, const void* data, size_t length, uint32_t* ssrc, int* seq) {
  *ssrc = 0;
  *seq = 0;
  if (rtcp) {
    ReadRtcpSsrc(data, length, ssrc);
  } else {
    ReadRtpSsrc(data, length, ssrc);
    ReadRtpSequenceNumber(data, length, seq);
  }
}

}  // namespace

SrtpSendCheck* SrtpSendCheck::FromEnvironment() {
  // The static local is set up once, even when several threads arrive together. A null result is
  // kept too, so a failed open is not tried again.
  static SrtpSendCheck* const check = []() -> SrtpSendCheck* {
    const char* path = getenv(kVariable);
    if (path == nullptr || path[0] == '\0') return nullptr;
    std::FILE* out = std::fopen(path, "a");
    if (out == nullptr) {
      LOG(LS_ERROR) << "SRTP send check: cannot open " << path;
      return nullptr;
    }
    LOG(LS_INFO) << "SRTP send check: protected packets are written to " << path;
    return new SrtpSendCheck(out);
  }();
  return check;
}

SrtpSendCheck::SrtpSendCheck(std::FILE* out) : out_(out) {}

// Closes the file given to the constructor, which therefore belongs to this object.
SrtpSendCheck::~SrtpSendCheck() { std::fclose(out_); }

uint32_t SrtpSendCheck::Protected(bool rtcp, const void* data, size_t length) {
  const uint32_t crc = vesk_base::UpdateCrc32(0, data, length);
  uint32_t ssrc;
  int seq;
  SrtpSendCheckIds(rtcp, data, length, &ssrc, &seq);
  // Print and flush share the lock, so lines of different threads don't mix.
  std::lock_guard<std::mutex> hold(mutex_);
  std::fprintf(out_, "%s %u %d %zu %08x\n", rtcp ? "rtcp" : "rtp", ssrc, seq, length, crc);
  std::fflush(out_);
  return crc;
}

bool SrtpSendCheck::Sent(bool rtcp, const void* data, size_t length, uint32_t crc) {
  if (vesk_base::UpdateCrc32(0, data, length) == crc) return true;
  uint32_t ssrc;
  int seq;
  SrtpSendCheckIds(rtcp, data, length, &ssrc, &seq);
  LOG(LS_ERROR) << "SRTP send check: " << (rtcp ? "RTCP" : "RTP") << " packet of SSRC " << ssrc
                << " seq " << seq << " changed after it was protected";
  return false;
}

}  // namespace phone
