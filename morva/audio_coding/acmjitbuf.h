// The audio coding module's owner of the audio jitter buffer: one instance
// (the master) for mono reception and a second one (the slave) for a stereo
// codec. It allocates their memory, forwards received payloads to them,
// pulls 10 ms of decoded audio for playout, keeps their settings in step,
// attaches a post-decode voice activity detector to each and turns their
// statistics into the module's record. Every operation runs under one lock;
// decoding also holds the decode lock, which the module's codec objects
// share.
#ifndef MORVA_AUDIO_CODING_ACMJITBUF_H_
#define MORVA_AUDIO_CODING_ACMJITBUF_H_

#include <cstdint>
#include <functional>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"

struct VadInstance;

namespace morva {

class CriticalSectionWrapper;
class RWLockWrapper;

// The module's playout modes, and its background-noise modes (passed to the
// jitter buffer as they are).
constexpr int kAcmPlayoutVoice = 0;
constexpr int kAcmPlayoutFax = 1;
constexpr int kAcmPlayoutStreaming = 2;
constexpr int kAcmBgnOn = 0;
constexpr int kAcmBgnFade = 1;
constexpr int kAcmBgnOff = 2;

// The jitter buffer's playout mode for the module's: voice 0 -> on, fax 1 ->
// fax, streaming 2 -> streaming, anything else -> off.
int ACMJitBufPlayoutMode(int module_mode);

// The speech type and VAD activity of an output frame whose jitter buffer
// reported |output_type| (kJitBufOutput*), with the post-decode VAD on or
// off and |previous_activity| given to the frame before. |*warn| is set for
// a passive report while the VAD is off.
void ACMJitBufClassify(int output_type, bool vad_on, AudioFrame::VADActivity previous_activity,
                       AudioFrame::SpeechType* speech_type, AudioFrame::VADActivity* activity,
                       bool* warn);

class ACMJitBuf {
 public:
  ACMJitBuf();
  ~ACMJitBuf();
  ACMJitBuf(const ACMJitBuf&) = delete;
  ACMJitBuf& operator=(const ACMJitBuf&) = delete;

  // Every instance afresh at 8 kHz with its post-decode VAD; the VAD on.
  int32_t Init();
  // The packet buffer of every instance for |count| decoder types.
  int32_t AllocatePacketBuffer(const int16_t* decoder_types, int count);
  // A decoder for the master, or with |to_master| false for the slave.
  int32_t AddCodec(const MorvaJitBuf_CodecDef* def, bool to_master);
  // Decoder type 1..39 from the master and, when asked, the slave.
  int16_t RemoveCodec(int16_t decoder_type, bool also_slave);

  int32_t EnableVAD();
  int16_t SetVADMode(int mode);  // 0..3
  int VADMode() const;
  int32_t SetExtraDelay(int32_t ms);
  int32_t SetAVTPlayout(bool on);
  bool AVTPlayout() const;
  int32_t SetPlayoutMode(int mode);  // kAcmPlayout*
  int PlayoutMode() const;
  int32_t SetBackgroundNoiseMode(int mode);  // kAcmBgn*
  int32_t BackgroundNoiseMode(int* mode);
  int32_t FlushBuffers();
  int32_t CurrentSampFreqHz() const;
  int32_t PlayoutTimestamp(uint32_t* timestamp);
  void SetUniqueId(int32_t id);
  void SetReceivedStereo(bool stereo);

  // One received payload; a stereo header gives each instance its half.
  int32_t RecIn(const uint8_t* payload, int32_t length, const RtpHeaderInfo& header);
  // 10 ms of audio into |frame| (interleaved for stereo), with its speech
  // type and VAD activity.
  int32_t RecOut(AudioFrame& frame);

  // The slave for a stereo codec (nothing when there is one), set like the
  // master.
  int32_t AddSlave(const int16_t* decoder_types, int count);
  void RemoveSlaves();

  // The master's statistics since the last request, with the waiting times'
  // mean, median, minimum and maximum (-1 without any).
  int32_t NetworkStatistics(ACMNetworkStatistics* statistics);

  // Taken exclusively around every pull of decoded audio.
  RWLockWrapper* DecodeLock() { return decode_lock_; }

 private:
  int16_t InitByIdxSafe(int index);
  int16_t EnableVADByIdxSafe(int index);
  int16_t AllocatePacketBufferByIdxSafe(const int16_t* decoder_types, int count, int index);
  void RemoveJitBufSafe(int index);
  void RemoveSlavesSafe();
  void LogError(const char* function, int index) const;
  // Runs |apply| on every instance: one that is not initialised traces
  // |not_initialized|, one whose call fails is logged with |function|.
  int32_t ApplyToAllSafe(const char* not_initialized, const char* function, const std::function<int(void*)>& apply);
  bool Initialized(int index) const { return is_initialized_[index]; }

  void* inst_[2] = {nullptr, nullptr};
  void* inst_mem_[2] = {nullptr, nullptr};
  void* packet_buffer_mem_[2] = {nullptr, nullptr};
  int32_t id_ = 0;
  float current_samp_freq_khz_ = 8.0f;
  bool avt_playout_ = false;
  int playout_mode_ = kAcmPlayoutVoice;
  CriticalSectionWrapper* lock_;
  VadInstance* vad_[2] = {nullptr, nullptr};
  bool vad_status_ = false;
  int vad_mode_ = 0;
  RWLockWrapper* decode_lock_;
  bool is_initialized_[2] = {false, false};
  uint8_t num_slaves_ = 0;
  bool received_stereo_ = false;
  void* master_slave_info_ = nullptr;
  AudioFrame::VADActivity previous_audio_activity_ = AudioFrame::kVadUnknown;
  int32_t extra_delay_ = 0;
  CriticalSectionWrapper* callback_lock_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMJITBUF_H_
