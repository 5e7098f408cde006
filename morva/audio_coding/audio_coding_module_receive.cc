// The receive path of the audio coding module: decoder registrations in the
// jitter buffer front, payload-type changes of the received stream, stereo
// payloads split for master and slave, and 10 ms of playout at any rate.
#include <cstring>
#include <new>

#include "morva/audio_coding/audio_coding_module_impl.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"
#include "platform/crtrandom.h"

namespace morva {

namespace {

// These select the slot array, codecs_ or slave_codecs_, and the master flag in
// RegisterReceiveCodecMSSafe.
constexpr int kAcmMasterJitBuf = 0;
constexpr int kAcmSlaveJitBuf = 1;

}  // namespace

// Takes the module lock and leaves the work to the Safe form, which RegisterReceiveCodec calls
// with the lock already held.
int32_t AudioCodingModuleImpl::InitializeReceiver() {
  CriticalSectionScoped lock(acm_crit_sect_);
  return InitializeReceiverSafe();
}

// Brings the jitter buffer front to its starting state. A repeated call first unregisters each
// row, so no row claims a payload type that the freshly initialised buffer does not know.
int32_t AudioCodingModuleImpl::InitializeReceiverSafe() {
  if (receiver_initialized_) {
    for (int row = 0; row < kNumCodecs; ++row) {
      if (UnregisterReceiveCodecSafe(static_cast<int16_t>(row)) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_,
                   "InitializeReceiver() failed, Could not unregister codec");
        return -1;
      }
    }
  }
  if (jitbuf_.Init() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "InitializeReceiver() failed, Could not initialize JitBuf");
    return -1;
  }
  jitbuf_.SetUniqueId(id_);
  // The packet buffer is sized for the whole decoder table, so codecs can be registered later
  // without allocating it again.
  if (jitbuf_.AllocatePacketBuffer(ACMCodecDB::JitBufDecoders(), kNumCodecs) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "JitBuf cannot allocatePacket Buffer");
    return -1;
  }
  for (int row = 0; row < kNumCodecs; ++row) {
    // Comfort noise and RED are registered at once, under the table's payload types, so a stream
    // may use them before the application has registered any codec.
    if (!IsRowNamed(row, "RED") && !IsRowNamed(row, "CN")) continue;
    CodecInst codec;
    ACMCodecDB::Codec(row, &codec);
    if (RegisterReceiveCodecMSSafe(codec, static_cast<int16_t>(row), static_cast<int16_t>(row),
                                   kAcmMasterJitBuf) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register master codec.");
      return -1;
    }
    registered_pltypes_[row] = static_cast<int16_t>(codec.pltype);
  }
  receiver_initialized_ = true;
  return 0;
}

