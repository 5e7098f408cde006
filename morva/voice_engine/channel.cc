/*
 * Implements one voice channel, which ties its audio coding, RTP/RTCP, UDP transport and far-end
 * processing modules together and starts and stops playout, receiving and sending. The order of
 * use is CreateChannel, SetEngineInformation, then Init: the constructor only tries to create the
 * modules, and Init reports those that are missing and connects the rest. Errors go through
 * SetLastError to the engine's statistics. The observers, the encryption object and the sending
 * flag change under callback_crit_sect_ once the channel is set up, and the destructor closes the
 * file players and the recorder under file_crit_sect_.
 */
#include "morva/voice_engine/channel.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "morva/audio_processing/audio_processing.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/processthread.h"
#include "morva/system/rtpdump.h"
#include "morva/system/trace.h"
#include "morva/udp_transport/udptransportimpl.h"
#include "morva/voice_engine/file_objects.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"

namespace morva {
namespace voe {

// Forwards to the transport, as the two methods below do, so that the process thread can drive the
// transport like any other module. The channel destroys the transport itself, after this wrapper.
int32_t Channel::UdpTransportModule::ChangeUniqueId(const int32_t id) {
  return transport_->ChangeUniqueId(id);
}

int32_t Channel::UdpTransportModule::TimeUntilNextProcess() {
  return transport_->TimeUntilNextProcess();
}

int32_t Channel::UdpTransportModule::Process() { return transport_->Process(); }

// Hands the new channel back through |channel|, or null with -1 when its memory cannot be
// allocated. A result of 0 does not mean the channel is ready: SetEngineInformation and Init must
// follow.
int32_t Channel::CreateChannel(Channel*& channel, int32_t channel_id, int32_t instance_id) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instance_id, channel_id),
             "Channel::CreateChannel(channelId=%d, instanceId=%d)", channel_id, instance_id);
  // With std::nothrow a failed allocation gives null, which the test below relies on; plain new
  // would throw instead.
  channel = new (std::nothrow) Channel(channel_id, instance_id);
  if (channel == nullptr) {
    Trace::Add(kTraceMemory, kTraceVoice, VoEId(instance_id, channel_id),
               "Channel::CreateChannel() unable to allocate memory for channel");
    return -1;
  }
  return 0;
}

// Keeps null for a module that could not be created, as a constructor has no result to return;
// Init looks for those. The initializer of audio_coding_module_ reads module_id_, so the class
// must declare module_id_ first. Nothing is registered with the process thread here, because that
// thread arrives only with SetEngineInformation.
Channel::Channel(int32_t channel_id, int32_t instance_id)
    : file_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      instance_id_(instance_id),
      channel_id_(channel_id),
      module_id_(VoEModuleId(instance_id, channel_id)),
      audio_coding_module_(AudioCodingFunctions().create(module_id_)),
      inband_dtmf_queue_(VoEId(instance_id, channel_id)),
      inband_dtmf_generator_(VoEId(instance_id, channel_id)) {
  socket_transport_ = UdpTransport::Create(module_id_, num_socket_threads_);
  // The wrapper exists just when there is a transport to forward to, so Init needs to test only
  // socket_transport_.
  if (socket_transport_ != nullptr) {
    socket_transport_module_ = std::make_unique<UdpTransportModule>(socket_transport_);
  }
  rtp_dump_in_ = RtpDump::CreateRtpDump();
  rtp_dump_out_ = RtpDump::CreateRtpDump();
  output_audio_level_.Clear();
  Trace::Add(kTraceMemory, kTraceVoice, Id(), "Channel::Channel() - ctor");
  inband_dtmf_generator_.Init();
  output_audio_level_.Clear();

  RtpRtcp::Configuration configuration;
  configuration.id = module_id_;
  configuration.audio = true;
  // The channel itself is the receiver of all these callbacks. The RTP module therefore holds
  // pointers to this object and has to be destroyed before the channel is gone.
  configuration.incomingData = this;
  configuration.incomingMessages = this;
  configuration.outgoingTransport = this;
  configuration.rtcpFeedback = this;
  configuration.audioMessages = this;
  configuration.telephoneEvents = this;
  rtp_rtcp_module_.reset(RtpRtcp::CreateRtpRtcp(configuration));

  rx_audioproc_module_.reset(AudioProcessing::Create(module_id_));
}

