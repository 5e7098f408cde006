// For tests: with $VESK_SRTP_SEND_CHECK naming a file, every packet a
// channel protects is written there as a line "rtp|rtcp SSRC SEQ LENGTH CRC"
// (the RTP sequence number, 0 for RTCP; the CRC-32 of the protected bytes in
// hex), so that a capture can be held to what was protected; and the
// protected bytes are read again once the transport has taken them: a
// packet whose bytes changed in between is logged as an error. Without the
// variable nothing is written or read again.

#ifndef VESK_SESSION_PHONE_SRTPSENDCHECK_H_
#define VESK_SESSION_PHONE_SRTPSENDCHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace phone {

class SrtpSendCheck {
 public:
  static constexpr char kVariable[] = "VESK_SRTP_SEND_CHECK";

  // The check of the process ($VESK_SRTP_SEND_CHECK read once), or null
  // when the variable is unset or empty, or its file cannot be opened
  // (logged once).
  static SrtpSendCheck* FromEnvironment();

  explicit SrtpSendCheck(std::FILE* out);
  ~SrtpSendCheck();
  SrtpSendCheck(const SrtpSendCheck&) = delete;
  SrtpSendCheck& operator=(const SrtpSendCheck&) = delete;

  // The CRC of |data| just protected, after it is written down.
  uint32_t Protected(bool rtcp, const void* data, size_t length);
  // False (logged) when |data| is no longer the bytes whose CRC Protected
  // gave.
  bool Sent(bool rtcp, const void* data, size_t length, uint32_t crc);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_SRTPSENDCHECK_H_
