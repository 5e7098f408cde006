// The audio coding module as its users see it: one per voice channel (and per
// file coder). The send side takes 10 ms frames and hands encoded payloads
// to a packetization callback; the receive side takes RTP payloads and gives
// 10 ms of decoded audio at any wanted rate. Operations return 0 for success
// and -1 for failure unless they return the value asked for.
#ifndef MORVA_AUDIO_CODING_AUDIO_CODING_MODULE_H_
#define MORVA_AUDIO_CODING_AUDIO_CODING_MODULE_H_

#include <cstdint>

#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/system/module.h"

namespace morva {

class AudioFrame;

// Receives every encoded payload, on the thread that called Process.
class PacketizationCallback {
 public:
  virtual ~PacketizationCallback() {}
  // |frameType| is kFrameEmpty, kAudioFrameSpeech or kAudioFrameCN;
  // |fragmentation| is null except for RED payloads.
  virtual int32_t SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp,
                           const uint8_t* payloadData, uint16_t payloadSize,
                           const RTPFragmentationHeader* fragmentation) = 0;
};

// The encoding type of each encoded frame: 0 none (DTX pause), 1 active
// speech, 2 passive speech, 3..5 comfort noise at 8, 16, 32 kHz.
class VADCallback {
 public:
  virtual ~VADCallback() {}
  virtual int32_t InFrameType(int16_t frameType) = 0;
};

// Rates are Q14 fractions (16384 = all).
struct ACMNetworkStatistics {
  uint16_t current_buffer_size_ms = 0;
  uint16_t preferred_buffer_size_ms = 0;
  bool jitter_peaks_found = false;
  uint16_t packet_loss_rate = 0;
  uint16_t discard_rate = 0;
  uint16_t expand_rate = 0;
  uint16_t preemptive_rate = 0;
  uint16_t accelerate_rate = 0;
  int32_t clock_drift_ppm = 0;
  int32_t mean_waiting_time_ms = -1;
  int32_t median_waiting_time_ms = -1;
  int32_t min_waiting_time_ms = -1;
  int32_t max_waiting_time_ms = -1;
};

enum AudioPlayoutMode { kPlayoutVoice = 0, kPlayoutFax = 1, kPlayoutStreaming = 2 };
enum ACMBackgroundNoiseMode { kBgnOn = 0, kBgnFade = 1, kBgnOff = 2 };
enum ACMVADMode : int { kVadNormal = 0, kVadLowBitrate = 1, kVadAggressive = 2, kVadVeryAggressive = 3 };

class AudioCodingModule : public Module {
 public:
  // A new module with module id |id|, owned by the caller; null when memory
  // runs out.
  static AudioCodingModule* Create(int32_t id);

  // The codec table: 24 rows.
  static uint8_t NumberOfCodecs();
  // Row |listId| into |codec|; -1 for a row outside the table.
  static int32_t Codec(int listId, CodecInst& codec);
  // The first row of that name (any case), frequency (-1: any) and channel
  // count; -1 with |codec| cleared when none matches.
  static int32_t CodecByName(const char* payloadName, CodecInst& codec, int samplingFreqHz,
                             int channels);
  static bool IsCodecValid(const CodecInst& codec);

  ~AudioCodingModule() override {}

  // Sender.
  virtual int32_t InitializeSender() = 0;
  virtual int32_t ResetEncoder() = 0;
  virtual int32_t RegisterSendCodec(const CodecInst& sendCodec) = 0;
  virtual int32_t SendCodec(CodecInst& currentSendCodec) const = 0;
  virtual int32_t SendFrequency() const = 0;
  virtual int32_t SendBitrate() const = 0;
  virtual int32_t SetReceivedEstimatedBandwidth(int32_t bitsPerSecond) = 0;
  virtual int32_t RegisterTransportCallback(PacketizationCallback* transport) = 0;
  virtual int32_t Add10MsData(const AudioFrame& audioFrame) = 0;
  virtual int32_t SetFECStatus(bool enableFEC) = 0;
  virtual bool FECStatus() const = 0;
  virtual int32_t SetVAD(bool enableDTX, bool enableVAD, ACMVADMode vadMode) = 0;
  virtual int32_t VAD(bool& dtxEnabled, bool& vadEnabled, ACMVADMode& vadMode) const = 0;
  virtual int32_t ReplaceInternalDTXWithMorva(bool useMorvaDTX) = 0;
  virtual int32_t IsInternalDTXReplacedWithMorva(bool& usesMorvaDTX) = 0;
  virtual int32_t RegisterVADCallback(VADCallback* vadCallback) = 0;

  // Receiver.
  virtual int32_t InitializeReceiver() = 0;
  virtual int32_t ResetDecoder() = 0;
  virtual int32_t ReceiveFrequency() const = 0;
  virtual int32_t PlayoutFrequency() const = 0;
  virtual int32_t RegisterReceiveCodec(const CodecInst& receiveCodec) = 0;
  virtual int32_t UnregisterReceiveCodec(int16_t payloadType) = 0;
  virtual int32_t ReceiveCodec(CodecInst& currentReceiveCodec) const = 0;
  virtual int32_t IncomingPacket(const uint8_t* incomingPayload, int32_t payloadLength,
                                 const RtpHeaderInfo& rtpInfo) = 0;
  virtual int32_t IncomingPayload(const uint8_t* incomingPayload, int32_t payloadLength,
                                  uint8_t payloadType, uint32_t timestamp) = 0;
  virtual int32_t SetMinimumPlayoutDelay(int32_t timeMs) = 0;
  // Not supported: -1.
  virtual int32_t RegisterIncomingMessagesCallback(void* callback, int option) = 0;
  virtual int32_t SetDtmfPlayoutStatus(bool enable) = 0;
  virtual bool DtmfPlayoutStatus() const = 0;
  virtual int32_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) = 0;
  virtual int32_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) = 0;
  virtual int32_t PlayoutTimestamp(uint32_t& timestamp) = 0;
  virtual int32_t DecoderEstimatedBandwidth() const = 0;
  virtual int32_t SetPlayoutMode(AudioPlayoutMode mode) = 0;
  virtual AudioPlayoutMode PlayoutMode() const = 0;
  // 10 ms at |desiredFreqHz| (-1: the jitter buffer's own rate).
  virtual int32_t PlayoutData10Ms(int32_t desiredFreqHz, AudioFrame& audioFrame) = 0;
  virtual int16_t SetReceiveVADMode(ACMVADMode mode) = 0;
  virtual ACMVADMode ReceiveVADMode() const = 0;

  // iSAC.
  virtual int32_t SetISACMaxRate(uint32_t maxRateBitPerSec) = 0;
  virtual int32_t SetISACMaxPayloadSize(uint16_t maxPayloadLenBytes) = 0;
  virtual int32_t ConfigISACBandwidthEstimator(uint8_t initFrameSizeMsec, int32_t initRateBitPerSec,
                                               bool enforceFrameSize) = 0;

  virtual int32_t NetworkStatistics(ACMNetworkStatistics& statistics) const = 0;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_AUDIO_CODING_MODULE_H_
