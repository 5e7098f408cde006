// The steps every operation of the engine's API interfaces shares: the
// entry trace, the initialised check, the argument checks in the row's
// order, the channel lookup (the channel stays valid while the call lives),
// and the trace of what the operation returns. A row reads:
//
//   int VoEDtmfImpl::SetDtmfPlayoutStatus(int channel, bool enable) {
//     voe::ApiCall call(shared_, "SetDtmfPlayoutStatus(channel=%d, enable=%d)", channel,
//                       enable);
//     if (!call.Initialized()) return -1;
//     voe::Channel* found =
//         call.GetChannel(channel, "SetDtmfPlayoutStatus() failed to locate channel");
//     if (found == nullptr) return -1;
//     return found->SetDtmfPlayoutStatus(enable);
//   }
#ifndef MORVA_VOICE_ENGINE_API_CALL_H_
#define MORVA_VOICE_ENGINE_API_CALL_H_

#include <cstdint>
#include <optional>

#include "morva/system/tracecallback.h"
#include "morva/voice_engine/scoped_channel.h"

namespace morva {
namespace voe {

class Channel;
class SharedData;
class Statistics;

class ApiCall {
 public:
  // Traces the entry, formatted from |format| and the arguments, at APICALL
  // (or |level|: STREAM for the rows that run per packet or per frame)
  // with the engine-wide id.
  ApiCall(SharedData* shared, const char* format, ...) __attribute__((format(printf, 3, 4)));
  ApiCall(SharedData* shared, TraceLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  ~ApiCall();

  ApiCall(const ApiCall&) = delete;
  ApiCall& operator=(const ApiCall&) = delete;

  // False after recording 8026 (no message) while the engine is not
  // initialised.
  bool Initialized() const;
  // False after recording |error| with |message| when |ok| is false.
  bool Check(bool ok, int32_t error, const char* message) const;
  // Records |error| with |message| (none when null) at |level| and answers
  // -1.
  int Fail(int32_t error, const char* message, TraceLevel level = kTraceError) const;
  // The channel |channel_id|, held until the call ends; null after
  // recording 8002 with |not_found_message| (none when null) when there is
  // none.
  Channel* GetChannel(int channel_id, const char* not_found_message);
  // Traces what the operation returns, at STATEINFO.
  void Output(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  SharedData& shared() const { return *shared_; }
  Statistics& statistics() const;
  // The engine-wide trace id.
  int32_t id() const;

 private:
  SharedData* const shared_;
  std::optional<ScopedChannel> channel_;
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_API_CALL_H_
