// One voice stream of the engine: an RTP session that sends the captured
// audio, receives a peer's audio and plays it. The channel owns the modules
// that do the work (audio coding module with its jitter buffer, RTP/RTCP
// module, UDP transport, two RTP dumps, a far-end audio processing module)
// and is the callback target of each. Its roads:
//  - send (capture thread): Demultiplex, PrepareEncodeAndSend, EncodeAndSend
//    -> audio coding module -> SendData -> RTP/RTCP module -> SendPacket;
//  - receive (network thread): IncomingRTPPacket -> RTP/RTCP module ->
//    OnReceivedPayloadData -> jitter buffer;
//  - playout (render thread): the conference mixer's GetAudioFrame;
//  - RTCP and time-outs (process thread): SendRTCPPacket, OnPacketTimeout,
//    OnPeriodicDeadOrAlive.
// Locks: the callback lock guards the sending flag, the observers, the
// transport, the cipher and the processing hooks; the file lock the file
// objects. The two are never held together.
#ifndef MORVA_VOICE_ENGINE_CHANNEL_H_
#define MORVA_VOICE_ENGINE_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/rtpaudiofeedback.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/module.h"
#include "morva/system/tracecallback.h"
#include "morva/udp_transport/udptransport.h"
#include "morva/voice_engine/audio_level.h"
#include "morva/voice_engine/conference_mixer_defines.h"
#include "morva/voice_engine/dtmf_inband.h"
#include "morva/voice_engine/dtmf_inband_queue.h"
#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {

class AudioDeviceModule;
class AudioProcessing;
class ConnectionObserver;
class ExternalEncryption;
class FilePlayer;
class FileRecorder;
class InStream;
class OutStream;
class ProcessThread;
class RTCPObserver;
class RTPObserver;
class RtpDump;
class RtpRtcp;
class UdpTransportImpl;
class VoiceEngineObserver;