// Finds or creates the object in the slot of |mirror_id|, shares it with row |codec_id| if the two
// differ, initialises its decoder once and registers the row in the jitter buffer front. The
// caller must hold the module lock and pass valid rows, and it records the payload type in
// registered_pltypes_ itself after success.
int32_t AudioCodingModuleImpl::RegisterReceiveCodecMSSafe(const CodecInst& receive_codec, int16_t codec_id,
                                                          int16_t mirror_id, int jitter_buffer) {
  if (jitter_buffer != kAcmMasterJitBuf && jitter_buffer != kAcmSlaveJitBuf) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "RegisterReceiveCodecMSSafe failed, jitter_buffer is neither master or slave ");
    return -1;
  }
  const bool master = jitter_buffer == kAcmMasterJitBuf;
  ACMGenericCodec** slots = master ? codecs_ : slave_codecs_;
  // One object decodes both channels of a true stereo codec.
  if (!master && codecs_[codec_id] != nullptr && codecs_[codec_id]->IsTrueStereoCodec()) {
    // The same pointer now stands in both arrays, so it must be freed just once.
    slave_codecs_[mirror_id] = codecs_[codec_id];
  }
  // Unregistering leaves the object in its slot, so a later registration finds it here and reuses
  // it.
  if (slots[mirror_id] == nullptr) {
    slots[mirror_id] = CreateCodec(receive_codec);
    if (slots[mirror_id] == nullptr) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot create codec to register as receive codec");
      return -1;
    }
    mirror_codec_idx_[mirror_id] = mirror_id;
  }
  // Rows that share an object both point to it, and mirror_codec_idx_ names the owner: the 32 kHz
  // iSAC row uses the object of the 16 kHz row. Unregistering relies on this index to decide
  // whether the decoder may be destroyed.
  if (codec_id != mirror_id) {
    slots[codec_id] = slots[mirror_id];
    mirror_codec_idx_[codec_id] = mirror_id;
  }
  ACMGenericCodec* codec = slots[codec_id];
  codec->SetIsMaster(master);

  MorvaACMCodecParams params;
  params.codecInstant = receive_codec;
  params.enableDTX = false;
  params.enableVAD = false;
  params.vadMode = 0;
  int16_t status = 0;
  // A shared object, or one registered again without being destroyed, may already have a decoder.
  // Initialising it again would disturb the other row that uses it.
  if (!codec->DecoderInitialized()) {
    status = codec->InitDecoder(&params, true);
    if (status < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_,
                 "could not initialize the receive codec, codec not registered");
      return -1;
    }
  } else if (codec_id != mirror_id) {
    // The second row of a shared object keeps settings of its own.
    codec->SaveDecoderParam(&params);
  }
  if (codec->RegisterInJitBuf(&jitbuf_, params.codecInstant) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Receive codec could not be registered in JitBuf");
    return -1;
  }
  // ReceiveCodec, DecoderParamByPlType and InitStereoSlave later ask the object for its settings
  // by payload type.
  codec->SaveDecoderParam(&params);
  return status;
}

