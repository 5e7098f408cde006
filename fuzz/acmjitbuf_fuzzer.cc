// Received RTP payloads into the jitter buffer's front (ACMJitBuf::RecIn),
// with µ-law, L16, comfort noise (a real decoder at 8 and 16 kHz),
// redundancy and telephone events registered, mono or stereo, and playout
// (ACMJitBuf::RecOut) every 10 ms in between: decoding, concealment, merge,
// stretching and comfort noise over whatever arrives.
//
// Input: one byte of settings (playout mode, background-noise mode, event
// playout, stereo), then records: a byte whose low bit picks a packet (else
// a 10 ms call, the clock moving on), and for a packet its payload type
// index, sequence number (2 bytes), time stamp (4), source (1), length (2,
// at most what is left) and payload. Bit 1 of the record byte marks the
// header stereo.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/acmjitbuf.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kAcmFuzzPayloadTypes[] = {0, 96, 13, 98, 127, 106, 55};

// The decoders of one instance.
void AcmFuzzRegister(morva::ACMJitBuf* jb, bool stereo, bool to_master, CngDecoderState* narrow,
                     CngDecoderState* wide) {
  const MorvaJitBuf_CodecDef defs[] = {
      jitbuf_testing::JbRealCodecDef(false, 8000, stereo, 0),
      jitbuf_testing::JbRealCodecDef(true, 16000, stereo, 96),
      jitbuf_testing::JbCngDecoderDef(13, 8000, narrow),
      jitbuf_testing::JbCngDecoderDef(98, 16000, wide),
      jitbuf_testing::JbRedDef(),
      jitbuf_testing::JbEventDef(),
  };
  for (const MorvaJitBuf_CodecDef& def : defs) jb->AddCodec(&def, to_master);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const bool stereo = (settings >> 5) & 1;
  CngDecoderState* cng[4] = {};
  for (CngDecoderState*& decoder : cng) MorvaCng_CreateDecoder(&decoder);
  {
    morva::ACMJitBuf jb;
    const int16_t types[] = {
        jitbuf_testing::JbRealDecoderType(false, 8000, stereo), jitbuf_testing::JbRealDecoderType(true, 16000, stereo),
        kJitBufDecoderCng, kJitBufDecoderRed, kJitBufDecoderAvt};
    jb.Init();
    jb.AllocatePacketBuffer(types, 5);
    AcmFuzzRegister(&jb, stereo, true, cng[0], cng[1]);
    if (stereo) {
      jb.AddSlave(types, 5);
      AcmFuzzRegister(&jb, stereo, false, cng[2], cng[3]);
      jb.SetReceivedStereo(true);
    }
    jb.SetPlayoutMode(settings & 3);
    jb.SetBackgroundNoiseMode((settings >> 2) & 3);
    jb.SetAVTPlayout((settings >> 4) & 1);

    uint32_t now = 1000;
    platform::SetFakeClockMs(now);
    morva::AudioFrame frame;
    size_t at = 1;
    while (at < size) {
      const uint8_t record = data[at++];
      if (!(record & 1)) {
        now += 10;
        platform::SetFakeClockMs(now);
        jb.RecOut(frame);
        continue;
      }
      if (size - at < 10) break;
      morva::RtpHeaderInfo header;
      header.payloadType = kAcmFuzzPayloadTypes[data[at] % sizeof(kAcmFuzzPayloadTypes)];
      header.sequenceNumber = static_cast<uint16_t>((data[at + 1] << 8) | data[at + 2]);
      header.timestamp = (uint32_t{data[at + 3]} << 24) | (uint32_t{data[at + 4]} << 16) |
                         (uint32_t{data[at + 5]} << 8) | data[at + 6];
      header.ssrc = data[at + 7] & 1;
      header.channels = (record & 2) ? 2 : 1;
      size_t length = (size_t{data[at + 8]} << 8) | data[at + 9];
      at += 10;
      if (length > size - at) length = size - at;
      // The payload in a block of its own, so that reading past it is caught.
      std::vector<uint8_t> payload(data + at, data + at + length);
      jb.RecIn(payload.data(), static_cast<int32_t>(length), header);
      at += length;
    }
    platform::ClearFakeClock();
  }
  for (CngDecoderState* decoder : cng) FreeMemory(decoder);
  return 0;
}
