// The call report interface of the voice engine; built into every engine,
// with no GetInterface.
#ifndef MORVA_VOICE_ENGINE_VOE_CALL_REPORT_H_
#define MORVA_VOICE_ENGINE_VOE_CALL_REPORT_H_

#include <cstdint>

#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {

// Echo canceller figures in dB; -100 everywhere when they are not available.
struct EchoMetricSummary {
  MetricSummary erl;    // echo return loss
  MetricSummary erle;   // echo return loss enhancement
  MetricSummary rerl;   // residual echo return loss
  MetricSummary a_nlp;  // attenuation of the non-linear processor
};

class VoECallReport {
 public:
  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // Restarts the echo metrics and resets the dead-or-alive counts and RTCP
  // statistics of |channel|, or of every channel for -1.
  virtual int ResetCallReportStatistics(int channel) = 0;
  // 0 also when the metrics are off (all values -100).
  virtual int GetEchoMetricSummary(EchoMetricSummary& stats) = 0;
  virtual int GetRoundTripTimeSummary(int channel, MetricSummary& delaysMs) = 0;
  // -1 while the channel's periodic dead-or-alive check is off.
  virtual int GetDeadOrAliveSummary(int channel, int& numOfDeadDetections,
                                    int& numOfAliveDetections) = 0;
  // A plain-text report of the round-trip times, the dead-or-alive counts of
  // every channel and the echo metrics.
  virtual int WriteReportToFile(const char* fileNameUTF8) = 0;

 protected:
  virtual ~VoECallReport() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CALL_REPORT_H_