// Replaces any earlier registration of the same row, registers the master decoder and, for stereo,
// the slave as well. The payload type is recorded last, so a row whose registration fails after
// the old one was removed stays at -1 and IncomingPacket cannot match it.
int32_t AudioCodingModuleImpl::RegisterReceiveCodec(const CodecInst& receive_codec) {
  if (receive_codec.channels > 2) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "More than 2 audio channel is not supported.");
    return -1;
  }
  CriticalSectionScoped lock(acm_crit_sect_);
  int mirror_id = -1;
  const int codec_id = ACMCodecDB::ReceiverCodecNumber(receive_codec, &mirror_id);
  if (codec_id < 0 || codec_id >= kNumCodecs) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Wrong codec params to be registered as receive codec");
    return -1;
  }
  if (receive_codec.pltype < 0 || receive_codec.pltype > 127) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid payload-type %d for %s.", receive_codec.pltype,
               receive_codec.plname);
    return -1;
  }
  // The receiver is set up on demand, so a caller need not call InitializeReceiver first.
  if (!receiver_initialized_ && InitializeReceiverSafe() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot initialize reciver, so failed registering a codec.");
    return -1;
  }
  const bool is_cn = IsRowNamed(codec_id, "CN");
  const bool is_red = IsRowNamed(codec_id, "RED");
  // Unregistering one comfort noise row clears all of them, so an unchanged payload type returns
  // before that happens.
  if (is_cn && registered_pltypes_[codec_id] == receive_codec.pltype) return 0;

  if (registered_pltypes_[codec_id] != -1 && UnregisterReceiveCodecSafe(static_cast<int16_t>(codec_id)) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register master codec.");
    return -1;
  }
  if (RegisterReceiveCodecMSSafe(receive_codec, static_cast<int16_t>(codec_id), static_cast<int16_t>(mirror_id),
                                 kAcmMasterJitBuf) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register master codec.");
    return -1;
  }

  // A slave is needed for a stereo codec, and also for comfort noise or RED registered while
  // stereo reception is active, since these must then serve both channels.
  if (receive_codec.channels == 2 || (stereo_receive_registered_ && (is_cn || is_red))) {
    if (!stereo_receive_registered_) {
      // The slave buffer is added with the first stereo codec; later ones find it in place.
      if (jitbuf_.AddSlave(ACMCodecDB::JitBufDecoders(), kNumCodecs) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot add slave jitter buffer to JitBuf.");
        return -1;
      }
      // Comfort noise and RED already received play in both channels.
      for (int row = 0; row < kNumCodecs; ++row) {
        if (registered_pltypes_[row] == -1 || (!IsRowNamed(row, "RED") && !IsRowNamed(row, "CN"))) continue;
        stereo_receive_[row] = true;
        CodecInst codec;
        ACMCodecDB::Codec(row, &codec);
        // The row may have been registered under a type other than the table's, and the slave has
        // to answer to the same one as the master.
        codec.pltype = registered_pltypes_[row];
        if (RegisterReceiveCodecMSSafe(codec, static_cast<int16_t>(row), static_cast<int16_t>(row),
                                       kAcmSlaveJitBuf) < 0) {
          Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register slave codec.");
          return -1;
        }
      }
    }
    if (RegisterReceiveCodecMSSafe(receive_codec, static_cast<int16_t>(codec_id), static_cast<int16_t>(mirror_id),
                                   kAcmSlaveJitBuf) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register slave codec.");
      return -1;
    }
    // If mono packets of this type were the last to arrive, IncomingPacket would see no change of
    // type and skip UpdateUponReceivingCodec, leaving expected_channels_ at 1.
    if (!stereo_receive_[codec_id] && last_recv_audio_codec_pltype_ == receive_codec.pltype) {
      // The next packet finds out the channel count afresh.
      last_recv_audio_codec_pltype_ = 255;
    }
    // Set after the comparison above, which needs the row's previous state.
    stereo_receive_[codec_id] = true;
    stereo_receive_registered_ = true;
  } else {
    stereo_receive_[codec_id] = false;
  }
  registered_pltypes_[codec_id] = static_cast<int16_t>(receive_codec.pltype);
  if (is_red) receive_red_pltype_ = static_cast<uint8_t>(receive_codec.pltype);
  return 0;
}

// An unknown payload type is not an error: there is nothing to remove, so the result is 0 and a
// second call for the same type succeeds too.
int32_t AudioCodingModuleImpl::UnregisterReceiveCodec(int16_t payload_type) {
  CriticalSectionScoped lock(acm_crit_sect_);
  int row = 0;
  for (; row < kMaxCodecs; ++row) {
    if (registered_pltypes_[row] == payload_type) break;
  }
  if (row >= kNumCodecs) return 0;
  return UnregisterReceiveCodecSafe(static_cast<int16_t>(row));
}

