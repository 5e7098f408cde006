// Packets from the network into a receiving video coding module with the
// raw decoder (payload type 124, 64 x 48), mixed with decodes, the module's
// process duties, protection and robustness settings, decoder resets, a
// re-initialisation, stored frames and a dual decoder, on a clock the input
// moves. The steps are those of the jitter buffer's fuzz target
// (morva/video_modules/video_coding/test/jitterbufferscript.h); three in
// four packets carry the raw codec's payload type. Every picture handed
// to render must be a whole 64 x 48 picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "morva/video_modules/video_coding/test/jitterbufferscript.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"

namespace {

constexpr uint8_t kFuzzRawType = 124;
constexpr uint32_t kFuzzWidth = 64;
constexpr uint32_t kFuzzHeight = 48;

// Keeps the last frame stored before decoding.
class FuzzStorage : public morva::VCMFrameStorageCallback {
 public:
  int32_t StoreReceivedFrame(const morva::EncodedVideoData& frame) override {
    last = frame;
    return 0;
  }
  morva::EncodedVideoData last;
};

void FuzzSetUpReceiver(morva::VideoCodingModuleImpl& vcm,
                       morva::vcmtest::ChannelDouble& channel,
                       FuzzStorage& storage, bool requireKeyFrame) {
  vcm.InitializeReceiver();
  morva::VideoCodec codec;
  morva::VideoCodingModule::Codec(1, &codec);
  codec.width = kFuzzWidth;
  codec.height = kFuzzHeight;
  vcm.RegisterReceiveCodec(&codec, 1, requireKeyFrame);
  vcm.RegisterReceiveCallback(&channel);
  vcm.RegisterFrameTypeCallback(&channel);
  vcm.RegisterPacketRequestCallback(&channel);
  vcm.RegisterReceiveStatisticsCallback(&channel);
  vcm.RegisterFrameStorageCallback(&storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::VCMTestClock clock(100000);
  morva::vcmtest::ChannelDouble channel;
  FuzzStorage storage;
  channel.SetRenderSink([](const morva::VideoFrame& frame) {
    if (frame.Width() != kFuzzWidth || frame.Height() != kFuzzHeight ||
        frame.Buffer() == nullptr ||
        frame.Length() < morva::I420FrameLength(kFuzzWidth, kFuzzHeight) ||
        frame.Length() > frame.Size()) {
      std::abort();  // a picture that is not whole
    }
  });
  morva::VideoCodingModuleImpl vcm(1, &clock, false);
  FuzzSetUpReceiver(vcm, channel, storage, false);
  vcm.SetVideoProtection(morva::kProtectionNackReceiver, true);
  std::vector<uint8_t> payload(morva::vcmtest::kJbScriptMaxPayload);
  int restarts = 0;
  morva::vcmtest::JbScriptReader reader(data, size);
  morva::vcmtest::JbScriptStep step;
  while (reader.Next(step)) {
    switch (step.op) {
      case morva::vcmtest::kJbOpPacket: {
        clock.AdvanceTimeMs(step.advanceMs);
        morva::RtpHeaderInfo header = step.header;
        if ((header.payloadType & 3) != 0) header.payloadType = kFuzzRawType;
        vcm.IncomingPacket(morva::vcmtest::JbScriptPayload(step, payload),
                           step.payloadSize, header);
        break;
      }
      case morva::vcmtest::kJbOpNackList:
        clock.AdvanceTimeMs(10);
        vcm.Process();
        break;
      case morva::vcmtest::kJbOpTakeComplete:
      case morva::vcmtest::kJbOpTakeAny:
        vcm.Decode(0);
        break;
      case morva::vcmtest::kJbOpRelease:
        vcm.DecodeDualFrame(0);
        break;
      case morva::vcmtest::kJbOpControl:
        switch (step.which % morva::vcmtest::kJbCtlCount) {
          case morva::vcmtest::kJbCtlFlush:
            vcm.ResetDecoder();
            break;
          case morva::vcmtest::kJbCtlNackMode:
            vcm.SetVideoProtection(static_cast<morva::VCMVideoProtection>(
                                       (step.argument >> 1) % 9),
                                   (step.argument & 1) != 0);
            break;
          case morva::vcmtest::kJbCtlRtt:
            vcm.SetReceiveChannelParameters(step.argument);
            break;
          case morva::vcmtest::kJbCtlAdvanceClock:
            clock.AdvanceTimeMs(step.argument);
            break;
          case morva::vcmtest::kJbCtlNextTimestamp:
            vcm.SetReceiverRobustnessMode(
                static_cast<morva::VCMReceiverRobustness>(step.argument % 6),
                static_cast<morva::VCMDecodeErrors>((step.argument >> 8) & 1));
            break;
          case morva::vcmtest::kJbCtlRates:
            clock.AdvanceTimeMs(1000);
            vcm.Process();
            break;
          case morva::vcmtest::kJbCtlJitter:
            vcm.SetRenderDelay(step.argument % 200);
            vcm.SetMinimumPlayoutDelay(step.argument >> 8);
            vcm.Delay();
            break;
          case morva::vcmtest::kJbCtlCopyToDual:
            vcm.DecodeFromStorage(storage.last);
            break;
          case morva::vcmtest::kJbCtlRestart:
            // A new start costs a fresh pool of frames: a few per input.
            if (++restarts > 4) break;
            FuzzSetUpReceiver(vcm, channel, storage, (step.argument & 1) != 0);
            break;
          default: {
            morva::VCMFrameCount count;
            vcm.ReceivedFrameCount(count);
            vcm.DiscardedPackets();
            morva::VideoCodec codec;
            vcm.ReceiveCodec(&codec);
            vcm.TimeUntilNextProcess();
            break;
          }
        }
        break;
    }
  }
  return 0;
}
