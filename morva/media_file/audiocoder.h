// Encodes 10 ms audio frames into the payloads of a file codec and decodes
// file payloads back into 10 ms frames, through an audio coding module of
// its own. No lock: its owner serialises the calls.
#ifndef MORVA_MEDIA_FILE_AUDIOCODER_H_
#define MORVA_MEDIA_FILE_AUDIOCODER_H_

#include <cstdint>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

// Whether |codec| is 16-bit linear PCM ("L16", any case), which files hold
// as plain samples.
bool IsLinearPcm16(const CodecInst& codec);

class AudioCoder : public PacketizationCallback {
 public:
  explicit AudioCoder(uint32_t instanceID);
  ~AudioCoder() override;
  AudioCoder(const AudioCoder&) = delete;
  AudioCoder& operator=(const AudioCoder&) = delete;

  // |storageFormat| is accepted and not used.
  int32_t SetEncodeCodec(const CodecInst& codecInst, int32_t storageFormat = 2);
  int32_t SetDecodeCodec(const CodecInst& codecInst, int32_t storageFormat = 2);

  // Feeds |payloadLength| bytes (none: only pulls what the jitter buffer
  // holds or conceals) and delivers 10 ms at |sampFreqHz| into
  // |decodedAudio|.
  int32_t Decode(AudioFrame& decodedAudio, uint32_t sampFreqHz,
                 const int8_t* incomingPayload, int32_t payloadLength);

  // Encodes |audio|. |encodedLengthInBytes| is the capacity of
  // |encodedData| on entry and the bytes of the payload on return: 0 while
  // the codec collects audio for a longer frame. A payload beyond the
  // capacity is refused (-1).
  int32_t Encode(const AudioFrame& audio, int8_t* encodedData,
                 uint32_t& encodedLengthInBytes);

 protected:
  int32_t SendData(FrameType frameType, uint8_t payloadType,
                   uint32_t timeStamp, const uint8_t* payloadData,
                   uint16_t payloadSize,
                   const RTPFragmentationHeader* fragmentation) override;

 private:
  uint32_t instanceID_;
  AudioCodingModule* acm_;
  CodecInst receiveCodec_;
  uint32_t encodeTimestamp_;
  int8_t* encodedData_;
  uint32_t encodedCapacity_;
  uint32_t encodedLengthInBytes_;
  bool encodedOverflow_;
  uint32_t decodeTimestamp_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_AUDIOCODER_H_
