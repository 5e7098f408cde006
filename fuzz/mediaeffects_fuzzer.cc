// A page's "mediaeffects" payload, twice, into a media processor registered
// with a channel manager over the recording media engine: commands sorted
// and run, effects made, moved and removed, resources loaded from data
// URIs; then voice blocks of both directions and camera frames through the
// chains, and the processor's shutdown. Replies and log lines, never a
// crash, hang or leak. Server resources are taken out of the input first
// (its "host" members removed), so that no request leaves the process, and
// inputs whose data URIs hold pictures beyond the fuzz bound are skipped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/jsonfuzzinput.h"
#include "fuzz/smallpicture.h"
#include "pixan/fourcc.h"
#include "vesk/base/base64.h"
#include "vesk/base/thread.h"
#include "vesk/effects/commoneffectfactory.h"
#include "vesk/effects/mediaprocessor.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/recordingmediaengine_testutil.h"

namespace {

// Removes every "host" member; false when a data URI names a large picture.
bool PrepareFuzzCommands(Json::Value* value) {
  if (value->isObject()) {
    value->removeMember("host");
    const Json::Value* uri = value->isMember("data_uri") ? &(*value)["data_uri"] : nullptr;
    if (uri != nullptr && uri->isString()) {
      const std::string text = uri->asString();
      const size_t marker = text.rfind(";base64,", 50);
      std::string payload;
      if (marker != std::string::npos) {
        vesk_base::Base64::DecodeFromArray(text.data() + marker + 8, text.size() - marker - 8,
                                           vesk_base::B64_PARSE_ANY +
                                               vesk_base::B64_PAD_OPTIONAL +
                                               vesk_base::B64_END_AT_CHAR,
                                           &payload, nullptr);
      }
      if (!FuzzSmallPicture(payload)) return false;
    }
    for (const std::string& name : value->getMemberNames()) {
      if (!PrepareFuzzCommands(&(*value)[name])) return false;
    }
  } else if (value->isArray()) {
    for (Json::Value& element : *value) {
      if (!PrepareFuzzCommands(&element)) return false;
    }
  }
  return true;
}

struct FuzzMedia {
  phone::RecordingChannelManager channels{{1234}};
  vesk_effects::CommonEffectFactory factory{nullptr};
};

void FuzzVoiceBlock(phone::RecordingMediaEngine* engine, phone::MediaProcessorDirection direction,
                    int rate, bool stereo) {
  std::vector<int16_t> samples;
  phone::AudioFrame frame = phone::TestAudioBlock(&samples, rate, stereo, 1000);
  engine->DeliverVoiceFrame(1234, direction, &frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzMedia* media = new FuzzMedia();
  Json::Value commands;
  if (!ParseFuzzInputAsJson(data, size, &commands) || !PrepareFuzzCommands(&commands)) return 0;
  vesk_effects::MediaProcessor processor(&media->factory, media->channels.channels());
  phone::RecordingMediaEngine* engine = media->channels.engine();
  processor.BatchCommands(commands);
  processor.BatchCommands(commands);
  std::vector<uint8_t> sample(phone::VideoFrame::SizeOf(32, 16), 90);
  for (int i = 0; i < 3; ++i) {
    FuzzVoiceBlock(engine, phone::MPD_TX, 16000, false);
    FuzzVoiceBlock(engine, phone::MPD_RX, 48000, true);
    phone::DezVideoFrame frame;
    if (frame.Reset(pixan::FOURCC_I420, 32, 16, 32, 16, sample.data(), sample.size(), 1, 1, 0, 0,
                    0)) {
      engine->DeliverVideoFrame(&frame);
    }
    vesk_base::Thread::SleepMs(0);
  }
  return 0;
}