// Takes the channel apart from the outside in: external media and traffic first, then the files,
// then the callbacks and the process thread, and the modules last. A failed step is at most
// reported, since the teardown has to run to its end either way.
Channel::~Channel() {
  Trace::Add(kTraceMemory, kTraceVoice, Id(), "Channel::~Channel() - dtor");
  if (output_external_media_) DeRegisterExternalMediaProcessing(kPlaybackPerChannel);
  if (input_external_media_) DeRegisterExternalMediaProcessing(kRecordingPerChannel);
  StopSend();
  StopReceiving();
  // Null replaces the receive callback, so the transport holds no callback into a channel that is
  // being destroyed. Udp() is tested because the transport may never have been created.
  if (Udp() != nullptr && Udp()->InitializeReceiveSockets(nullptr, 0) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(), "~Channel() failed to de-register receive callback");
  }
  StopPlayout();
  {
    CriticalSectionScoped cs(file_crit_sect_.get());
    StopAndDestroyFilePlayer(input_file_player_);
    StopAndDestroyFilePlayer(output_file_player_);
    StopAndDestroyFileRecorder(output_file_recorder_);
  }
  if (audio_coding_module_ != nullptr) {
    // Init gave the coding module this channel as its transport and VAD callback. Both are taken
    // back while the object is still whole.
    if (audio_coding_module_->RegisterTransportCallback(nullptr) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "~Channel() failed to de-register transport callback (Audio coding module)");
    }
    if (audio_coding_module_->RegisterVADCallback(nullptr) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "~Channel() failed to de-register VAD callback (Audio coding module)");
    }
  }
  // Without SetEngineInformation there is no process thread, and then nothing was registered with
  // one. Otherwise the modules must leave the thread before they are destroyed below, or it would
  // go on calling freed objects.
  if (module_process_thread_ != nullptr) {
    if (socket_transport_module_ != nullptr &&
        module_process_thread_->DeRegisterModule(socket_transport_module_.get()) == -1) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "~Channel() failed to deregister socket module");
    }
    if (rtp_rtcp_module_ != nullptr &&
        module_process_thread_->DeRegisterModule(rtp_rtcp_module_.get()) == -1) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
                 "~Channel() failed to deregister RTP/RTCP module");
    }
  }
  // The wrapper goes before the transport, because it holds a pointer to it.
  socket_transport_module_.reset();
  UdpTransport::Destroy(socket_transport_);
  socket_transport_ = nullptr;
  audio_coding_module_.reset();
  rx_audioproc_module_.reset();
  RtpDump::DestroyRtpDump(rtp_dump_in_);
  RtpDump::DestroyRtpDump(rtp_dump_out_);
  // delete[] does nothing with null, so buffers that were never allocated need no test.
  delete[] encryption_rtp_buffer_;
  delete[] decryption_rtp_buffer_;
  delete[] encryption_rtcp_buffer_;
  delete[] decryption_rtcp_buffer_;
  rtp_audioproc_.reset();
  rtp_rtcp_module_.reset();
}

// Stores the error in the engine's statistics, with or without a message. Before
// SetEngineInformation there are no statistics: a message is then traced directly, and an error
// without one leaves no record.
void Channel::SetLastError(int32_t error, TraceLevel level, const char* message) const {
  if (engine_statistics_ != nullptr) {
    if (message != nullptr) {
      engine_statistics_->SetLastError(error, level, message);
    } else {
      engine_statistics_->SetLastError(error, level);
    }
  } else if (message != nullptr) {
    Trace::Add(level, kTraceVoice, Id(), "%s (error=%d)", message, error);
  }
}

// Hands the channel the engine objects it works with. The channel keeps their addresses and does
// not destroy them, so they must outlive it: the destructor still uses the statistics, the mixer
// and the process thread. The arguments taken by pointer are stored as they come, null included.
int32_t Channel::SetEngineInformation(Statistics& engine_statistics, OutputMixer& output_mixer,
                                      TransmitMixer* transmit_mixer,
                                      ProcessThread& module_process_thread,
                                      AudioDeviceModule* audio_device_module,
                                      VoiceEngineObserver* voice_engine_observer,
                                      CriticalSectionWrapper* callback_crit_sect) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetEngineInformation()");
  engine_statistics_ = &engine_statistics;
  output_mixer_ = &output_mixer;
  transmit_mixer_ = transmit_mixer;
  module_process_thread_ = &module_process_thread;
  audio_device_module_ = audio_device_module;
  voice_engine_observer_ = voice_engine_observer;
  callback_crit_sect_ptr_ = callback_crit_sect;
  return 0;
}