// Takes the row out of the jitter buffer front and destroys its decoder where no other row owns
// it. The codec object itself remains in its slot for later use. The caller holds the module lock.
int32_t AudioCodingModuleImpl::UnregisterReceiveCodecSafe(int16_t codec_id) {
  const int16_t* decoders = ACMCodecDB::JitBufDecoders();
  if (codecs_[codec_id] != nullptr && registered_pltypes_[codec_id] != -1) {
    const bool was_stereo = stereo_receive_[codec_id];
    // Done before any state of the module changes, so a failure leaves the row registered as it
    // was.
    if (jitbuf_.RemoveCodec(decoders[codec_id], was_stereo) < 0) {
      CodecInst codec;
      ACMCodecDB::Codec(codec_id, &codec);
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Unregistering %s-%d from JitBuf failed.", codec.plname,
                 codec.plfreq);
      return -1;
    }
    if (IsRowNamed(codec_id, "CN")) {
      // The three rates share one decoder type: they all go.
      for (int row = 0; row < kNumCodecs; ++row) {
        if (!IsRowNamed(row, "CN")) continue;
        stereo_receive_[row] = false;
        registered_pltypes_[row] = -1;
      }
    } else {
      // Only the row that owns the object destroys the decoder. Removing 32 kHz iSAC, whose owner
      // is the 16 kHz row, therefore leaves the 16 kHz decoder working.
      if (codec_id == mirror_codec_idx_[codec_id]) {
        codecs_[codec_id]->DestructDecoder();
        if (was_stereo && slave_codecs_[codec_id] != nullptr) slave_codecs_[codec_id]->DestructDecoder();
      }
      stereo_receive_[codec_id] = false;
    }
    if (was_stereo) {
      // The slave stays while any row is still marked stereo. Comfort noise and RED were marked
      // together with the first stereo codec, so removing that codec alone does not remove the
      // slave.
      bool any_stereo = false;
      for (int row = 0; row < kNumCodecs; ++row) any_stereo |= stereo_receive_[row];
      if (!any_stereo) {
        jitbuf_.RemoveSlaves();
        stereo_receive_registered_ = false;
      }
    }
  }
  // Back at 255, a value no 7-bit payload type can have, IncomingPacket stops taking packets apart
  // as RED. An unregistered row holds -1, which does not equal 255 here.
  if (registered_pltypes_[codec_id] == receive_red_pltype_) receive_red_pltype_ = 255;
  registered_pltypes_[codec_id] = -1;
  return 0;
}

// Builds the slave afresh when the stream turns from mono to stereo, registering again each row
// that is marked stereo. UpdateUponReceivingCodec has flushed the buffers before this.
int32_t AudioCodingModuleImpl::InitStereoSlave() {
  jitbuf_.RemoveSlaves();
  if (jitbuf_.AddSlave(ACMCodecDB::JitBufDecoders(), kNumCodecs) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot add slave jitter buffer to JitBuf.");
    return -1;
  }
  for (int row = 0; row < kNumCodecs; ++row) {
    if (codecs_[row] == nullptr || registered_pltypes_[row] == -1 || !stereo_receive_[row]) continue;
    MorvaACMCodecParams params;
    // Takes the settings saved at the master's registration, so both channels decode with the same
    // ones. A row whose object has none for this type is passed over.
    if (!codecs_[row]->DecoderParams(&params, static_cast<uint8_t>(registered_pltypes_[row]))) continue;
    // Passing the recorded owner keeps rows that share a master object sharing a slave object too.
    if (RegisterReceiveCodecMSSafe(params.codecInstant, static_cast<int16_t>(row), mirror_codec_idx_[row],
                                   kAcmSlaveJitBuf) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register slave codec.");
      return -1;
    }
  }
  return 0;
}

// Makes row |index| the current receive codec. Packets already buffered are dropped only if the
// channel count changes, so switching between two mono codecs keeps the queued audio playing.
// IncomingPacket calls this with the module lock held.
int32_t AudioCodingModuleImpl::UpdateUponReceivingCodec(int index) {
  if (codecs_[index] == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "IncomingPacket() error: payload type found but corresponding codec is NULL");
    return -1;
  }
  // The row is passed on because an object shared by two rows cannot otherwise tell which of them
  // the stream now uses.
  codecs_[index]->UpdateDecoderSampFreq(static_cast<int16_t>(index));
  jitbuf_.SetReceivedStereo(stereo_receive_[index]);
  current_receive_codec_idx_ = index;
  const bool stereo = stereo_receive_[index];
  // Queued packets were stored for the other channel count and cannot be played along with the new
  // ones.
  if ((stereo && expected_channels_ == 1) || (!stereo && expected_channels_ == 2)) {
    jitbuf_.FlushBuffers();
    codecs_[index]->ResetDecoder(registered_pltypes_[index]);
  }
  if (stereo && expected_channels_ == 1 && InitStereoSlave() < 0) return -1;
  // Reached only once the slave is ready. After a failure the old count stays, and the next packet
  // tries the change again.
  expected_channels_ = stereo ? 2 : 1;
  return 0;
}

