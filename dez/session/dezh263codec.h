// The kit's "H263" codec plug-ins. They do not speak H.263: each raw 4:2:0
// frame goes out as one self-contained picture in a payload of our own, so
// every frame is an intra frame.
//
// Payload of one RTP packet (big-endian fields):
//    0  frame id      32 bits, one more for every frame sent
//    4  packet index  16 bits, 0 to count - 1
//    6  packet count  16 bits, ceil(data length / kDezH263SliceLength)
//    8  width         16 bits, 1 to kDezH263MaxSide
//   10  height        16 bits, 1 to kDezH263MaxSide
//   12  step           8 bits, 1 to kDezH263MaxStep
//   13  data length   32 bits, bytes of the frame's deflated planes
//   17  bytes [index x kDezH263SliceLength, (index + 1) x kDezH263SliceLength)
//       of the deflated planes (the last packet carries the rest)
// Before deflating (zlib format), the planes Y, U and V hold one sample per
// step x step block (the block's mean), row by row, each row stored as the
// differences from the sample to its left (modulo 256).
//
// The encoder picks the smallest step whose deflated frame fits one frame's
// share of the target bit rate (target / frame rate). The decoder scales the
// planes back up; when a frame stays incomplete or cannot be read it asks
// for an intra frame (FIR), which the next frame answers.
#ifndef DEZ_SESSION_DEZH263CODEC_H_
#define DEZ_SESSION_DEZH263CODEC_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezcodec.h"

namespace dez {

constexpr size_t kDezH263HeaderLength = 17;
constexpr size_t kDezH263SliceLength = 1183;  // packets of at most 1200 bytes
constexpr int kDezH263MaxSide = 4096;
constexpr int kDezH263MaxStep = 16;
constexpr uint32_t kDezH263MinBitRate = 50000;
constexpr uint32_t kDezH263MaxBitRate = 100000000;

const platform::DezEncoderPlugInOps* DezH263EncoderPlugInGetOps();
const platform::DezDecoderPlugInFactory* DezH263DecoderPlugInGetFactory();

// A test switch: while on, the encoders keep a packet cache of
// 512, hand their packets over as cacheable, want retransmissions and an
// "rtx" codec, and the decoders ask for a NACK window of 512 and NACK the
// gaps in the sequence numbers they see (up to 64 at once). Off by default.
void DezH263SetRetransmissionForTesting(bool on);
// A test switch: the encoders' maximum bit rate, at most |max| (0: none), so
// that a test can keep the encoder below the link it paces over. The
// encoder spends what its target allows, and a link paced at exactly that
// rate never drains its queue.
void DezH263SetMaxBitRateForTesting(uint32_t max);

struct DezH263PacketHeader {
  uint32_t frame_id;
  uint16_t index;
  uint16_t count;
  uint16_t width;
  uint16_t height;
  uint8_t step;
  uint32_t data_length;
};

// Reads and checks one packet's header against the packet's length; null
// when it is sound, else what is wrong with it.
const char* DezH263ParseHeader(const uint8_t* data, size_t length, DezH263PacketHeader* header);

}  // namespace dez

#endif  // DEZ_SESSION_DEZH263CODEC_H_