// Makes a created channel usable: checks the modules, registers them with the process thread, sets
// up coding and RTP, registers the codecs, and configures far-end processing. A step that returns
// -1 ends Init where it stands; what was registered up to then is taken back by the destructor.
int32_t Channel::Init() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::Init()");
  // Traced directly, since the statistics that SetLastError would write to may be the very thing
  // that is missing.
  if (engine_statistics_ == nullptr || module_process_thread_ == nullptr) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "Channel::Init() must call SetEngineInformation() first");
    return -1;
  }
  // A module whose creation failed is found here, before any use: each is
  // used without a check from here on, through a null pointer otherwise.
  const char* missing = nullptr;
  if (audio_coding_module_ == nullptr) {
    missing = "Channel::Init() failed to create the audio coding module";
  } else if (rtp_rtcp_module_ == nullptr) {
    missing = "Channel::Init() failed to create the RTP/RTCP module";
  } else if (socket_transport_ == nullptr) {
    missing = "Channel::Init() failed to create the UDP transport";
  } else if (rtp_dump_in_ == nullptr || rtp_dump_out_ == nullptr) {
    missing = "Channel::Init() failed to create the RTP dumps";
  }
  // The chain above stops at the first missing module, so one error is reported even when several
  // could not be created.
  if (missing != nullptr) {
    SetLastError(VE_CREATION_FAILED, kTraceCritical, missing);
    return -1;
  }

  // The socket module is registered only if the RTP module was accepted, as || stops at the first
  // failure.
  if (module_process_thread_->RegisterModule(rtp_rtcp_module_.get()) == -1 ||
      module_process_thread_->RegisterModule(socket_transport_module_.get()) == -1) {
    SetLastError(VE_MODULE_REGISTRATION_FAILED, kTraceError, "Channel::Init() modules not registered");
    return -1;
  }
  if (audio_coding_module_->InitializeReceiver() == -1 ||
      audio_coding_module_->SetDtmfPlayoutStatus(true) == -1 ||
      audio_coding_module_->InitializeSender() == -1) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "Channel::Init() unable to initialize the ACM - 1");
    return -1;
  }
  if (rtp_rtcp_module_->SetTelephoneEventStatus(false, true, true) == -1 ||
      rtp_rtcp_module_->SetRTCPStatus(kRtcpCompound) == -1) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "Channel::Init() RTP/RTCP module not initialized");
    return -1;
  }
  // From here on the coding module can call into this channel, which is why the modules it works
  // with were set up first.
  if (audio_coding_module_->RegisterTransportCallback(this) == -1 ||
      audio_coding_module_->RegisterVADCallback(this) == -1) {
    SetLastError(VE_MODULE_REGISTRATION_FAILED, kTraceError, "Channel::Init() callbacks not registered");
    return -1;
  }

  // Goes through the codec table once. Each row is offered to the RTP receiver, and rows with
  // certain names get further registrations. A row that fails is reported and the loop goes on, so
  // one bad codec does not make Init fail.
  const int codecs = AudioCodingFunctions().number_of_codecs();
  for (int idx = 0; idx < codecs; ++idx) {
    CodecInst codec;
    // Also fills |codec|, which the name tests below read.
    RegisterReceivePayloadOfRow(idx, codec, "Channel::Init()");
    // The name alone is not enough: a PCMU row with two channels must not become the default send
    // codec.
    if (strcasecmp(codec.plname, "PCMU") == 0 && codec.channels == 1) {
      // A new channel sends mono PCMU.
      SetSendCodec(codec);
    } else if (strcasecmp(codec.plname, "telephone-event") == 0) {
      // Each registration is made even when an earlier one failed.
      const bool sent = rtp_rtcp_module_->RegisterSendPayload(codec) != -1;
      const bool received = audio_coding_module_->RegisterReceiveCodec(codec) != -1;
      if (!sent || !received) {
        Trace::Add(kTraceWarning, kTraceVoice, Id(),
                   "Channel::Init() failed to register outband 'telephone-event' (%d/%d) correctly",
                   codec.pltype, codec.plfreq);
      }
    } else if (strcasecmp(codec.plname, "CN") == 0) {
      // Comfort noise is registered on three sides: with the coding module for sending and for
      // receiving, and with the RTP module for sending. The results are kept in variables so that
      // a failure does not skip the calls after it.
      const bool encoded = audio_coding_module_->RegisterSendCodec(codec) != -1;
      const bool decoded = audio_coding_module_->RegisterReceiveCodec(codec) != -1;
      const bool sent = rtp_rtcp_module_->RegisterSendPayload(codec) != -1;
      if (!encoded || !decoded || !sent) {
        Trace::Add(kTraceWarning, kTraceVoice, Id(),
                   "Channel::Init() failed to register CN (%d/%d) correctly - 1", codec.pltype,
                   codec.plfreq);
      }
    } else if (strcasecmp(codec.plname, "RED") == 0) {
      // RED is registered for receiving only; nothing in this loop sets it up for sending.
      if (audio_coding_module_->RegisterReceiveCodec(codec) == -1) {
        Trace::Add(kTraceWarning, kTraceVoice, Id(),
                   "Channel::Init() failed to register RED (%d/%d) correctly", codec.pltype,
                   codec.plfreq);
      }
    }
  }

  {
    // The channel's own UDP transport is the default route. The scope keeps the lock to this one
    // assignment, so it is not held during the module calls that follow.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    transport_ptr_ = socket_transport_;
  }

  // Tested apart from the other modules, just before its first use. Unlike the settings after it,
  // a missing module does make Init fail.
  if (rx_audioproc_module_ == nullptr) {
    SetLastError(VE_CREATION_FAILED, kTraceCritical,
                 "Channel::Init() failed to create the far-end AudioProcessing module");
    return -1;
  }
  // The far-end defaults never fail Init.
  if (rx_audioproc_module_->set_sample_rate_hz(8000) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Channel::Init() failed to set the sample rate to 8K for far-end AP module");
  }
  if (rx_audioproc_module_->set_num_channels(1, 1) != 0) {
    SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceWarning,
                 "Init() failed to set channels for the primary audio stream");
  }
  if (rx_audioproc_module_->high_pass_filter()->Enable(false) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Channel::Init() failed to set the high-pass filter for far-end AP module");
  }
  // The level is set although the suppressor is switched off right after, so that enabling it
  // later starts from the moderate level. Gain control below follows the same pattern with its
  // mode.
  if (rx_audioproc_module_->noise_suppression()->set_level(NoiseSuppression::kModerate) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Init() failed to set noise reduction level for far-end AP module");
  }
  if (rx_audioproc_module_->noise_suppression()->Enable(false) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Init() failed to set noise reduction state for far-end AP module");
  }
  if (rx_audioproc_module_->gain_control()->set_mode(GainControl::kAdaptiveDigital) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Init() failed to set AGC mode for far-end AP module");
  }
  if (rx_audioproc_module_->gain_control()->Enable(false) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Init() failed to set AGC state for far-end AP module");
  }
  return 0;
}

