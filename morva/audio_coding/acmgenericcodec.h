// The base of every codec object of the audio coding module. On the send
// side it keeps the input buffer of 10 ms blocks with their RTP time
// stamps, runs the frame-by-frame encode loop with voice activity
// detection, discontinuous transmission and comfort-noise descriptors, and
// carries the encoder through its life; on the receive side it carries the
// decoder through its life and registers it in the jitter buffer front. A
// codec's class supplies the codec-specific steps (create, initialise,
// encode, free, the jitter buffer's codec definition and a few hooks).
//
// Every public operation takes the codec lock; encoding and the encoder's
// set-up also hold the jitter buffer's decode lock shared, the decoder's set-up
// holds it exclusively, so a decoder never changes under an encode.
#ifndef MORVA_AUDIO_CODING_ACMGENERICCODEC_H_
#define MORVA_AUDIO_CODING_ACMGENERICCODEC_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/rtp_rtcp/codecinst.h"

struct CngEncoderState;
struct VadInstance;

namespace morva {

class ACMJitBuf;
class RWLockWrapper;

// The settings an encoder or decoder is set up with.
struct MorvaACMCodecParams {
  CodecInst codecInstant;
  bool enableDTX = false;
  bool enableVAD = false;
  int32_t vadMode = 0;
};

// What one encoded frame is.
enum ACMEncodingType {
  kNoEncoding = 0,             // nothing to send (a pause of DTX)
  kActiveNormalEncoded = 1,    // speech the VAD called active
  kPassiveNormalEncoded = 2,   // coded though the VAD called it passive
  kPassiveDTXNB = 3,           // comfort noise at 8 kHz
  kPassiveDTXWB = 4,           // at 16 kHz
  kPassiveDTXSWB = 5,          // at 32 kHz
};

// Input buffer sizes: 2560 samples of all channels hold 32 blocks of 10 ms
// of 8 kHz mono, each with its time stamp.
constexpr int kAcmMaxInputSamples = 2560;
constexpr int kAcmMaxTimestamps = 32;
// The most bytes one frame may encode to.
constexpr int kAcmMaxPayloadBytes = 7680;
// The largest stereo payload the receive side rearranges.
constexpr int kAcmMaxStereoPayloadBytes = 2560;

class ACMGenericCodec {
 public:
  ACMGenericCodec();
  virtual ~ACMGenericCodec();
  ACMGenericCodec(const ACMGenericCodec&) = delete;
  ACMGenericCodec& operator=(const ACMGenericCodec&) = delete;

  // Send side.
  // One 10 ms block of |length_per_channel| samples of |channels| channels
  // with its RTP time stamp: 0, -1 for a block of another length, or minus
  // the samples dropped to make room.
  int32_t Add10MsData(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                      uint8_t channels);
  // One frame when a whole one is buffered: the payload length (0 when
  // nothing is due), or -1.
  int16_t Encode(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                 ACMEncodingType* encoding_type);
  int16_t InitEncoder(MorvaACMCodecParams* codec_params, bool force_initialization);
  int16_t ResetEncoder();
  // 1 when VAD had to be switched on for DTX, 0, or -1.
  int16_t SetVAD(bool enable_dtx, bool enable_vad, int32_t mode);
  int16_t SetBitRate(int32_t bitrate_bps);
  int16_t EncoderParams(MorvaACMCodecParams* params);
  int16_t SamplesLeftToEncode();
  int32_t GetRedPayload(uint8_t* red_payload, int16_t* payload_bytes);
  int32_t SetEstimatedBandwidth(int32_t estimated_bandwidth);
  int32_t ReplaceInternalDTX(bool replace_internal_dtx);
  int32_t IsInternalDTXReplaced(bool* internal_dtx_replaced);
  // Frees the VAD, the comfort-noise encoder and the codec's encoder.
  void DestructEncoder();
  bool EncoderInitialized();