// Decides under the module lock whether the codec or the channel count has changed, then hands the
// payload to the jitter buffer front without that lock. Mono goes in as it is; stereo is first
// rearranged into master and slave parts in a local copy.
int32_t AudioCodingModuleImpl::IncomingPacket(const uint8_t* incoming_payload, int32_t payload_length,
                                              const RtpHeaderInfo& rtp_info) {
  if (payload_length < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPacket() Error, payload-length cannot be negative");
    return -1;
  }
  // A length with no payload is refused: every step below would read it
  // through a null pointer.
  if (incoming_payload == nullptr && payload_length > 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPacket() Error, no payload");
    return -1;
  }
  int expected_channels = 1;
  ACMGenericCodec* splitter = nullptr;
  {
    CriticalSectionScoped lock(acm_crit_sect_);
    uint8_t payload_type = rtp_info.payloadType;
    // A RED packet counts as the codec of its first block; an empty one is
    // not looked into (the jitter buffer refuses it), as its first byte would
    // be read past its end.
    if (payload_type == receive_red_pltype_ && payload_length > 0) payload_type = incoming_payload[0] & 0x7F;
    // Comfort noise arrives in the middle of a stream and does not count as a change of codec, so
    // the speech codec before it remains the current one.
    if (!rtp_info.isCng && payload_type != last_recv_audio_codec_pltype_) {
      for (int row = 0; row < kMaxCodecs; ++row) {
        if (registered_pltypes_[row] != payload_type) continue;
        // Returning here skips the update of last_recv_audio_codec_pltype_, so the next packet of
        // this type repeats the attempt.
        if (UpdateUponReceivingCodec(row) < 0) return -1;
        break;
      }
      // Recorded even when no row matched. Such a packet leaves the buffers and the channel count
      // alone, and the next packet of a registered type passes through the update again.
      last_recv_audio_codec_pltype_ = payload_type;
    }
    // Copied while the lock is held, as the members may change once it is released.
    expected_channels = expected_channels_;
    if (expected_channels == 2 && current_receive_codec_idx_ >= 0) splitter = codecs_[current_receive_codec_idx_];
  }

  if (expected_channels != 2) return jitbuf_.RecIn(incoming_payload, payload_length, rtp_info);

  // The split works on a copy; CELT's doubles the payload.
  const int32_t limit =
      splitter != nullptr && splitter->IsTrueStereoCodec() ? kAcmMaxStereoPayloadBytes / 2 : kAcmMaxStereoPayloadBytes;
  // The local buffer has to hold the result of the split as well as its input, so a codec that
  // doubles the payload gets half the room.
  if (payload_length > limit) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "IncomingPacket() Error, stereo payload of %d bytes is longer than %d", payload_length, limit);
    return -1;
  }
  uint8_t payload[kAcmMaxStereoPayloadBytes];
  // An empty payload may come with a null pointer, which must not reach memcpy.
  if (payload_length > 0) std::memcpy(payload, incoming_payload, static_cast<size_t>(payload_length));
  int32_t length = payload_length;
  // Works in place and may change the length, so |length| and not |payload_length| goes on to the
  // jitter buffer.
  if (splitter != nullptr) splitter->SplitStereoPacket(payload, &length);
  RtpHeaderInfo header = rtp_info;
  // Tells the jitter buffer front that the payload holds both channels. The caller's header is
  // left untouched.
  header.channels = 2;
  return jitbuf_.RecIn(payload, length, header);
}