// Reads |row| of the codec table into |codec| and registers it with the RTP receiver; a row that
// cannot be read is not registered. The outcome is only traced, under the name given in |caller|,
// so the caller can go on with the next row. |codec| is a result for the caller too.
void Channel::RegisterReceivePayloadOfRow(int row, CodecInst& codec, const char* caller) {
  if (AudioCodingFunctions().codec(row, codec) == -1 ||
      rtp_rtcp_module_->RegisterReceivePayload(codec) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "%s unable to register %s (%d/%d/%d/%d) to RTP/RTCP receiver", caller, codec.plname,
               codec.pltype, codec.plfreq, codec.channels, codec.rate);
  } else {
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
               "%s %s (%d/%d/%d/%d) has been added to the RTP/RTCP receiver", caller, codec.plname,
               codec.pltype, codec.plfreq, codec.channels, codec.rate);
  }
}

// A channel that is already playing returns 0 at once, so it is not added to the mixer twice.
int32_t Channel::StartPlayout() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StartPlayout()");
  if (playing_) return 0;
  if (output_mixer_->SetMixabilityStatus(*this, true) != 0) {
    SetLastError(VE_MIXER_ERROR, kTraceError, "StartPlayout() failed to add participant to mixer");
    return -1;
  }
  // Set before the file is attached, and left set if that fails: the channel is in the mixer by
  // then, and StopPlayout takes it out only while playing_ is true.
  playing_ = true;
  if (RegisterFilePlayingToMixer() != 0) return -1;
  return 0;
}

