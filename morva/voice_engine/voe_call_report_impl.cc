/*
 * Collects call quality figures from the channels and the echo canceller, hands them out one by
 * one and writes them to a text file. Each public method opens an ApiCall, which traces the entry
 * and checks that the engine is initialized before the audio processing module or a channel is
 * touched. The report is put together from the same channel getters and echo summary that callers
 * can use directly. One file object is kept for the life of the interface and reopened for each
 * report.
 */
#include "morva/voice_engine/voe_call_report_impl.h"

#include "morva/audio_processing/audio_processing.h"
#include "morva/system/filewrapper.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/channel_manager.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// Stands for a figure that is not available; it goes into the summaries and from there into the
// report unchanged.
constexpr int kCallReportNoMetric = -100;

void CallReportFromStatistic(const EchoCancellation::Statistic& in,
                             MetricSummary& out) {
  out.minimum = in.minimum;
  out.maximum = in.maximum;
  out.average = in.average;
}

// Numbers are padded to five characters and never cut, so a missing echo figure appears as "  min:
// -100 [dB]".
void CallReportWriteMetric(FileWrapper& file, const MetricSummary& metric, const char* unit) {
  file.WriteText("  min:%5d [%s]\n", metric.minimum, unit);
  file.WriteText("  max:%5d [%s]\n", metric.maximum, unit);
  file.WriteText("  avg:%5d [%s]\n", metric.average, unit);
}

}  // namespace

// The shared data is not owned and has to outlive this object, since the destructor still reads
// the instance id from it.
VoECallReportImpl::VoECallReportImpl(voe::SharedData* shared)
    : shared_(shared), file_(FileWrapper::Create()) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoECallReportImpl() - ctor");
}

VoECallReportImpl::~VoECallReportImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoECallReportImpl() - dtor");
  // Runs whether or not a report was ever written; WriteReportToFile has already closed its own
  // file by then.
  file_->Flush();
  file_->CloseFile();
}

int VoECallReportImpl::ResetCallReportStatistics(int channel) {
  voe::ApiCall call(shared_, "ResetCallReportStatistics(channel=%d)", channel);
  // This has to come before the next line: without a successful Init there is no audio processing
  // module to ask.
  if (!call.Initialized()) return -1;
  EchoCancellation* echo = shared_->audio_processing()->echo_cancellation();
  // Remembered so that the restart below does not leave the metrics on for a caller who had them
  // off.
  const bool metrics_on = echo->are_metrics_enabled();
  Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
             "  current AudioProcessingModule echo metric state %d)", metrics_on);
  // Switching the metrics on restarts their collection.
  if (echo->enable_metrics(true) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "ResetCallReportStatistics() unable to set the AudioProcessingModule echo "
                     "metrics state");
  }
  echo->enable_metrics(metrics_on);

  if (channel == -1) {
    int32_t ids[kVoiceEngineMaxNumChannels];
    // Goes in as the capacity of ids and comes back as the number of ids filled in.
    int32_t count = kVoiceEngineMaxNumChannels;
    shared_->channel_manager().GetChannelIds(ids, count);
    for (int32_t i = 0; i < count; ++i) {
      voe::ScopedChannel scoped(shared_->channel_manager(), ids[i]);
      // The ids are a snapshot, so a channel may be gone by the time it is looked up; it is
      // skipped and the reset still succeeds.
      if (voe::Channel* found = scoped.GetChannel()) {
        found->ResetDeadOrAliveCounters();
        found->ResetRTCPStatistics();
      }
    }
    return 0;
  }
  // The echo metrics belong to the whole engine and have been restarted by now, even if this
  // lookup fails.
  voe::Channel* found =
      call.GetChannel(channel, "ResetCallReportStatistics() failed to locate channel");
  if (found == nullptr) return -1;
  found->ResetDeadOrAliveCounters();
  found->ResetRTCPStatistics();
  return 0;
}

int VoECallReportImpl::GetEchoMetricSummary(EchoMetricSummary& stats) {
  voe::ApiCall call(shared_, "GetEchoMetricSummary()");
  if (!call.Initialized()) return -1;
  // The result is not passed on: missing metrics are told apart by the value -100, not by the
  // return value.
  EchoMetricSummaryInternal(call, stats);
  return 0;
}

void VoECallReportImpl::EchoMetricSummaryInternal(const voe::ApiCall& call,
                                                  EchoMetricSummary& stats) {
  EchoCancellation* echo = shared_->audio_processing()->echo_cancellation();
  EchoCancellation::Metrics metrics;
  const bool enabled = echo->are_metrics_enabled();
  // GetMetrics is asked only while the metrics are on. If they are off or the query fails, control
  // falls through to the warnings and the -100 values, so stats is filled on either path.
  if (enabled && echo->GetMetrics(&metrics) == 0) {
    CallReportFromStatistic(metrics.echo_return_loss, stats.erl);
    CallReportFromStatistic(metrics.echo_return_loss_enhancement, stats.erle);
    CallReportFromStatistic(metrics.residual_echo_return_loss, stats.rerl);
    CallReportFromStatistic(metrics.a_nlp, stats.a_nlp);
    // The table refers to stats instead of copying it, so the trace shows just what the caller
    // receives.
    const struct {
      const char* name;
      const MetricSummary& metric;
    } lines[] = {{"erl", stats.erl}, {"erle", stats.erle}, {"rerl", stats.rerl},
                 {"a_nlp", stats.a_nlp}};
    for (const auto& line : lines) {
      Trace::Add(kTraceStateInfo, kTraceVoice, call.id(), "  %s: min=%d, max=%d, avg=%d",
                 line.name, line.metric.minimum, line.metric.maximum, line.metric.average);
    }
    return;
  }
  // The first warning tells a failed query from metrics that are switched off; the second is the
  // same for both.
  Trace::Add(kTraceWarning, kTraceVoice, call.id(),
             enabled ? "  AudioProcessingModule GetMetrics() => error"
                     : "  AudioProcessingModule echo metrics is not enabled");
  Trace::Add(kTraceWarning, kTraceVoice, call.id(),
             "  unable to retrieve echo metrics from the AudioProcessingModule");
  for (MetricSummary* metric : {&stats.erl, &stats.erle, &stats.rerl, &stats.a_nlp}) {
    metric->minimum = metric->maximum = metric->average = kCallReportNoMetric;
  }
}