  // Receive side.
  int16_t InitDecoder(MorvaACMCodecParams* codec_params, bool force_initialization);
  int16_t ResetDecoder(int16_t payload_type);
  // The decoder's settings for |payload_type|: true when the decoder is
  // initialised and carries it, else false with |params| cleared.
  bool DecoderParams(MorvaACMCodecParams* params, uint8_t payload_type);
  bool DecoderInitialized();
  void SaveDecoderParam(const MorvaACMCodecParams* codec_params);
  int32_t GetEstimatedBandwidth();
  void DestructDecoder();
  // The codec's definition into |jitbuf| (the master unless SetIsMaster
  // said otherwise) for |codec_inst|.
  int16_t RegisterInJitBuf(ACMJitBuf* jitbuf, const CodecInst& codec_inst);
  void SetIsMaster(bool is_master);

  void SetUniqueID(uint32_t id);
  void SetJitBufDecodeLock(RWLockWrapper* decode_lock) { jitbuf_decode_lock_ = decode_lock; }
  int16_t CodecNumber() const { return codec_id_; }
  bool HasInternalDTX() const { return has_internal_dtx_; }

  // Hooks with defaults.
  // Makes a copy of the codec's state; no codec of this system does.
  virtual ACMGenericCodec* CreateInstance() { return nullptr; }
  // Turns an interleaved stereo payload into the left channel's bytes
  // followed by the right channel's; |payload_length| may change.
  virtual void SplitStereoPacket(uint8_t* /*payload*/, int32_t* /*payload_length*/) {}
  virtual int16_t UpdateDecoderSampFreq(int16_t /*codec_id*/) { return 0; }
  virtual int16_t SetEncoderSampFreq(int16_t encoder_samp_freq_hz);
  virtual int32_t EncoderSampFreq(uint16_t* samp_freq_hz);
  virtual int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_msec, uint16_t init_rate_bps,
                                               bool enforce_frame_size);
  virtual int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes);
  virtual int32_t SetISACMaxRate(uint32_t max_rate_bps);
  virtual int16_t REDPayloadISAC(int32_t isac_rate, int16_t isac_bw_estimate, uint8_t* payload,
                                 int16_t* payload_len_bytes);
  virtual bool IsTrueStereoCodec() { return false; }
  // Decoding runs in the jitter buffer; nothing decodes directly.
  virtual int16_t DirectDecodeSafe(uint8_t* /*bitstream*/, int16_t /*bitstream_len_byte*/,
                                   int16_t* /*audio*/, int16_t* /*audio_samples*/, int8_t* /*speech_type*/) {
    return 0;
  }

 protected:
  // With the codec lock held.
  virtual int32_t Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                  uint8_t channels);
  virtual int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) = 0;
  virtual bool DecoderParamsSafe(MorvaACMCodecParams* params, uint8_t payload_type);
  virtual void DestructEncoderSafe();
  virtual void DestructDecoderSafe();
  virtual int16_t SetBitRateSafe(int32_t bitrate_bps);
  virtual int32_t GetEstimatedBandwidthSafe() { return -1; }
  virtual int32_t SetEstimatedBandwidthSafe(int32_t /*estimated_bandwidth*/) { return -1; }
  virtual int32_t GetRedPayloadSafe(uint8_t* /*red_payload*/, int16_t* /*payload_bytes*/) { return -1; }
  virtual int32_t ReplaceInternalDTXSafe(bool /*replace_internal_dtx*/) { return -1; }
  virtual int32_t IsInternalDTXReplacedSafe(bool* internal_dtx_replaced) {
    *internal_dtx_replaced = false;
    return 0;
  }
  virtual int16_t EnableDTX();
  virtual int16_t DisableDTX();
  virtual int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) = 0;
  // The defaults of the steps below serve the codecs without a codec state:
  // nothing to create or set up, and destruction only clears the flags.
  virtual int16_t InternalInitEncoder(MorvaACMCodecParams* /*codec_params*/) { return 0; }
  virtual int16_t InternalInitDecoder(MorvaACMCodecParams* /*codec_params*/) { return 0; }
  virtual int16_t InternalCreateEncoder() { return 0; }
  virtual int16_t InternalCreateDecoder() { return 0; }
  virtual void InternalDestructEncoderInst(void* /*ptr_inst*/) {}
  virtual int16_t InternalResetEncoder();
  virtual bool CanChangeEncodingParam(CodecInst& /*codec_inst*/) { return true; }
  virtual void CurrentRate(int32_t& /*rate_bps*/) {}
  virtual void SaveDecoderParamSafe(const MorvaACMCodecParams* codec_params);

  int16_t EncodeSafe(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                     ACMEncodingType* encoding_type);
  int16_t InitEncoderSafe(MorvaACMCodecParams* codec_params, bool force_initialization);
  int16_t InitDecoderSafe(MorvaACMCodecParams* codec_params, bool force_initialization);
  int16_t ResetEncoderSafe();
  int16_t SetVADSafe(bool enable_dtx, bool enable_vad, int32_t mode);
  int16_t EnableVAD(int32_t mode);
  void DisableVAD();
  int16_t CreateEncoder();
  int16_t CreateDecoder();
  int16_t ProcessFrameVADDTX(uint8_t* bitstream, int16_t* bitstream_len_byte, int16_t* samples_processed);
  // Clears a parameter record as a failed lookup leaves it.
  static void ClearParams(MorvaACMCodecParams* params);
  // Rearranges an interleaved payload of |unit|-byte samples (L0 R0 L1 R1
  // ...) into the left samples followed by the right ones; bytes after the
  // last whole pair stay at the end. Payloads over kAcmMaxStereoPayloadBytes
  // are left as they are.
  static void SplitStereoUnits(uint8_t* payload, int32_t payload_length, int unit);
  // Encodes |samples| samples at the read index with an encoder that writes
  // its bytes into 16-bit words (G.711, iLBC), copies the bytes to
  // |bitstream| and advances the read index by |consumed|.
  using WordEncoder = int16_t (*)(void* state, const int16_t* speech, int16_t samples, int16_t* encoded);
  int16_t EncodeToWords(WordEncoder encoder, void* state, int16_t samples, int16_t consumed, uint8_t* bitstream,
                        int16_t* bitstream_len_byte);

  int16_t in_audio_ix_write_ = 0;
  int16_t in_audio_ix_read_ = 0;
  int16_t in_timestamp_ix_write_ = 0;
  int16_t* in_audio_ = nullptr;
  uint32_t* in_timestamp_ = nullptr;
  int16_t frame_len_smpl_ = -1;
  uint16_t num_channels_ = 1;
  int16_t codec_id_ = -1;
  uint32_t num_missed_samples_ = 0;
  bool encoder_exist_ = false;
  bool decoder_exist_ = false;
  bool encoder_initialized_ = false;
  bool decoder_initialized_ = false;
  bool registered_in_jitbuf_ = false;
  bool has_internal_dtx_ = false;
  VadInstance* ptr_vad_inst_ = nullptr;
  bool vad_enabled_ = false;
  int32_t vad_mode_ = 0;
  int16_t vad_label_[6] = {};
  bool dtx_enabled_ = false;
  CngEncoderState* ptr_dtx_inst_ = nullptr;
  uint8_t num_lpc_params_ = 8;
  bool sent_cn_previous_ = false;
  bool is_master_ = true;
  MorvaACMCodecParams encoder_params_;
  MorvaACMCodecParams decoder_params_;
  RWLockWrapper* jitbuf_decode_lock_ = nullptr;
  RWLockWrapper* codec_wrapper_lock_;
  uint32_t last_encoded_timestamp_ = 0;
  uint32_t last_timestamp_ = 0xD87F3F9F;
  bool is_audio_buff_fresh_ = true;
  uint32_t unique_id_ = 0;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMGENERICCODEC_H_
