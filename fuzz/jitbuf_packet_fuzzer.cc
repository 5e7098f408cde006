// Received RTP payloads into the jitter buffer's packet input, with every
// decoder type registered, and the playout controller answering a stand-in
// of the signal-processing half in between.
//
// Input: one byte of settings (playout mode, event playout), then records:
// a byte whose low bit picks a packet (else a 10 ms call), and for a packet
// its payload type index, sequence number (2 bytes), time stamp (4), source
// (1), length (2, at most what is left) and payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/packet_input.h"
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"
#include "morva/audio_coding/jitbuf/testing/jbsignaldouble.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"

namespace {

constexpr int16_t kFuzzCngPayloadTypes[3] = {70, 71, 72};  // 8, 16, 32 kHz

int FuzzRate(int type) {
  switch (type) {
    case 6: case 9: case 13: case 15: case 16: case 34:
      return 16000;
    case 7: case 10: case 14: case 35: case 36:
      return 32000;
    default:
      return 8000;
  }
}

std::vector<int16_t> FuzzTypes() {
  std::vector<int16_t> types;
  for (int16_t type = 1; type <= kJitBufMaxDecoderType; ++type) {
    if (type != 11 && (type < 23 || type > 26)) types.push_back(type);
  }
  return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::vector<int16_t> types = FuzzTypes();
  jitbuf_testing::JbController controller(types, 8000);
  MorvaJitBuf_McuInst* mcu = controller.mcu();
  std::vector<int16_t> payload_types;
  for (int16_t type : types) {
    MorvaJitBuf_CodecDef def;
    def.decoder_type = type;
    def.payload_type = type;  // payload type = decoder type
    def.sample_rate = static_cast<uint16_t>(FuzzRate(type));
    def.decode = jitbuf_testing::JbCountOneBytePerSample;
    def.decode_redundant = jitbuf_testing::JbCountOneBytePerSample;
    MorvaJitBuf_DbAdd(&mcu->codec_db, &def);
    payload_types.push_back(type);
  }
  for (int i = 0; i < 3; ++i) {
    const MorvaJitBuf_CodecDef cng =
        jitbuf_testing::JbCngDef(kFuzzCngPayloadTypes[i], static_cast<uint16_t>(8000 << i));
    MorvaJitBuf_DbAdd(&mcu->codec_db, &cng);
    payload_types.push_back(kFuzzCngPayloadTypes[i]);
  }
  payload_types.push_back(100);  // one no decoder has
  mcu->playout_mode = data[0] & 3;
  mcu->avt_playout = (data[0] >> 2) & 1;
  jitbuf_testing::JbSignalDouble signal(mcu);

  size_t at = 1;
  while (at < size) {
    const uint8_t record = data[at++];
    if (!(record & 1)) {
      signal.Step();
      continue;
    }
    if (size - at < 10) break;
    MorvaJitBuf_Packet packet;
    packet.payload_type = payload_types[data[at] % payload_types.size()];
    packet.sequence = static_cast<uint16_t>((data[at + 1] << 8) | data[at + 2]);
    packet.timestamp = (uint32_t{data[at + 3]} << 24) | (uint32_t{data[at + 4]} << 16) |
                       (uint32_t{data[at + 5]} << 8) | data[at + 6];
    packet.ssrc = data[at + 7] & 1;
    size_t length = (size_t{data[at + 8]} << 8) | data[at + 9];
    at += 10;
    if (length > size - at) length = size - at;
    if (length > INT16_MAX) length = INT16_MAX;
    // The payload in a block of its own, so that reading past it is caught.
    std::vector<uint8_t> payload(data + at, data + at + length);
    packet.payload = payload.data();
    packet.length = static_cast<int16_t>(length);
    MorvaJitBuf_RecInInternal(mcu, &packet, static_cast<uint32_t>(at));
    at += length;
  }
  return 0;
}
