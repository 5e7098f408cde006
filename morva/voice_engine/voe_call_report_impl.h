// The engine's part behind the call report interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_CALL_REPORT_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_CALL_REPORT_IMPL_H_

#include <memory>

#include "morva/voice_engine/voe_call_report.h"

namespace morva {

class FileWrapper;

namespace voe {
class ApiCall;
class SharedData;
}  // namespace voe

class VoECallReportImpl : public VoECallReport {
 public:
  int ResetCallReportStatistics(int channel) override;
  int GetEchoMetricSummary(EchoMetricSummary& stats) override;
  int GetRoundTripTimeSummary(int channel, MetricSummary& delaysMs) override;
  int GetDeadOrAliveSummary(int channel, int& numOfDeadDetections,
                            int& numOfAliveDetections) override;
  int WriteReportToFile(const char* fileNameUTF8) override;

 protected:
  explicit VoECallReportImpl(voe::SharedData* shared);
  ~VoECallReportImpl() override;

  voe::SharedData* const shared_;

 private:
  // Fills |stats| from the echo canceller, or with -100 when it has none.
  void EchoMetricSummaryInternal(const voe::ApiCall& call, EchoMetricSummary& stats);
  // Writes the sections after the title; the report is open.
  void WriteReportBody();

  const std::unique_ptr<FileWrapper> file_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CALL_REPORT_IMPL_H_
