// Received RTP payloads into the audio coding module (IncomingPacket) with
// every receive codec of its table registered, mono and stereo rows alike,
// and playout (PlayoutData10Ms) every 10 ms in between: payload-type
// changes, stereo splits, RED and every decoder over whatever arrives.
//
// Input: one byte of settings (the playout rate), then records: a byte
// whose low bit picks a packet (else a 10 ms call, the clock moving on),
// and for a packet its payload type (a table row's when bit 1 of the record
// byte is set, else the byte itself), sequence number (2 bytes), time stamp
// (4), flags (1: bit 0 comfort noise, bit 1 stereo header), length (2, at
// most what is left) and payload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "platform/clock.h"

namespace {

constexpr int kAcmReceiveFuzzRates[] = {-1, 8000, 16000, 32000, 48000, 44100, 0, 96000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int rate = kAcmReceiveFuzzRates[data[0] & 7];
  platform::SetFakeClockMs(1000);
  uint32_t now = 1000;
  {
    std::unique_ptr<morva::AudioCodingModule> acm(morva::AudioCodingModule::Create(0));
    for (int row = 0; row < morva::AudioCodingModule::NumberOfCodecs(); ++row) {
      morva::CodecInst codec;
      if (morva::AudioCodingModule::Codec(row, codec) == 0) acm->RegisterReceiveCodec(codec);
    }
    morva::AudioFrame frame;
    size_t pos = 1;
    int calls = 0;
    while (pos < size && calls < 2000) {
      const uint8_t record = data[pos++];
      if ((record & 1) == 0) {
        now += 10;
        platform::SetFakeClockMs(now);
        acm->PlayoutData10Ms(rate, frame);
        ++calls;
        continue;
      }
      if (pos + 10 > size) break;
      morva::RtpHeaderInfo header;
      header.payloadType = data[pos];
      if (record & 2) {
        morva::CodecInst codec;
        morva::AudioCodingModule::Codec(data[pos] % morva::AudioCodingModule::NumberOfCodecs(), codec);
        header.payloadType = static_cast<uint8_t>(codec.pltype);
      }
      header.sequenceNumber = static_cast<uint16_t>(data[pos + 1] << 8 | data[pos + 2]);
      header.timestamp = static_cast<uint32_t>(data[pos + 3]) << 24 | static_cast<uint32_t>(data[pos + 4]) << 16 |
                         static_cast<uint32_t>(data[pos + 5]) << 8 | data[pos + 6];
      header.isCng = (data[pos + 7] & 1) != 0;
      header.channels = (data[pos + 7] & 2) != 0 ? 2 : 1;
      size_t length = static_cast<size_t>(data[pos + 8] << 8 | data[pos + 9]);
      pos += 10;
      if (length > size - pos) length = size - pos;
      acm->IncomingPacket(data + pos, static_cast<int32_t>(length), header);
      pos += length;
    }
  }
  platform::ClearFakeClock();
  return 0;
}