namespace voe {

class OutputMixer;
class Statistics;
class TransmitMixer;

class Channel : public RtpData,
                public RtpFeedback,
                public RtcpFeedback,
                public UdpTransportData,
                public FileCallback,
                public Transport,
                public RtpAudioFeedback,
                public RtpTelephoneEventObserver,
                public PacketizationCallback,
                public VADCallback,
                public MixerParticipant {
 public:
  // Makes a channel; -1 when it cannot be allocated.
  static int32_t CreateChannel(Channel*& channel, int32_t channel_id, int32_t instance_id);
  Channel(int32_t channel_id, int32_t instance_id);
  ~Channel() override;

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // The engine's services; the channel owns none of them.
  int32_t SetEngineInformation(Statistics& engine_statistics, OutputMixer& output_mixer,
                               TransmitMixer* transmit_mixer, ProcessThread& module_process_thread,
                               AudioDeviceModule* audio_device_module,
                               VoiceEngineObserver* voice_engine_observer,
                               CriticalSectionWrapper* callback_crit_sect);
  // The second stage of set-up; the channel is usable after 0.
  int32_t Init();

  int32_t ChannelId() const { return channel_id_; }

  // Playing, receiving, sending and holding.
  int32_t StartPlayout();
  int32_t StopPlayout();
  int32_t StartReceiving();
  int32_t StopReceiving();
  int32_t StartSend();
  int32_t StopSend();
  int32_t SetOnHoldStatus(bool enable, OnHoldModes mode);
  int32_t GetOnHoldStatus(bool& enabled, OnHoldModes& mode);

  int32_t RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  int32_t DeRegisterVoiceEngineObserver();
  int32_t RegisterRTPObserver(RTPObserver& observer);
  int32_t DeRegisterRTPObserver();
  int32_t RegisterRTCPObserver(RTCPObserver& observer);
  int32_t DeRegisterRTCPObserver();
  int32_t RegisterDeadOrAliveObserver(ConnectionObserver& observer);
  int32_t DeRegisterDeadOrAliveObserver();
  int32_t RegisterRxVadObserver(RxVadObserver& observer);
  int32_t DeRegisterRxVadObserver();
  int32_t RegisterExternalEncryption(ExternalEncryption& encryption);
  int32_t DeRegisterExternalEncryption();

  int32_t GetRtpRtcp(RtpRtcp*& rtp_rtcp_module) const;
  int32_t UpdateLocalTimeStamp();

  bool Sending() const;
  bool Playing() const { return playing_; }
  bool Receiving() const { return receiving_; }
  bool InputIsOnHold() const { return input_is_on_hold_; }
  bool OutputIsOnHold() const { return output_is_on_hold_; }
  bool ExternalTransport() const;
  // Whether the engine's own transport has a send destination.
  bool SendSocketsInitialized() const;
  bool Mute() const { return mute_; }

  // Send path (capture thread).
  int32_t Demultiplex(const AudioFrame& audio_frame);
  int32_t PrepareEncodeAndSend(int mixing_frequency);
  int32_t EncodeAndSend();
  int32_t VoiceActivityIndicator(int& activity);

  // Send settings.
  int32_t SetSendCodec(const CodecInst& codec);
  int32_t GetSendCodec(CodecInst& codec);
  int32_t SetSendCNPayloadType(int type, int frequency);
  int32_t SetVADStatus(bool enable_vad, ACMVADMode mode, bool disable_dtx);
  int32_t GetVADStatus(bool& enabled_vad, ACMVADMode& mode, bool& disabled_dtx);
  int32_t SetISACInitTargetRate(int rate_bps, bool use_fixed_frame_size);
  int32_t SetISACMaxRate(int rate_bps);
  int32_t SetISACMaxPayloadSize(int size_bytes);
  int32_t SetFECStatus(bool enable, int red_payload_type);
  int32_t GetFECStatus(bool& enabled, int& red_payload_type);
  int32_t SetLocalSSRC(uint32_t ssrc);
  int32_t GetLocalSSRC(uint32_t& ssrc);
  int32_t SetInitTimestamp(uint32_t timestamp);
  int32_t SetInitSequenceNumber(uint16_t sequence_number);
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t GetRTPAudioLevelIndicationStatus(bool& enabled, uint8_t& id);
  int32_t SetMute(bool enable);
  int32_t InsertExtraRTPPacket(uint8_t payload_type, bool marker_bit, const char* payload_data,
                               uint16_t payload_size);
  int32_t RegisterExternalMediaProcessing(ProcessingTypes type, ExternalMediaProcess& process_object);
  int32_t DeRegisterExternalMediaProcessing(ProcessingTypes type);

  // Transport.
  int32_t ReceivedRTPPacket(const int8_t* data, int32_t length);
  int32_t ReceivedRTCPPacket(const int8_t* data, int32_t length);
  int32_t RegisterExternalTransport(Transport& transport);
  int32_t DeRegisterExternalTransport();
  int SendPacketRaw(const void* data, int len, bool rtcp);
  int32_t SendUDPPacket(const void* data, unsigned int length, int& transmitted_bytes,
                        bool use_rtcp_socket);
  int32_t SetLocalReceiver(uint16_t rtp_port, uint16_t rtcp_port, const char* ip_addr,
                           const char* multicast_ip_addr);
  int32_t GetLocalReceiver(int& port, int& rtcp_port, char ip_addr[]);
  int32_t SetSendDestination(uint16_t rtp_port, const char* ip_addr, int source_port,
                             uint16_t rtcp_port);
  int32_t GetSendDestination(int& port, char ip_addr[64], int& source_port, int& rtcp_port);
  int32_t GetSourceInfo(int& rtp_port, int& rtcp_port, char ip_addr[64]);
  int32_t EnableIPv6();
  bool IPv6IsEnabled() const;
  int32_t SetSourceFilter(int rtp_port, int rtcp_port, const char* ip_addr);
  int32_t GetSourceFilter(int& rtp_port, int& rtcp_port, char ip_addr[]);
  int32_t SetSendTOS(int dscp, int priority, bool use_set_sockopt);
  int32_t GetSendTOS(int& dscp, int& priority, bool& use_set_sockopt);
  int32_t SetSendGQoS(bool enable, int service_type, int override_dscp);
  int32_t GetSendGQoS(bool& enabled, int& service_type, int& override_dscp);
  int32_t StartRTPDump(const char* file_name_utf8, int direction);
  int32_t StopRTPDump(int direction);
  bool RTPDumpIsActive(int direction);

  // Receive path settings and queries.
  int32_t SetRecPayloadType(const CodecInst& codec);
  int32_t GetRecPayloadType(CodecInst& codec);
  int32_t GetRecCodec(CodecInst& codec);
  void RegisterReceiveCodecsToRTPModule();
  int32_t SetJitBufPlayoutMode(JitBufModes mode);
  int32_t GetJitBufPlayoutMode(JitBufModes& mode);
  int32_t SetJitBufBGNMode(JitBufBgnModes mode);
  int32_t GetJitBufBGNMode(JitBufBgnModes& mode);
  int32_t SetMinimumPlayoutDelay(int delay_ms);
  int32_t GetDelayEstimate(int& delay_ms);
  int32_t GetPlayoutTimestamp(uint32_t& timestamp);
  int32_t GetPlayoutTimeStamp(uint32_t& playout_timestamp);
  int32_t GetNetworkStatistics(ACMNetworkStatistics& stats);
  int32_t SetPacketTimeoutNotification(bool enable, int timeout_seconds);
  int32_t GetPacketTimeoutNotification(bool& enabled, int& timeout_seconds);
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, int sample_time_seconds);
  int32_t GetPeriodicDeadOrAliveStatus(bool& enabled, int& sample_time_seconds);
  int32_t GetDeadOrAliveCounters(int& count_dead, int& count_alive);
  int32_t ResetDeadOrAliveCounters();
  uint32_t DiscardedPackets() const { return number_of_discarded_packets_; }