// Accepts a payload without an RTP header by keeping a header of its own and advancing it as a
// sender would. With PCMU's 160-sample packets, each accepted payload raises the sequence number
// by 1 and the timestamp by 160.
int32_t AudioCodingModuleImpl::IncomingPayload(const uint8_t* incoming_payload, int32_t payload_length,
                                               uint8_t payload_type, uint32_t timestamp) {
  if (payload_length < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPacket() Error, payload-length cannot be negative");
    return -1;
  }
  MorvaACMCodecParams params;
  if (dummy_rtp_header_ == nullptr) {
    dummy_rtp_header_.reset(new (std::nothrow) RtpHeaderInfo());
    if (dummy_rtp_header_ == nullptr) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPacket() Error, out of memory");
      return -1;
    }
    dummy_rtp_header_->marker = false;
    dummy_rtp_header_->payloadType = payload_type;
    dummy_rtp_header_->ssrc = 0;
    dummy_rtp_header_->sequenceNumber = static_cast<uint16_t>(platform::CrtRandom());
    dummy_rtp_header_->timestamp = static_cast<uint32_t>(platform::CrtRandom()) * 65536u +
                                   static_cast<uint32_t>(platform::CrtRandom());
    dummy_rtp_header_->channels = 1;
    if (DecoderParamByPlType(payload_type, params) < 0) {
      // The header already carries the new type. If it were kept, the next call would see no
      // change of type, skip the lookup and go on with no valid frame size.
      dummy_rtp_header_.reset();
      return -1;
    }
    recv_pl_frame_size_smpls_ = static_cast<uint16_t>(params.codecInstant.pacsize);
  }
  if (payload_type != dummy_rtp_header_->payloadType) {
    // Looked up before the header is changed, so an unregistered type leaves the previous stream's
    // state intact.
    if (DecoderParamByPlType(payload_type, params) < 0) return -1;
    recv_pl_frame_size_smpls_ = static_cast<uint16_t>(params.codecInstant.pacsize);
    dummy_rtp_header_->payloadType = payload_type;
  }
  // A timestamp of 0 means that the caller has none, and the running one continues.
  if (timestamp != 0) dummy_rtp_header_->timestamp = timestamp;
  {
    CriticalSectionScoped lock(acm_crit_sect_);
    // Lets ReceiveCodec and ReceiveFrequency report this codec although no RTP packet arrived.
    last_recv_audio_codec_pltype_ = payload_type;
  }
  if (jitbuf_.RecIn(incoming_payload, payload_length, *dummy_rtp_header_) < 0) return -1;
  // Advances only after the payload was accepted, so a refused one leaves no gap that would look
  // like packet loss.
  ++dummy_rtp_header_->sequenceNumber;
  dummy_rtp_header_->timestamp += recv_pl_frame_size_smpls_;
  return 0;
}

// Asks each initialised decoder whether it has settings for the type. The fields cleared on
// failure let a caller recognise the result by a payload type of -1.
int32_t AudioCodingModuleImpl::DecoderParamByPlType(uint8_t payload_type, MorvaACMCodecParams& codec_params) const {
  CriticalSectionScoped lock(acm_crit_sect_);
  for (ACMGenericCodec* codec : codecs_) {
    if (codec != nullptr && codec->DecoderInitialized() && codec->DecoderParams(&codec_params, payload_type)) {
      return 0;
    }
  }
  codec_params.codecInstant.pltype = -1;
  codec_params.codecInstant.plname[0] = '\0';
  codec_params.codecInstant.pacsize = 0;
  codec_params.codecInstant.rate = 0;
  return -1;
}

// Resets the decoder of each registered row, then flushes the jitter buffer so that no packet from
// before the reset is decoded afterwards. The first decoder that fails ends the call before the
// flush.
int32_t AudioCodingModuleImpl::ResetDecoder() {
  CriticalSectionScoped lock(acm_crit_sect_);
  for (int row = 0; row < kMaxCodecs; ++row) {
    if (codecs_[row] == nullptr || registered_pltypes_[row] == -1) continue;
    if (codecs_[row]->ResetDecoder(registered_pltypes_[row]) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "ResetDecoder failed:");
      return -1;
    }
  }
  return jitbuf_.FlushBuffers();
}

