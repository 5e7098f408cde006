// The module clock: the millisecond tick and the wall time in NTP form.
#ifndef MORVA_RTP_RTCP_RTPCLOCK_H_
#define MORVA_RTP_RTCP_RTPCLOCK_H_

#include <cstdint>

namespace morva {

class RtpClock {
 public:
  // Takes the reference pair of wall time and tick.
  RtpClock();
  virtual ~RtpClock() = default;

  // Milliseconds of the 32-bit system tick.
  virtual uint32_t NowMs() const;
  // The current wall time (UTC) as NTP seconds since 1900 and fraction,
  // advanced from the reference pair with the tick.
  virtual void CurrentNtp(uint32_t& seconds, uint32_t& fraction) const;

  // Wall time in 100-ns units since 1601 from the system's real-time clock.
  static uint64_t SystemTime100ns();

 private:
  uint64_t referenceTime100ns_;
  int64_t referenceTickMs_;
};

// NtpToRtpTime of the clock's current NTP time.
uint32_t CurrentRtpTime(const RtpClock& clock, uint32_t rate);

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPCLOCK_H_