  // DTMF: telephone events out of band, tones in band, either also played
  // on the local speaker.
  int32_t SendTelephoneEventOutband(unsigned char event_code, int length_ms, int attenuation_db,
                                    bool play_dtmf_event);
  int32_t SendTelephoneEventInband(unsigned char event_code, int length_ms, int attenuation_db,
                                   bool play_dtmf_event);
  int32_t SetSendTelephoneEventPayloadType(unsigned char type);
  int32_t GetSendTelephoneEventPayloadType(unsigned char& type);
  int32_t SetDtmfPlayoutStatus(bool enable);
  bool DtmfPlayoutStatus() const;

  // RTCP and statistics.
  int32_t SetRTCPStatus(bool enable);
  int32_t GetRTCPStatus(bool& enabled);
  int32_t SetRTCP_CNAME(const char* cname);
  int32_t GetRTCP_CNAME(char cname[256]);
  int32_t GetRemoteRTCP_CNAME(char cname[256]);
  // |jitter| and |fraction_lost| may be null.
  int32_t GetRemoteRTCPData(unsigned int& ntp_high, unsigned int& ntp_low, unsigned int& timestamp,
                            unsigned int& playout_timestamp, unsigned int* jitter,
                            unsigned short* fraction_lost);
  int32_t SendApplicationDefinedRTCPPacket(unsigned char sub_type, unsigned int name,
                                           const char* data, unsigned short data_length_in_bytes);
  int32_t GetRTPStatistics(unsigned int& average_jitter_ms, unsigned int& max_jitter_ms,
                           unsigned int& discarded_packets);
  int32_t GetRTPStatistics(RTCPStatistics& stats);
  int32_t GetRoundTripTimeSummary(MetricSummary& delays_ms);
  int32_t ResetRTCPStatistics();
  int32_t GetRemoteSSRC(unsigned int& ssrc);
  // The CSRCs of the received stream: their number, or -1.
  int GetRemoteCSRCs(unsigned int arr_csrc[15]);

  // Playout settings and queries.
  int32_t SetOutputVolumePan(float left, float right);
  int32_t GetOutputVolumePan(float& left, float& right);
  int32_t SetChannelOutputVolumeScaling(float scaling);
  int32_t GetChannelOutputVolumeScaling(float& scaling);
  int32_t GetSpeechOutputLevel(uint32_t& level);
  int32_t GetSpeechOutputLevelFullRange(uint32_t& level);
  int32_t SetRxAgcStatus(bool enable, AgcModes mode);
  int32_t GetRxAgcStatus(bool& enabled, AgcModes& mode);
  int32_t SetRxAgcConfig(AgcConfig config);
  int32_t GetRxAgcConfig(AgcConfig& config);
  int32_t SetRxNsStatus(bool enable, NsModes mode);
  int32_t GetRxNsStatus(bool& enabled, NsModes& mode);