int VoECallReportImpl::GetRoundTripTimeSummary(int channel, MetricSummary& delaysMs) {
  voe::ApiCall call(shared_, "GetRoundTripTimeSummary()");
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "GetRoundTripTimeSummary() failed to locate channel");
  if (found == nullptr) return -1;
  // The channel's own result is returned as it is, so a failure there reaches the caller.
  return found->GetRoundTripTimeSummary(delaysMs);
}

int VoECallReportImpl::GetDeadOrAliveSummary(int channel, int& numOfDeadDetections,
                                             int& numOfAliveDetections) {
  // This row traces its entry and checks the state twice.
  {
    voe::ApiCall entry(shared_, "GetDeadOrAliveSummary(channel=%d)", channel);
    if (!entry.Initialized()) return -1;
  }
  voe::ApiCall call(shared_, "GetDeadOrAliveSummary(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  // No message is given for a failed lookup here, unlike in the other methods.
  voe::Channel* found = call.GetChannel(channel, nullptr);
  if (found == nullptr) return -1;
  return found->GetDeadOrAliveCounters(numOfDeadDetections, numOfAliveDetections);
}

int VoECallReportImpl::WriteReportToFile(const char* fileNameUTF8) {
  // A null name is replaced for the trace alone, because passing null to %s is undefined. The name
  // itself is checked after the engine state, so the state error wins if both are wrong.
  voe::ApiCall call(shared_, "WriteReportToFile(fileNameUTF8=%s)",
                    fileNameUTF8 == nullptr ? "(null)" : fileNameUTF8);
  if (!call.Initialized()) return -1;
  if (!call.Check(fileNameUTF8 != nullptr, VE_BAD_ARGUMENT, "WriteReportToFile() invalid filename"))
    return -1;
  // The file object is shared by successive reports, so one that is still open is closed before
  // the new name is opened.
  if (file_->Open()) file_->CloseFile();
  if (file_->OpenFile(fileNameUTF8, false, false, true) != 0) {
    return call.Fail(VE_FILE_OPERATION_FAILED, "WriteReportToFile() unable to open the file");
  }
  file_->WriteText("Morva VoiceEngine Call Report\n");
  file_->WriteText("==============================\n");
  file_->WriteText("\nNetwork Packet Round Trip Time (RTT)\n");
  file_->WriteText("------------------------------------\n\n");
  // With no channel the report ends after the heading; it is flushed and
  // closed like any other so that what was written reaches the disk.
  if (shared_->channel_manager().NumOfChannels() > 0) WriteReportBody();
  file_->Flush();
  file_->CloseFile();
  return 0;
}

// Needs file_ to be open and leaves the flush and close to its caller.
void VoECallReportImpl::WriteReportBody() {
  int32_t ids[kVoiceEngineMaxNumChannels];
  int32_t count = kVoiceEngineMaxNumChannels;
  // Both channel sections walk this one list, so they keep the same order. A channel deleted in
  // the meantime is left out of the sections still to come.
  shared_->channel_manager().GetChannelIds(ids, count);
  for (int32_t i = 0; i < count; ++i) {
    voe::ScopedChannel scoped(shared_->channel_manager(), ids[i]);
    voe::Channel* channel = scoped.GetChannel();
    if (channel == nullptr) continue;
    MetricSummary delays;
    channel->GetRoundTripTimeSummary(delays);
    file_->WriteText("channel %d:\n", i);
    CallReportWriteMetric(*file_, delays, "ms");
  }
  file_->WriteText("\nDead-or-Alive Connection Detections\n");
  file_->WriteText("------------------------------------\n\n");
  for (int32_t i = 0; i < count; ++i) {
    voe::ScopedChannel scoped(shared_->channel_manager(), ids[i]);
    voe::Channel* channel = scoped.GetChannel();
    if (channel == nullptr) continue;
    // Zero is what the report shows if the channel leaves the counts alone, as it may while its
    // periodic check is off.
    int dead = 0;
    int alive = 0;
    channel->GetDeadOrAliveCounters(dead, alive);
    file_->WriteText("channel %d:\n", i);
    file_->WriteText("  #dead :%6d\n", dead);
    file_->WriteText("  #alive:%6d\n", alive);
  }
  // The echo section runs the summary row whole: its entry trace and state
  // check come with it.
  EchoMetricSummary echo;
  // Every field is set even when the metrics are off, so the echo section is then written in full
  // with -100 in each line.
  GetEchoMetricSummary(echo);
  file_->WriteText("\nEcho Metrics\n");
  file_->WriteText("------------\n\n");
  file_->WriteText("erl:\n");
  CallReportWriteMetric(*file_, echo.erl, "dB");
  file_->WriteText("\nerle:\n");
  CallReportWriteMetric(*file_, echo.erle, "dB");
  file_->WriteText("rerl:\n");
  CallReportWriteMetric(*file_, echo.rerl, "dB");
  file_->WriteText("a_nlp:\n");
  CallReportWriteMetric(*file_, echo.a_nlp, "dB");
  // The end mark comes last and has no newline after it; a report written for an engine without
  // channels does not contain it.
  file_->WriteText("\n<END>");
}

}  // namespace morva