int32_t Channel::StopPlayout() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StopPlayout()");
  if (!playing_) return 0;
  // When the mixer refuses, playing_ stays true, so the call can be repeated.
  if (output_mixer_->SetMixabilityStatus(*this, false) != 0) {
    SetLastError(VE_MIXER_ERROR, kTraceError, "StopPlayout() failed to remove participant from mixer");
    return -1;
  }
  playing_ = false;
  // Without this the level readings would stay at the last value heard before the stop.
  output_audio_level_.Clear();
  return 0;
}

int32_t Channel::StartReceiving() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StartReceiving()");
  if (receiving_) return 0;
  // With an external transport the packets do not come through the channel's own sockets, so none
  // have to be ready or started.
  if (!ExternalTransport()) {
    if (!Udp()->ReceiveSocketsReady()) {
      SetLastError(VE_LOCAL_RECEIVER_NOT_SET, kTraceError,
                   "StartReceive() must set local receiver first");
      return -1;
    }
    if (Udp()->StartReceiving(8) != 0) {
      SetLastError(VE_TRANSPORT_ERROR, kTraceError, "StartReceiving() failed to start receiving");
      return -1;
    }
  }
  receiving_ = true;
  // Starts again at 0 with each successful start, so the number covers one receiving session.
  number_of_discarded_packets_ = 0;
  return 0;
}

int32_t Channel::StopReceiving() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StopReceiving()");
  if (!receiving_) return 0;
  // Sockets that are not ready are passed over, so the rest of the stop still takes place.
  if (!ExternalTransport() && Udp()->ReceiveSocketsReady()) {
    if (Udp()->StopReceiving() != 0) {
      SetLastError(VE_TRANSPORT_ERROR, kTraceError, "StopReceiving() failed to stop receiving.");
      return -1;
    }
  }
  // Reads the telephone-event setting and writes the same value back, so that stopping does not
  // change it. A failure here is only a warning, and the stop goes on.
  const bool detection = rtp_rtcp_module_->TelephoneEvent();
  if (rtp_rtcp_module_->SetTelephoneEventStatus(detection, true, true) != 0) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "StopReceiving() failed to restore telephone-event status.");
  }
  RegisterReceiveCodecsToRTPModule();
  // Cleared last: if the sockets could not be stopped, the method has returned before this, and
  // the channel still counts as receiving and can be stopped again.
  receiving_ = false;
  return 0;
}

int32_t Channel::StartSend() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StartSend()");
  {
    // Testing and setting the flag under one lock lets only one of two simultaneous calls go on to
    // the RTP module. The lock is released before the module is called, as the module may call
    // back into this channel.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (sending_) return 0;
    sending_ = true;
  }
  if (rtp_rtcp_module_->SetSendingStatus(true) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError, "StartSend() RTP/RTCP failed to start sending");
    // Takes the flag back, or a later StartSend would return 0 as if the channel were already
    // sending.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    sending_ = false;
    return -1;
  }
  return 0;
}

int32_t Channel::StopSend() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StopSend()");
  {
    // The flag goes down before the module is stopped. A second call, such as the one from the
    // destructor after an explicit stop, finds it false and returns without touching the module.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (!sending_) return 0;
    sending_ = false;
  }
  // The counters are reset even when the module could not stop.
  const bool stopped = rtp_rtcp_module_->SetSendingStatus(false) != -1;
  const bool reset = rtp_rtcp_module_->ResetSendDataCountersRTP() != -1;
  if (!stopped || !reset) {
    // Only a warning, and the result is still 0, because sending_ is already false and the channel
    // counts as stopped.
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceWarning, "StopSend() RTP/RTCP failed to stop sending");
  }
  return 0;
}

// Reads the flag under the lock that StartSend and StopSend write it under.
bool Channel::Sending() const {
  CriticalSectionScoped cs(callback_crit_sect_.get());
  return sending_;
}