int32_t AudioCodingModuleImpl::ReceiveFrequency() const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "ReceiveFrequency()");
  CriticalSectionScoped lock(acm_crit_sect_);
  MorvaACMCodecParams params;
  // DecoderParamByPlType takes the module lock again, so this relies on a lock that the same
  // thread may enter twice. Before the first packet the type is 255, nothing matches, and the
  // jitter buffer's current rate is reported.
  if (DecoderParamByPlType(last_recv_audio_codec_pltype_, params) == 0) return params.codecInstant.plfreq;
  return jitbuf_.CurrentSampFreqHz();
}

int32_t AudioCodingModuleImpl::PlayoutFrequency() const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "PlayoutFrequency()");
  // The rate before any conversion, which is also what PlayoutData10Ms delivers when asked for -1.
  return jitbuf_.CurrentSampFreqHz();
}

int32_t AudioCodingModuleImpl::ReceiveCodec(CodecInst& current_receive_codec) const {
  CriticalSectionScoped lock(acm_crit_sect_);
  for (ACMGenericCodec* codec : codecs_) {
    if (codec == nullptr || !codec->DecoderInitialized()) continue;
    MorvaACMCodecParams params;
    if (codec->DecoderParams(&params, last_recv_audio_codec_pltype_)) {
      current_receive_codec = params.codecInstant;
      return 0;
    }
  }
  // Only the payload type is overwritten on failure; the caller's other fields keep their values.
  current_receive_codec.pltype = -1;
  return -1;
}

int32_t AudioCodingModuleImpl::SetMinimumPlayoutDelay(int32_t time_ms) {
  // The unsigned comparison covers both ends of the range: -1 becomes 4294967295 and is refused
  // like 1001.
  if (static_cast<uint32_t>(time_ms) > 1000) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Delay must be in the range of 0-1000 milliseconds.");
    return -1;
  }
  return jitbuf_.SetExtraDelay(time_ms);
}

int32_t AudioCodingModuleImpl::RegisterIncomingMessagesCallback(void* /*incoming_message*/, int /*cpt*/) {
  return -1;
}

int32_t AudioCodingModuleImpl::SetDtmfPlayoutStatus(bool enable) { return jitbuf_.SetAVTPlayout(enable); }

bool AudioCodingModuleImpl::DtmfPlayoutStatus() const { return jitbuf_.AVTPlayout(); }

int32_t AudioCodingModuleImpl::SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) {
  // Negative values turn into large unsigned ones and are refused as well. The test needs kBgnOff
  // to stay the highest mode.
  if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(kBgnOff)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "The specified background noise is out of range.\n");
    return -1;
  }
  return jitbuf_.SetBackgroundNoiseMode(mode);
}

int32_t AudioCodingModuleImpl::BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) {
  int value = 0;
  const int32_t status = jitbuf_.BackgroundNoiseMode(&value);
  mode = static_cast<ACMBackgroundNoiseMode>(value);
  return status;
}

int32_t AudioCodingModuleImpl::PlayoutTimestamp(uint32_t& timestamp) {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "PlayoutTimestamp()");
  return jitbuf_.PlayoutTimestamp(&timestamp);
}

// Gives the iSAC decoder's bandwidth estimate if the last packet had one of the table's two iSAC
// payload types, otherwise -1. The pointer is fetched under the module lock, but the codec is
// asked after its release.
int32_t AudioCodingModuleImpl::DecoderEstimatedBandwidth() const {
  CodecInst isac;
  CodecInst isac_32khz;
  ACMCodecDB::Codec(ACMCodecDB::kISAC, &isac);
  ACMCodecDB::Codec(ACMCodecDB::kISACSWB, &isac_32khz);
  uint8_t last = 0;
  ACMGenericCodec* codec = nullptr;
  {
    CriticalSectionScoped lock(acm_crit_sect_);
    last = last_recv_audio_codec_pltype_;
    // Both sampling rates use the object in this slot, so no second lookup is needed for 32 kHz.
    codec = codecs_[ACMCodecDB::kISAC];
  }
  if (last != isac.pltype && last != isac_32khz.pltype) return -1;
  return codec == nullptr ? -1 : codec->GetEstimatedBandwidth();
}