  // Files. A local file plays into the channel's playout, which makes the
  // channel an anonymous participant of the mixer while it plays; a file as
  // microphone replaces the captured audio, or is mixed with it; the
  // recording takes what the channel plays out. Null |codec_inst|: the
  // player reads the format's own codec, the recorder writes 16 kHz PCM.
  int32_t StartPlayingFileLocally(const char* file_name_utf8, bool loop, FileFormat format,
                                  int start_position, float volume_scaling, int stop_position,
                                  const CodecInst* codec_inst);
  int32_t StartPlayingFileLocally(InStream* stream, FileFormat format, int start_position,
                                  float volume_scaling, int stop_position,
                                  const CodecInst* codec_inst);
  int32_t StopPlayingFileLocally();
  int IsPlayingFileLocally() const;
  int32_t RegisterFilePlayingToMixer();
  int32_t ScaleLocalFilePlayout(float scale);
  int32_t GetLocalPlayoutPosition(int& position_ms);
  int32_t StartPlayingFileAsMicrophone(const char* file_name_utf8, bool loop, FileFormat format,
                                       int start_position, float volume_scaling,
                                       int stop_position, const CodecInst* codec_inst);
  int32_t StartPlayingFileAsMicrophone(InStream* stream, FileFormat format, int start_position,
                                       float volume_scaling, int stop_position,
                                       const CodecInst* codec_inst);
  int32_t StopPlayingFileAsMicrophone();
  int IsPlayingFileAsMicrophone() const;
  int32_t ScaleFileAsMicrophonePlayout(float scale);
  int32_t SetMixWithMicrophone(bool mix);
  int32_t StartRecordingPlayout(const char* file_name, const CodecInst* codec_inst);
  int32_t StartRecordingPlayout(OutStream* stream, const CodecInst* codec_inst);
  int32_t StopRecordingPlayout();
  // For tests: |player| (owned from now on) plays locally, as if started,
  // in place of one made for a file.
  void SetOutputFilePlayerForTesting(FilePlayer* player);