// Gives the state at the moment of the call; the lock is free again before the caller acts on the
// answer.
bool Channel::ExternalTransport() const {
  CriticalSectionScoped cs(callback_crit_sect_.get());
  return external_transport_;
}

// Changes only the directions that |mode| covers and leaves the other as it was. Enabling
// kHoldSendOnly and then kHoldPlayOnly therefore puts both on hold, and GetOnHoldStatus reports
// kHoldSendAndPlay.
int32_t Channel::SetOnHoldStatus(bool enable, OnHoldModes mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetOnHoldStatus()");
  if (mode == kHoldSendAndPlay) {
    output_is_on_hold_ = enable;
    input_is_on_hold_ = enable;
  } else if (mode == kHoldPlayOnly) {
    output_is_on_hold_ = enable;
  } else if (mode == kHoldSendOnly) {
    input_is_on_hold_ = enable;
  }
  return 0;
}

int32_t Channel::GetOnHoldStatus(bool& enabled, OnHoldModes& mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetOnHoldStatus()");
  // Each flag is read once, so |enabled| and |mode| are worked out from the same values.
  const bool output = output_is_on_hold_;
  const bool input = input_is_on_hold_;
  enabled = output || input;
  // Both directions must be tested first, as either single test would also match then. With
  // neither on hold, |mode| keeps the caller's value and means something only when |enabled| is
  // true.
  if (output && input) {
    mode = kHoldSendAndPlay;
  } else if (output) {
    mode = kHoldPlayOnly;
  } else if (input) {
    mode = kHoldSendOnly;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "Channel::GetOnHoldStatus() => enabled=%d, mode=%d",
             enabled, mode);
  return 0;
}

namespace {

// Stores |object| in |slot| (and sets |flag|) unless one is stored.
template <typename Observer>
bool ChannelRegisterObserver(Observer*& slot, Observer& object, bool* flag) {
  // Refuses rather than replaces, so the earlier observer has to be taken out first. No lock is
  // taken here: the callers hold callback_crit_sect_.
  if (slot != nullptr) return false;
  slot = &object;
  if (flag != nullptr) *flag = true;
  return true;
}

// Empties |slot| and clears |flag|, or returns false when nothing was stored. The callers turn
// that false into a warning and still return 0, whereas a refused registration gives -1.
template <typename Observer>
bool ChannelDeRegisterObserver(Observer*& slot, bool* flag) {
  if (slot == nullptr) return false;
  slot = nullptr;
  if (flag != nullptr) *flag = false;
  return true;
}

}  // namespace

int32_t Channel::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterVoiceEngineObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // SetEngineInformation fills this same slot, so registering fails if the engine already supplied
  // an observer. No flag goes with the slot, hence the null.
  if (!ChannelRegisterObserver<VoiceEngineObserver>(voice_engine_observer_, observer, nullptr)) {
    SetLastError(VE_WRONG_STATE, kTraceError, "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  return 0;
}

int32_t Channel::DeRegisterVoiceEngineObserver() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterVoiceEngineObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (!ChannelDeRegisterObserver<VoiceEngineObserver>(voice_engine_observer_, nullptr)) {
    SetLastError(VE_WRONG_STATE, kTraceWarning,
                 "DeRegisterVoiceEngineObserver() observer already disabled");
  }
  return 0;
}

int32_t Channel::RegisterRTPObserver(RTPObserver& observer) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterRTPObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // The observer is kept by address and must stay alive until it is de-registered. rtp_observer_
  // changes together with the pointer under the lock.
  if (!ChannelRegisterObserver<RTPObserver>(rtp_observer_ptr_, observer, &rtp_observer_)) {
    SetLastError(VE_WRONG_STATE, kTraceError, "RegisterRTPObserver() observer already enabled");
    return -1;
  }
  return 0;
}

int32_t Channel::DeRegisterRTPObserver() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterRTPObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (!ChannelDeRegisterObserver<RTPObserver>(rtp_observer_ptr_, &rtp_observer_)) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "DeRegisterRTPObserver() observer already disabled");
  }
  return 0;
}

