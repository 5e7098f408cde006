/*
 * Encodes and decodes audio in 10 ms steps through an audio coding module. Encoding hands over a
 * frame and has the module deliver the payload to SendData, which copies it into the buffer that
 * Encode has lent for that call. Decoding puts in a packet, if there is one, and then draws 10 ms
 * of sound. Each direction keeps its own running time stamp, and a codec should be set for a
 * direction before it is used.
 */
#include "morva/media_file/audiocoder.h"

#include <strings.h>

#include <cstring>

#include "morva/system/trace.h"

namespace morva {

bool IsLinearPcm16(const CodecInst& codec) {
  // Comparing four characters takes in the terminating zero, so "l16" matches but "L160" does not.
  return strncasecmp(codec.plname, "L16", 4) == 0;
}

AudioCoder::AudioCoder(uint32_t instanceID)
    : instanceID_(instanceID),
      acm_(AudioCodingModule::Create(static_cast<int32_t>(instanceID))),
      encodeTimestamp_(0),
      encodedData_(nullptr),
      encodedCapacity_(0),
      encodedLengthInBytes_(0),
      encodedOverflow_(false),
      decodeTimestamp_(0) {
  if (acm_ != nullptr) {
    acm_->InitializeSender();
    acm_->InitializeReceiver();
    // Makes this object the receiver of encoded payloads, which is how SendData comes to be
    // called.
    acm_->RegisterTransportCallback(this);
  }
}

AudioCoder::~AudioCoder() { DestroyModule(acm_); }

int32_t AudioCoder::SetEncodeCodec(const CodecInst& codecInst,
                                   int32_t /*storageFormat*/) {
  if (acm_ == nullptr || acm_->RegisterSendCodec(codecInst) == -1)
    return -1;
  return 0;
}

int32_t AudioCoder::SetDecodeCodec(const CodecInst& codecInst,
                                   int32_t /*storageFormat*/) {
  if (acm_ == nullptr || acm_->RegisterReceiveCodec(codecInst) == -1)
    return -1;
  // Kept only once the module has accepted the codec; Decode reads the packet size, name and
  // payload type from it.
  receiveCodec_ = codecInst;
  return 0;
}

// A length of 0 puts in nothing and only draws the next 10 ms. A 20 ms packet is thus played by
// one call with the payload and one without.
int32_t AudioCoder::Decode(AudioFrame& decodedAudio, uint32_t sampFreqHz,
                           const int8_t* incomingPayload,
                           int32_t payloadLength) {
  if (acm_ == nullptr)
    return -1;
  if (payloadLength > 0) {
    // Time stamps count the codec's RTP clock, which for G.722 runs at half
    // its sampling rate: stepped by the whole packet size, each packet would
    // read as twice its length, and the jitter buffer play half of them as
    // late or lost.
    uint32_t step = static_cast<uint32_t>(receiveCodec_.pacsize);
    // A G.722 packet of 320 samples, 20 ms at 16000 Hz, moves the time stamp by 160.
    if (strncasecmp(receiveCodec_.plname, "G722", 5) == 0)
      step /= 2;
    decodeTimestamp_ += step;
    if (acm_->IncomingPayload(
            reinterpret_cast<const uint8_t*>(incomingPayload), payloadLength,
            static_cast<uint8_t>(receiveCodec_.pltype),
            decodeTimestamp_) == -1) {
      return -1;
    }
  }
  return acm_->PlayoutData10Ms(static_cast<int32_t>(sampFreqHz), decodedAudio);
}

int32_t AudioCoder::Encode(const AudioFrame& audio, int8_t* encodedData,
                           uint32_t& encodedLengthInBytes) {
  // The length argument brings in the buffer's capacity and takes out the payload size, so it is
  // read before being cleared. Every failure after that leaves it at 0.
  const uint32_t capacity = encodedLengthInBytes;
  encodedLengthInBytes = 0;
  if (acm_ == nullptr)
    return -1;
  // The module takes time stamps that grow by the samples handed in.
  AudioFrame audioFrame = audio;
  // The frame's own time stamp is replaced in the copy: frames of 160 samples get 0, 160, 320 and
  // so on.
  audioFrame.timestamp_ = encodeTimestamp_;
  encodeTimestamp_ += static_cast<uint32_t>(audioFrame.samples_per_channel_);

  encodedLengthInBytes_ = 0;
  encodedOverflow_ = false;
  if (acm_->Add10MsData(audioFrame) == -1)
    return -1;
  // The buffer is lent only while Process runs. Clearing the pointer afterwards keeps a later
  // callback from writing into memory the caller may have released.
  encodedData_ = encodedData;
  encodedCapacity_ = capacity;
  const int32_t processed = acm_->Process();
  encodedData_ = nullptr;
  encodedCapacity_ = 0;
  // The flag makes Encode fail on a refused payload whatever Process returns. Success with a
  // length of 0 means that this call yielded no payload bytes.
  if (processed == -1 || encodedOverflow_)
    return -1;
  encodedLengthInBytes = encodedLengthInBytes_;
  return 0;
}

int32_t AudioCoder::SendData(FrameType /*frameType*/, uint8_t /*payloadType*/,
                             uint32_t /*timeStamp*/,
                             const uint8_t* payloadData, uint16_t payloadSize,
                             const RTPFragmentationHeader* /*fragmentation*/) {
  // Refuses a payload when no buffer is lent or it is larger than the capacity. Nothing is copied
  // then, so the caller never gets a truncated packet.
  if (encodedData_ == nullptr || payloadSize > encodedCapacity_) {
    encodedOverflow_ = true;
    Trace::Add(kTraceError, kTraceVoice, static_cast<int32_t>(instanceID_),
               "AudioCoder::SendData() payload of %u bytes does not fit",
               static_cast<unsigned>(payloadSize));
    return -1;
  }
  if (payloadSize > 0)
    memcpy(encodedData_, payloadData, payloadSize);
  encodedLengthInBytes_ = payloadSize;
  return 0;
}

}  // namespace morva