int32_t AudioCodingModuleImpl::SetPlayoutMode(AudioPlayoutMode mode) {
  if (mode != kPlayoutVoice && mode != kPlayoutFax && mode != kPlayoutStreaming) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid playout mode.");
    return -1;
  }
  return jitbuf_.SetPlayoutMode(mode);
}

AudioPlayoutMode AudioCodingModuleImpl::PlayoutMode() const {
  return static_cast<AudioPlayoutMode>(jitbuf_.PlayoutMode());
}

// Pulls one decoded frame into audio_frame_ and then copies or resamples it into the caller's
// frame. The module lock is not held during RecOut, only around the copy and the resampler.
int32_t AudioCodingModuleImpl::PlayoutData10Ms(int32_t desired_freq_hz, AudioFrame& audio_frame) {
  if (jitbuf_.RecOut(audio_frame_) != 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "PlayoutData failed, RecOut Failed");
    return -1;
  }
  audio_frame.num_channels_ = audio_frame_.num_channels_;
  audio_frame.vad_activity_ = audio_frame_.vad_activity_;
  audio_frame.speech_type_ = audio_frame_.speech_type_;
  {
    CriticalSectionScoped lock(acm_crit_sect_);
    // -1 asks for the frame's own rate. Equal rates also take this path, which avoids the
    // resampler.
    if (desired_freq_hz == -1 || desired_freq_hz == audio_frame_.sample_rate_hz_) {
      // Copies just the samples in use: 10 ms of 16000 Hz stereo are 160 * 2 samples, or 640
      // bytes.
      std::memcpy(audio_frame.data_, audio_frame_.data_,
                  sizeof(int16_t) *
                      static_cast<size_t>(audio_frame_.samples_per_channel_ * audio_frame_.num_channels_));
      audio_frame.samples_per_channel_ = audio_frame_.samples_per_channel_;
      audio_frame.sample_rate_hz_ = audio_frame_.sample_rate_hz_;
    } else {
      const int16_t length = output_resampler_.Resample10Msec(
          audio_frame_.data_, audio_frame_.sample_rate_hz_, audio_frame.data_, desired_freq_hz,
          static_cast<uint8_t>(audio_frame_.num_channels_));
      // The caller's frame already has the new channel count and speech type at this point, so its
      // contents must not be used after a failure.
      if (length < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "PlayoutData failed, resampler failed");
        return -1;
      }
      // The length counts samples per channel: 16000 Hz converted to 48000 Hz gives 480, for mono
      // and stereo alike.
      audio_frame.samples_per_channel_ = length;
      audio_frame.sample_rate_hz_ = desired_freq_hz;
    }
  }
  audio_frame.id_ = id_;
  // The caller may pass the same frame again and again, so an energy left from earlier audio must
  // not appear to belong to this one.
  audio_frame.energy_ = AudioFrame::kEnergyNotComputed;
  // The frame carries no timestamp; PlayoutTimestamp is the way to ask for it.
  audio_frame.timestamp_ = 0;
  return 0;
}

int16_t AudioCodingModuleImpl::SetReceiveVADMode(ACMVADMode mode) { return jitbuf_.SetVADMode(mode); }

ACMVADMode AudioCodingModuleImpl::ReceiveVADMode() const { return static_cast<ACMVADMode>(jitbuf_.VADMode()); }

int32_t AudioCodingModuleImpl::NetworkStatistics(ACMNetworkStatistics& statistics) const {
  return jitbuf_.NetworkStatistics(&statistics);
}

}  // namespace morva