int32_t Channel::RegisterRTCPObserver(RTCPObserver& observer) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterRTCPObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Has a slot and flag of its own, so RTP and RTCP observers can come and go independently.
  if (!ChannelRegisterObserver<RTCPObserver>(rtcp_observer_ptr_, observer, &rtcp_observer_)) {
    SetLastError(VE_WRONG_STATE, kTraceError, "RegisterRTCPObserver() observer already enabled");
    return -1;
  }
  return 0;
}

int32_t Channel::DeRegisterRTCPObserver() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterRTCPObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (!ChannelDeRegisterObserver<RTCPObserver>(rtcp_observer_ptr_, &rtcp_observer_)) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "DeRegisterRTCPObserver() observer already disabled");
  }
  return 0;
}

int32_t Channel::RegisterDeadOrAliveObserver(ConnectionObserver& observer) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterDeadOrAliveObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (!ChannelRegisterObserver<ConnectionObserver>(connection_observer_ptr_, observer,
                                                   &connection_observer_)) {
    SetLastError(VE_WRONG_STATE, kTraceError, "RegisterDeadOrAliveObserver() observer already enabled");
    return -1;
  }
  return 0;
}

int32_t Channel::DeRegisterDeadOrAliveObserver() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterDeadOrAliveObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // An empty slot is no failure here, so a caller may de-register without knowing whether an
  // observer is present.
  if (!ChannelDeRegisterObserver<ConnectionObserver>(connection_observer_ptr_,
                                                     &connection_observer_)) {
    SetLastError(VE_WRONG_STATE, kTraceWarning,
                 "DeRegisterDeadOrAliveObserver() observer already disabled");
  }
  return 0;
}

int32_t Channel::RegisterRxVadObserver(RxVadObserver& observer) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterRxVadObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Follows the rule of ChannelRegisterObserver: the stored observer stays and the new one is
  // refused. rx_vad_detection_ is on just while an observer is registered here.
  if (rx_vad_observer_ptr_ != nullptr) {
    SetLastError(VE_WRONG_STATE, kTraceError, "RegisterRxVadObserver() observer already enabled");
    return -1;
  }
  rx_vad_observer_ptr_ = &observer;
  rx_vad_detection_ = true;
  return 0;
}

int32_t Channel::DeRegisterRxVadObserver() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterRxVadObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Returns 0 here as well, since the state the caller wants already holds; only the warning tells
  // the two cases apart.
  if (rx_vad_observer_ptr_ == nullptr) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "DeRegisterRxVadObserver() observer already disabled");
    return 0;
  }
  rx_vad_observer_ptr_ = nullptr;
  rx_vad_detection_ = false;
  return 0;
}

// One object serves both directions, so encrypting and decrypting are switched on together. The
// channel keeps only its address, and the caller must keep the object alive until
// DeRegisterExternalEncryption. A second object is refused with -1 while one is registered.
int32_t Channel::RegisterExternalEncryption(ExternalEncryption& encryption) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterExternalEncryption()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (encryption_ptr_ != nullptr) {
    SetLastError(VE_WRONG_STATE, kTraceError, "RegisterExternalEncryption() encryption already enabled");
    return -1;
  }
  encryption_ptr_ = &encryption;
  encrypting_ = true;
  decrypting_ = true;
  return 0;
}

int32_t Channel::DeRegisterExternalEncryption() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterExternalEncryption()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (encryption_ptr_ == nullptr) {
    SetLastError(VE_WRONG_STATE, kTraceWarning,
                 "DeRegisterExternalEncryption() encryption already disabled");
    return 0;
  }
  // The pointer and both flags change within one hold of the lock, so code that takes it never
  // finds a flag on without an object behind it.
  encryption_ptr_ = nullptr;
  encrypting_ = false;
  decrypting_ = false;
  return 0;
}

// Lends the module without giving up ownership: the pointer is valid only as long as the channel
// and must not be deleted. It is null if the module could not be created, and the result is 0 even
// then.
int32_t Channel::GetRtpRtcp(RtpRtcp*& rtp_rtcp_module) const {
  rtp_rtcp_module = rtp_rtcp_module_.get();
  return 0;
}

int32_t Channel::UpdateLocalTimeStamp() {
  // Counts samples per channel, not samples in total: a 10 ms frame at 16 kHz adds 160, in mono
  // and in stereo alike.
  time_stamp_ += static_cast<uint32_t>(audio_frame_.samples_per_channel_);
  return 0;
}

}  // namespace voe
}  // namespace morva