  // RtpData.
  int32_t OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                const RtpHeaderInfo& rtp_header) override;
  // RtpFeedback.
  int32_t OnInitializeDecoder(int32_t id, int8_t payload_type, const char* payload_name,
                              uint32_t frequency, uint8_t channels, uint32_t rate) override;
  void OnPacketTimeout(int32_t id) override;
  void OnReceivedPacket(int32_t id, RtpPacketKind packet_type) override;
  void OnPeriodicDeadOrAlive(int32_t id, RtpAliveType alive) override;
  void OnIncomingSSRCChanged(int32_t id, uint32_t ssrc) override;
  void OnIncomingCSRCChanged(int32_t id, uint32_t csrc, bool added) override;
  // RtcpFeedback.
  void OnApplicationDataReceived(int32_t id, uint8_t sub_type, uint32_t name, uint16_t length,
                                 const uint8_t* data) override;
  void OnXrVoipMetricsReceived(int32_t, const RtcpVoipMetrics&) override {}
  void OnRtcpPacketTimeout(int32_t) override {}
  void OnSenderReportReceived(int32_t, uint32_t) override {}
  void OnReceiverReportReceived(int32_t, uint32_t) override {}
  // UdpTransportData.
  void IncomingRTPPacket(const int8_t* packet, int32_t packet_length, const char* from_ip,
                         uint16_t from_port) override;
  void IncomingRTCPPacket(const int8_t* packet, int32_t packet_length, const char* from_ip,
                          uint16_t from_port) override;
  // FileCallback.
  void PlayNotification(int32_t id, uint32_t duration_ms) override;
  void RecordNotification(int32_t id, uint32_t duration_ms) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;
  // Transport.
  int SendPacket(int channel, const void* data, int len) override;
  int SendRTCPPacket(int channel, const void* data, int len) override;
  // RtpAudioFeedback and RtpTelephoneEventObserver.
  void OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t length_ms, uint8_t volume) override;
  void OnReceivedTelephoneEvent(int32_t id, uint8_t event, bool end_of_event) override;
  // PacketizationCallback.
  int32_t SendData(FrameType frame_type, uint8_t payload_type, uint32_t time_stamp,
                   const uint8_t* payload_data, uint16_t payload_size,
                   const RTPFragmentationHeader* fragmentation) override;
  // VADCallback.
  int32_t InFrameType(int16_t frame_type) override;
  // MixerParticipant (render thread).
  int32_t GetAudioFrame(int32_t id, AudioFrame& audio_frame) override;
  int32_t NeededFrequency(int32_t id) override;

 private:
  // The UDP transport as a module of the process thread.
  class UdpTransportModule : public Module {
   public:
    explicit UdpTransportModule(UdpTransportImpl* transport) : transport_(transport) {}
    int32_t ChangeUniqueId(const int32_t id) override;
    int32_t TimeUntilNextProcess() override;
    int32_t Process() override;

   private:
    UdpTransportImpl* transport_;
  };

  int32_t InsertInbandDtmfTone();
  // Reads row |row| of the codec table into |codec| and registers it with
  // the RTP/RTCP receiver, tracing the outcome for |caller|.
  void RegisterReceivePayloadOfRow(int row, CodecInst& codec, const char* caller);
  // The send codec's frequency when it is iSAC; else -1 with the matching
  // message recorded.
  int32_t IsacSendFrequency(const char* no_codec_message, const char* not_isac_message);
  // The samples a file delivers for 10 ms at most (32 kHz mono, with room).
  static constexpr int kFileBufferSamples = 640;

  uint32_t InputFilePlayerId() const { return static_cast<uint32_t>(module_id_ + 1024); }
  uint32_t OutputFilePlayerId() const { return static_cast<uint32_t>(module_id_ + 1025); }
  uint32_t OutputFileRecorderId() const { return static_cast<uint32_t>(module_id_ + 1026); }
  // Under the file lock: replaces |player| (destroying one left from an
  // ended file) by a started one for |format| and sets |playing|; -1 with
  // |format_message| (null: none) when the format has no player.
  int32_t StartFilePlayer(FilePlayer*& player, bool& playing, uint32_t player_id,
                          const char* file_name_utf8, bool loop, InStream* stream,
                          FileFormat format, int start_position, float volume_scaling,
                          int stop_position, const CodecInst* codec_inst,
                          const char* format_message);
  int32_t StopFilePlayer(FilePlayer*& player, bool& playing);
  int32_t StartPlayingFileLocallyOf(const char* file_name_utf8, bool loop, InStream* stream,
                                    FileFormat format, int start_position, float volume_scaling,
                                    int stop_position, const CodecInst* codec_inst,
                                    const char* format_message);
  int32_t StartRecordingPlayoutTo(const char* file_name, OutStream* stream,
                                  const CodecInst* codec_inst, const char* start_message);
  int32_t MixOrReplaceAudioWithFile(int mixing_frequency);
  int32_t MixAudioWithFile(AudioFrame& audio_frame, int mixing_frequency);
  int32_t UpdatePacketDelay(uint32_t timestamp, uint16_t sequence_number);
  int32_t UpdateRxVadDetection(AudioFrame& audio_frame);
  int32_t OnRxVadDetected(int vad_decision);
  int32_t ApmProcessRx(AudioFrame& audio_frame);
  // The receive rate in RTP clock units: G.722 runs an 8 kHz clock.
  int32_t ReceiveClockRate(int32_t rate) const;
  // Encrypts |data| into |buffer| with |encrypt|; the new length, or -1.
  int CipherPacket(bool rtcp, bool outgoing, const uint8_t* data, int length, uint8_t*& buffer,
                   int& out_length);
  void IncomingPacketOf(bool rtcp, const int8_t* packet, int32_t packet_length,
                        const char* from_ip, uint16_t from_port);
  int SendPacketOf(bool rtcp, int channel, const void* data, int len);
  void SetLastError(int32_t error, TraceLevel level, const char* message) const;
  int32_t Id() const { return VoEId(instance_id_, channel_id_); }
  int32_t EngineId() const { return VoEId(instance_id_, -1); }
  UdpTransportImpl* Udp() const { return socket_transport_; }

  std::unique_ptr<CriticalSectionWrapper> file_crit_sect_;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_sect_;
  const int32_t instance_id_;
  const int32_t channel_id_;
  const int32_t module_id_;

  std::unique_ptr<AudioCodingModule> audio_coding_module_;
  uint8_t num_socket_threads_ = 1;
  UdpTransportImpl* socket_transport_ = nullptr;
  std::unique_ptr<UdpTransportModule> socket_transport_module_;
  RtpDump* rtp_dump_in_ = nullptr;
  RtpDump* rtp_dump_out_ = nullptr;
  AudioLevel output_audio_level_;
  AudioFrame audio_frame_;
  DtmfInbandQueue inband_dtmf_queue_;
  DtmfInband inband_dtmf_generator_;
  std::unique_ptr<AudioProcessing> rx_audioproc_module_;
  std::unique_ptr<AudioProcessing> rtp_audioproc_;
  uint8_t* encryption_rtp_buffer_ = nullptr;
  uint8_t* decryption_rtp_buffer_ = nullptr;
  uint8_t* encryption_rtcp_buffer_ = nullptr;
  uint8_t* decryption_rtcp_buffer_ = nullptr;
  // 10 ms of each file: members, so the paths allocate nothing per block;
  // one each, as the send and playout paths run on their own threads.
  int16_t input_file_buffer_[kFileBufferSamples] = {};
  int16_t output_file_buffer_[kFileBufferSamples] = {};
  FilePlayer* input_file_player_ = nullptr;
  FilePlayer* output_file_player_ = nullptr;
  FileRecorder* output_file_recorder_ = nullptr;
  std::unique_ptr<RtpRtcp> rtp_rtcp_module_;

  Statistics* engine_statistics_ = nullptr;
  OutputMixer* output_mixer_ = nullptr;
  TransmitMixer* transmit_mixer_ = nullptr;
  ProcessThread* module_process_thread_ = nullptr;
  AudioDeviceModule* audio_device_module_ = nullptr;
  VoiceEngineObserver* voice_engine_observer_ = nullptr;
  CriticalSectionWrapper* callback_crit_sect_ptr_ = nullptr;

  Transport* transport_ptr_ = nullptr;
  bool external_transport_ = false;
  ExternalEncryption* encryption_ptr_ = nullptr;

  std::atomic<bool> playing_{false};
  std::atomic<bool> receiving_{false};
  bool sending_ = false;
  std::atomic<bool> output_is_on_hold_{false};
  std::atomic<bool> input_is_on_hold_{false};
  std::atomic<bool> mute_{false};
  std::atomic<bool> mix_file_with_microphone_{false};
  bool input_file_playing_ = false;
  bool output_file_playing_ = false;
  bool output_file_recording_ = false;
  std::atomic<bool> encrypting_{false};
  std::atomic<bool> decrypting_{false};
  bool rtp_observer_ = false;
  bool rtcp_observer_ = false;
  bool connection_observer_ = false;
  std::atomic<bool> rtp_packet_timeout_armed_{false};
  bool rtp_packet_timed_out_ = false;
  std::atomic<bool> rx_vad_detection_{false};
  std::atomic<bool> rx_apm_is_enabled_{false};
  std::atomic<bool> rx_agc_is_enabled_{false};
  std::atomic<bool> rx_ns_is_enabled_{false};
  std::atomic<bool> input_external_media_{false};
  std::atomic<bool> output_external_media_{false};
  std::atomic<bool> include_audio_level_indication_{false};
  std::atomic<bool> play_outband_dtmf_event_{false};
  std::atomic<bool> play_inband_dtmf_tone_{false};
  // The extra packet: set only while InsertExtraRTPPacket sends it, on its
  // own thread.
  std::atomic<bool> insert_extra_rtp_packet_{false};
  std::thread::id extra_packet_thread_;
  uint8_t extra_packet_sent_payload_type_ = 0;
  int isac_packet_size_ = 0;

  RTPObserver* rtp_observer_ptr_ = nullptr;
  RTCPObserver* rtcp_observer_ptr_ = nullptr;
  ConnectionObserver* connection_observer_ptr_ = nullptr;
  RxVadObserver* rx_vad_observer_ptr_ = nullptr;
  ExternalMediaProcess* input_external_media_callback_ptr_ = nullptr;
  ExternalMediaProcess* output_external_media_callback_ptr_ = nullptr;

  uint32_t time_stamp_ = 0;
  std::atomic<uint8_t> send_telephone_event_payload_type_{106};
  std::atomic<uint32_t> playout_time_stamp_rtp_{0};
  std::atomic<uint32_t> playout_time_stamp_rtcp_{0};
  std::atomic<uint32_t> number_of_discarded_packets_{0};
  int old_vad_decision_ = -1;
  std::atomic<int> send_frame_type_{0};
  std::atomic<float> pan_left_{1.0f};
  std::atomic<float> pan_right_{1.0f};
  std::atomic<float> output_gain_{1.0f};
  uint8_t extra_payload_type_ = 0;
  bool extra_marker_bit_ = false;
  std::atomic<uint32_t> last_local_time_stamp_{0};
  std::atomic<uint8_t> last_payload_type_{0};
  std::atomic<int> rtp_time_out_seconds_{0};
  std::atomic<uint32_t> count_alive_detections_{0};
  std::atomic<uint32_t> count_dead_detections_{0};
  std::atomic<int> output_speech_type_{AudioFrame::kNormalSpeech};
  std::atomic<uint32_t> average_delay_ms_{0};
  uint16_t previous_sequence_number_ = 0;
  uint32_t previous_timestamp_ = 0;
  std::atomic<uint16_t> rec_packet_delay_ms_{20};
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_CHANNEL_H_
