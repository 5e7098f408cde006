/*
 * Drives the send side of the module: a send codec is registered, 10 ms frames are converted to
 * its rate and channel count and queued in it, and Process encodes them and hands the payload to
 * the callbacks. RegisterSendCodec must succeed before audio can be added or encoded, since those
 * calls go through HaveValidEncoder. Codec objects live in codecs_, where several table rows can
 * share one object, and mirror_codec_idx_ names the slot that owns it. acm_crit_sect_ guards codec
 * and send state, while callback_crit_sect_ guards the two callback pointers. With FEC on,
 * red_buffer_, fragmentation_ and is_first_red_ carry one frame's redundant copy over to the next
 * call of Process.
 */
#include "morva/audio_coding/audio_coding_module_impl.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// 10 ms of 48 kHz stereo.
constexpr int kAcmWorkSamples = 960;
// Room for a frame and, behind it, the previous frame's redundant copy.
constexpr int kAcmRedBufferBytes = kAcmMaxPayloadBytes;
constexpr int kAcmPayloadBufferBytes = 2 * kAcmMaxPayloadBytes;
constexpr uint32_t kAcmInitialTimestamp = 0xD87F3F9F;

// Ignores case, so "red" and "RED" name the same codec.
bool AcmIsNamed(const char* name, const char* expected) { return strcasecmp(name, expected) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The codec table as the module's users see it.

AudioCodingModule* AudioCodingModule::Create(int32_t id) { return new (std::nothrow) AudioCodingModuleImpl(id); }

uint8_t AudioCodingModule::NumberOfCodecs() { return static_cast<uint8_t>(ACMCodecDB::kNumCodecs); }

int32_t AudioCodingModule::Codec(int listId, CodecInst& codec) {
  // A list id outside the table is refused as it is, not cut to 8 bits:
  // 256 would otherwise name row 0, and a caller asking for a codec past the
  // end of the list (the voice engine's GetCodec passes its index through)
  // would be told it exists.
  if (listId < 0 || listId >= ACMCodecDB::kNumCodecs) return -1;
  return ACMCodecDB::Codec(listId, &codec);
}

// Turns the name, rate and channel count into a table row and copies that row out. On no match the
// caller's struct is overwritten with pltype -1 and an empty name, so values from an earlier
// lookup cannot be mistaken for a result.
int32_t AudioCodingModule::CodecByName(const char* payloadName, CodecInst& codec, int samplingFreqHz,
                                       int channels) {
  const int codec_id = ACMCodecDB::CodecId(payloadName, samplingFreqHz, channels);
  if (codec_id < 0) {
    codec.pltype = -1;
    codec.plname[0] = '\0';
    codec.plfreq = 0;
    codec.pacsize = 0;
    codec.rate = 0;
    return -1;
  }
  return ACMCodecDB::Codec(codec_id, &codec);
}

// Valid means that CodecNumber finds a table row for these settings. The reason for a refusal goes
// to the trace only, under id -1, because a static method has no module id.
bool AudioCodingModule::IsCodecValid(const CodecInst& codec) {
  char error[500];
  int mirror_id = -1;
  if (ACMCodecDB::CodecNumber(codec, &mirror_id, error, sizeof(error)) >= 0) return true;
  Trace::Add(kTraceError, kTraceAudioCoding, -1, "%s", error);
  return false;
}

// ---------------------------------------------------------------------------
// The object.

AudioCodingModuleImpl::AudioCodingModuleImpl(int32_t id)
    : id_(id),
      acm_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      red_buffer_(new uint8_t[kAcmRedBufferBytes]()),
      fragmentation_(new RTPFragmentationHeader()),
      callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()) {
  // Until a codec is registered, the stored settings hold 0 channels and payload type -1, neither
  // of which RegisterSendCodec accepts for a speech codec. The struct is zeroed first, so the
  // strncpy of at most size - 1 characters stays terminated.
  send_codec_inst_ = CodecInst{};
  send_codec_inst_.channels = 0;
  std::strncpy(send_codec_inst_.plname, "noCodecRegistered", sizeof(send_codec_inst_.plname) - 1);
  send_codec_inst_.pltype = -1;

  // The table supplies the starting payload types for comfort noise and RED. RegisterSendCodec
  // replaces them when it is given a "CN" or "RED" entry.
  CodecInst row;
  ACMCodecDB::Codec(ACMCodecDB::kCNNB, &row);
  cng_nb_pltype_ = static_cast<uint8_t>(row.pltype);
  ACMCodecDB::Codec(ACMCodecDB::kCNWB, &row);
  cng_wb_pltype_ = static_cast<uint8_t>(row.pltype);
  ACMCodecDB::Codec(ACMCodecDB::kCNSWB, &row);
  cng_swb_pltype_ = static_cast<uint8_t>(row.pltype);
  ACMCodecDB::Codec(ACMCodecDB::kRED, &row);
  red_pltype_ = static_cast<uint8_t>(row.pltype);

  // -1 marks a slot with no owner; the destructor tests for it before using the entry as an index.
  std::fill(std::begin(mirror_codec_idx_), std::end(mirror_codec_idx_), int16_t{-1});
  std::fill(std::begin(registered_pltypes_), std::end(registered_pltypes_), int16_t{-1});
  // Process indexes entries 0 and 1 of the fragmentation vectors directly, so they must have their
  // size before the first call.
  ResetFragmentation();

  // A constructor has no return value, so a failure here is only traced and the object still
  // exists.
  if (InitializeReceiverSafe() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot initialize reciever");
  }
  Trace::Add(kTraceMemory, kTraceAudioCoding, id_, "Created");
}

AudioCodingModuleImpl::~AudioCodingModuleImpl() {
  {
    // The inner block ends the lock's life before acm_crit_sect_ is deleted below; otherwise the
    // scoped lock would release a section that no longer exists.
    CriticalSectionScoped lock(acm_crit_sect_);
    current_send_codec_idx_ = -1;
    // One mirror table serves both rows of slots: every shared object is
    // deleted once, from the slot of its owner.
    for (int i = 0; i < kMaxCodecs; ++i) {
      if (codecs_[i] != nullptr) {
        // A receive slot that holds the same object as the send slot is cleared first, so the
        // second half of the loop cannot delete that object again.
        if (slave_codecs_[i] == codecs_[i]) slave_codecs_[i] = nullptr;
        const int owner = mirror_codec_idx_[i];
        // With slots 3 and 5 sharing an object owned by 3, pass 3 deletes it and nulls codecs_[3].
        // Pass 5 then finds its owner slot null and only clears its own pointer. An owner with a
        // higher index works too, since its slot is already null when the loop gets there.
        if (owner >= 0 && owner < kMaxCodecs && codecs_[owner] != nullptr) {
          if (slave_codecs_[owner] == codecs_[owner]) slave_codecs_[owner] = nullptr;
          delete codecs_[owner];
          codecs_[owner] = nullptr;
        }
        codecs_[i] = nullptr;
      }
      if (slave_codecs_[i] != nullptr) {
        const int owner = mirror_codec_idx_[i];
        if (owner >= 0 && owner < kMaxCodecs && slave_codecs_[owner] != nullptr) {
          delete slave_codecs_[owner];
          slave_codecs_[owner] = nullptr;
        }
        slave_codecs_[i] = nullptr;
      }
    }
    delete[] red_buffer_;
    red_buffer_ = nullptr;
    delete fragmentation_;
    fragmentation_ = nullptr;
  }
  delete callback_crit_sect_;
  delete acm_crit_sect_;
  Trace::Add(kTraceMemory, kTraceAudioCoding, id_, "Destroyed");
}

// An object shared by several slots is given the id once per slot, which does no harm as the value
// is the same. The jitter buffer is updated after the lock is released.
int32_t AudioCodingModuleImpl::ChangeUniqueId(const int32_t id) {
  {
    CriticalSectionScoped lock(acm_crit_sect_);
    id_ = id;
    for (ACMGenericCodec* codec : codecs_) {
      if (codec != nullptr) codec->SetUniqueID(static_cast<uint32_t>(id));
    }
  }
  jitbuf_.SetUniqueId(id);
  return 0;
}

// Checks the registered flag, the index range and the slot, in that order, so that the slot is not
// read with a bad index. It takes no lock itself: callers hold acm_crit_sect_ and must keep it
// while they use codecs_[current_send_codec_idx_].
bool AudioCodingModuleImpl::HaveValidEncoder(const char* caller_name) const {
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || current_send_codec_idx_ >= kNumCodecs) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s failed: No send codec is registered.", caller_name);
    return false;
  }
  if (codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s failed: Send codec is NULL pointer.", caller_name);
    return false;
  }
  return true;
}

// Makes an object without storing it: the caller must put it in its owner slot, from where the
// destructor deletes it. The codec is given the jitter buffer's decode lock, so both work under
// the same lock when decoding.
ACMGenericCodec* AudioCodingModuleImpl::CreateCodec(const CodecInst& codec) {
  ACMGenericCodec* created = ACMCodecDB::CreateCodecInstance(codec);
  if (created == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMCodecDB::CreateCodecInstance() failed in CreateCodec()");
    return nullptr;
  }
  created->SetUniqueID(static_cast<uint32_t>(id_));
  created->SetJitBufDecodeLock(jitbuf_.DecodeLock());
  return created;
}

// Entry 0 describes the current frame and entry 1 the redundant copy of the one before. assign
// sets the size as well as the zeros, so this works on empty vectors too. A zero length[1] means
// there is no copy to append.
void AudioCodingModuleImpl::ResetFragmentation() {
  fragmentation_->offset.assign(2, 0);
  fragmentation_->length.assign(2, 0);
  fragmentation_->timeDiff.assign(2, 0);
  fragmentation_->payloadType.assign(2, 0);
}

// A row that cannot be looked up counts as not named so.
bool AudioCodingModuleImpl::IsRowNamed(int row, const char* name) const {
  CodecInst codec;
  return ACMCodecDB::Codec(row, &codec) == 0 && AcmIsNamed(codec.plname, name);
}

// ---------------------------------------------------------------------------
// The send path.

int32_t AudioCodingModuleImpl::TimeUntilNextProcess() {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("TimeUntilNextProcess")) return -1;
  // Both divisors are kept at 1 or more, so neither division can be by zero. Example: 320 samples
  // left in 16 kHz stereo give 320 / 2 / 16 = 10 ms. The divisions round down, so a remainder
  // under 1 ms reads as 0.
  const int channels = std::max(send_codec_inst_.channels, 1);
  const int per_ms = std::max(send_codec_inst_.plfreq / 1000, 1);
  return codecs_[current_send_codec_idx_]->SamplesLeftToEncode() / channels / per_ms;
}

// Encodes at most one frame under the codec lock, picks the payload type from the encoding type,
// adds the redundant copy when FEC is on, and then calls the callbacks with the codec lock
// released. Returns the payload length in bytes, 0 when there is nothing to send, or -1 when there
// is no codec or encoding fails.
int32_t AudioCodingModuleImpl::Process() {
  uint8_t stream[kAcmPayloadBufferBytes];
  int16_t length_bytes = 0;
  uint32_t timestamp = 0;
  ACMEncodingType encoding_type = kNoEncoding;
  FrameType frame_type = kFrameEmpty;
  uint8_t payload_type = 0;
  bool send = true;
  bool with_fragmentation = false;
  int16_t red_length = 0;
  {
    CriticalSectionScoped lock(acm_crit_sect_);
    if (!HaveValidEncoder("Process")) return -1;
    ACMGenericCodec* codec = codecs_[current_send_codec_idx_];
    if (codec->Encode(stream, &length_bytes, &timestamp, &encoding_type) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Process(): Encoding Failed");
      return -1;
    }
    // Zero bytes means there is no packet this time, and neither callback is called. A DTX pause
    // is different: it arrives as kNoEncoding with a nonzero length and goes on to the switch.
    if (length_bytes == 0) return 0;
    switch (encoding_type) {
      case kNoEncoding:
        // The empty frame keeps the payload type of the frame before it, and its length is set to
        // 0 so that no bytes of the stream are sent as audio.
        payload_type = previous_pltype_;
        frame_type = kFrameEmpty;
        length_bytes = 0;
        break;
      case kActiveNormalEncoded:
      case kPassiveNormalEncoded:
        payload_type = static_cast<uint8_t>(send_codec_inst_.pltype);
        frame_type = kAudioFrameSpeech;
        break;
      case kPassiveDTXNB:
        payload_type = cng_nb_pltype_;
        frame_type = kAudioFrameCN;
        // Comfort noise breaks the chain of redundant copies. The next speech frame starts a new
        // one, so it does not carry a copy from before the pause.
        is_first_red_ = true;
        break;
      case kPassiveDTXWB:
        payload_type = cng_wb_pltype_;
        frame_type = kAudioFrameCN;
        is_first_red_ = true;
        break;
      case kPassiveDTXSWB:
        payload_type = cng_swb_pltype_;
        frame_type = kAudioFrameCN;
        is_first_red_ = true;
        break;
    }
    // Stored before RED can replace payload_type below, so an empty frame that follows repeats the
    // codec's own type and not the RED type.
    previous_pltype_ = payload_type;

    if (fec_enabled_ && (encoding_type == kActiveNormalEncoded || encoding_type == kPassiveNormalEncoded)) {
      with_fragmentation = true;
      if (!is_first_red_) {
        // The previous frame's redundant copy goes right behind this frame,
        // so both blocks lie within the length handed to the sender.
        fragmentation_->offset[1] = static_cast<uint32_t>(length_bytes);
        // Must run before red_buffer_ is refilled below, as it still holds the previous frame's
        // copy. Example: a 60-byte frame with a 40-byte copy puts the copy at offset 60 and makes
        // a payload of 100 bytes.
        std::memcpy(stream + fragmentation_->offset[1], red_buffer_, fragmentation_->length[1]);
        fragmentation_->payloadType[1] = fragmentation_->payloadType[0];
        // Unsigned subtraction gives the right distance even when the timestamp has wrapped. For
        // consecutive 20 ms frames at 8 kHz it is 160.
        fragmentation_->timeDiff[1] = static_cast<uint16_t>(timestamp - last_fec_timestamp_);
      } else {
        // Nothing to pair this frame with yet: it is held back.
        send = false;
      }
      fragmentation_->length[0] = static_cast<uint32_t>(length_bytes);
      fragmentation_->payloadType[0] = payload_type;
      last_fec_timestamp_ = timestamp;
      // The frame's own length is kept because length_bytes is about to include the old redundant
      // copy, which must not be copied again into red_buffer_.
      const int16_t own_length = length_bytes;
      length_bytes = static_cast<int16_t>(
          static_cast<uint16_t>(fragmentation_->length[0] + fragmentation_->length[1]));
      // A codec may supply its own redundant payload. When it answers -1, the whole encoded frame
      // becomes the copy that travels with the next one.
      if (codec->GetRedPayload(red_buffer_, &red_length) == -1) {
        std::memcpy(red_buffer_, stream, static_cast<size_t>(own_length));
        red_length = own_length;
      }
      payload_type = red_pltype_;
      is_first_red_ = false;
    }
  }

  if (send) {
    // The callback lock is held during both calls, so RegisterTransportCallback and
    // RegisterVADCallback on another thread wait until the old callback has returned. A frame held
    // back for RED reaches neither callback.
    CriticalSectionScoped lock(callback_crit_sect_);
    if (packetization_callback_ != nullptr) {
      packetization_callback_->SendData(frame_type, payload_type, timestamp, stream,
                                        static_cast<uint16_t>(length_bytes),
                                        with_fragmentation ? fragmentation_ : nullptr);
    }
    if (vad_callback_ != nullptr) vad_callback_->InFrameType(static_cast<int16_t>(encoding_type));
  }
  if (with_fragmentation) {
    CriticalSectionScoped lock(acm_crit_sect_);
    // Stored only now because SendData reads length[1] as the size of the copy in the packet just
    // built. The new value belongs to the copy waiting in red_buffer_ for the next frame.
    fragmentation_->length[1] = static_cast<uint32_t>(red_length);
  }
  return length_bytes;
}

// Drops the registration and the encoders but keeps the codec objects in their slots, so a later
// RegisterSendCodec can initialize them again instead of creating new ones. The FEC, DTX and VAD
// settings stay as they were.
int32_t AudioCodingModuleImpl::InitializeSender() {
  CriticalSectionScoped lock(acm_crit_sect_);
  send_codec_registered_ = false;
  current_send_codec_idx_ = -1;
  send_codec_inst_.plname[0] = '\0';
  for (ACMGenericCodec* codec : codecs_) {
    if (codec != nullptr) codec->DestructEncoder();
  }
  is_first_red_ = true;
  if (fec_enabled_) {
    std::memset(red_buffer_, 0, kAcmRedBufferBytes);
    ResetFragmentation();
  }
  return 0;
}

int32_t AudioCodingModuleImpl::ResetEncoder() {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("ResetEncoder")) return -1;
  return codecs_[current_send_codec_idx_]->ResetEncoder();
}

// Handles three kinds of entry. RED and CN only store a payload type and leave the send codec
// alone. Settings that map to the codec object already in use are changed in place. Anything else
// creates or reuses another object, which becomes current only after its encoder has been
// initialized.
int32_t AudioCodingModuleImpl::RegisterSendCodec(const CodecInst& send_codec) {
  if (send_codec.channels != 1 && send_codec.channels != 2) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "Registering Send codec failed due to wrong number of channels, %d. Only mono codecs are "
               "supported, i.e. channels=1.",
               send_codec.channels);
    return -1;
  }
  char error[500];
  int mirror_id = -1;
  // Gives the table row for these settings and, in mirror_id, the row whose slot owns the codec
  // object. Rows that share one object have the same mirror_id.
  const int codec_id = ACMCodecDB::CodecNumber(send_codec, &mirror_id, error, sizeof(error));
  CriticalSectionScoped lock(acm_crit_sect_);
  if (codec_id < 0) {
    // A refused codec does not disturb one that is already registered; encoding goes on with it.
    if (!send_codec_registered_) current_send_codec_idx_ = -1;
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s", error);
    return -1;
  }
  if (AcmIsNamed(send_codec.plname, "telephone-event")) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "telephone-event cannot be registered as send codec");
    return -1;
  }
  const bool valid_pltype = send_codec.pltype >= 0 && send_codec.pltype <= 127;
  if (AcmIsNamed(send_codec.plname, "RED")) {
    if (!valid_pltype) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid payload-type %d for %s.", send_codec.pltype,
                 send_codec.plname);
      return -1;
    }
    red_pltype_ = static_cast<uint8_t>(send_codec.pltype);
    return 0;
  }
  if (AcmIsNamed(send_codec.plname, "CN")) {
    // Each rate has its own comfort noise payload type, matching the three DTX cases in Process.
    switch (send_codec.plfreq) {
      case 8000:
        cng_nb_pltype_ = static_cast<uint8_t>(send_codec.pltype);
        return 0;
      case 16000:
        cng_wb_pltype_ = static_cast<uint8_t>(send_codec.pltype);
        return 0;
      case 32000:
        cng_swb_pltype_ = static_cast<uint8_t>(send_codec.pltype);
        return 0;
      default:
        Trace::Add(kTraceError, kTraceAudioCoding, id_,
                   "RegisterSendCodec() failed, invalid frequency for CNG registration");
        return -1;
    }
  }
  if (!valid_pltype) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid payload-type %d for %s.", send_codec.pltype,
               send_codec.plname);
    return -1;
  }
  if (ACMCodecDB::Settings(codec_id)->channel_support < send_codec.channels) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%d number of channels not supportedn for %s.",
               send_codec.channels, send_codec.plname);
    return -1;
  }

  // The DTX and VAD settings go in with the codec settings, so choices made through SetVAD before
  // any codec was registered take effect here.
  MorvaACMCodecParams params;
  params.codecInstant = send_codec;
  params.enableDTX = dtx_enabled_;
  params.enableVAD = vad_enabled_;
  params.vadMode = vad_mode_;

  if (send_codec_registered_ &&
      (codec_id == current_send_codec_idx_ || mirror_id == mirror_codec_idx_[current_send_codec_idx_])) {
    // The same codec object: change its settings in place.
    if (codec_id != mirror_id) {
      // The new row becomes another name for the same object. current_send_codec_idx_ can keep its
      // value, as both slots lead to the same encoder.
      codecs_[codec_id] = codecs_[mirror_id];
      mirror_codec_idx_[codec_id] = static_cast<int16_t>(mirror_id);
    }
    if (send_codec.pltype != send_codec_inst_.pltype && (send_codec.pltype < 0 || send_codec.pltype > 127)) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Out of range payload type");
      return -1;
    }
    bool reinit = false;
    if (send_codec.plfreq != send_codec_inst_.plfreq) {
      reinit = true;
      // A redundant copy encoded at the old rate must not be paired with a frame at the new one.
      is_first_red_ = true;
    }
    if (send_codec.pacsize != send_codec_inst_.pacsize) reinit = true;
    if (send_codec.channels != send_codec_inst_.channels || reinit) {
      // A change of rate, packet size or channel count needs the encoder initialized again. The
      // stored settings are updated only after that succeeds, so on failure they still hold the
      // old values.
      if (codecs_[current_send_codec_idx_]->InitEncoder(&params, true) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Could not change the codec packet-size.");
        return -1;
      }
      send_codec_inst_.plfreq = send_codec.plfreq;
      send_codec_inst_.pacsize = send_codec.pacsize;
      send_codec_inst_.channels = send_codec.channels;
    }
    send_codec_inst_.pltype = send_codec.pltype;
    // A new bit rate alone goes through SetBitRate, without initializing the encoder again.
    if (send_codec.rate != send_codec_inst_.rate) {
      if (codecs_[codec_id]->SetBitRate(send_codec.rate) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Could not change the codec rate.");
        return -1;
      }
      send_codec_inst_.rate = send_codec.rate;
    }
    previous_pltype_ = static_cast<uint8_t>(send_codec_inst_.pltype);
    return 0;
  }

  // Another codec family, or the first send codec.
  if (codecs_[mirror_id] == nullptr) {
    // The object is always created in its owner's slot, even when another row was asked for. The
    // destructor relies on this to delete it once.
    codecs_[mirror_id] = CreateCodec(send_codec);
    if (codecs_[mirror_id] == nullptr) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Create the codec");
      return -1;
    }
    mirror_codec_idx_[mirror_id] = static_cast<int16_t>(mirror_id);
  }
  if (codec_id != mirror_id) {
    codecs_[codec_id] = codecs_[mirror_id];
    mirror_codec_idx_[codec_id] = static_cast<int16_t>(mirror_id);
  }
  const int16_t status = codecs_[codec_id]->InitEncoder(&params, true);
  // A status of 1 means that the codec has voice detection on whether or not it was asked for, so
  // the module's flag follows it. SetVAD reads the same status from its codec call.
  if (status == 1) {
    vad_enabled_ = true;
  } else if (status < 0) {
    if (!send_codec_registered_) {
      current_send_codec_idx_ = -1;
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Initialize the encoder No Encoder is registered");
    } else {
      Trace::Add(kTraceError, kTraceAudioCoding, id_,
                 "Cannot Initialize the encoder, continue encoding with the previously registered codec");
    }
    // current_send_codec_idx_ has not been touched yet, so a codec registered earlier stays in
    // use.
    return -1;
  }
  if (send_codec_registered_) {
    // On a switch between codecs, the waiting redundant copy belongs to the old one and must not
    // be sent with the new one's first frame. If the new codec refuses the VAD and DTX settings,
    // both are turned off and the registration still succeeds.
    is_first_red_ = true;
    if (codecs_[codec_id]->SetVAD(dtx_enabled_, vad_enabled_, vad_mode_) < 0) {
      vad_enabled_ = false;
      dtx_enabled_ = false;
    }
  }
  current_send_codec_idx_ = codec_id;
  send_codec_registered_ = true;
  send_codec_inst_ = send_codec;
  previous_pltype_ = static_cast<uint8_t>(send_codec_inst_.pltype);
  return 0;
}

int32_t AudioCodingModuleImpl::SendCodec(CodecInst& current_send_codec) const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendCodec()");
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendCodec Failed, no codec is registered");
    return -1;
  }
  // The settings come from the codec object itself. Only the payload type is taken from the
  // module, which can change it without telling the codec.
  MorvaACMCodecParams params;
  codecs_[current_send_codec_idx_]->EncoderParams(&params);
  params.codecInstant.pltype = send_codec_inst_.pltype;
  current_send_codec = params.codecInstant;
  return 0;
}

int32_t AudioCodingModuleImpl::SendFrequency() const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendFrequency()");
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendFrequency Failed, no codec is registered");
    return -1;
  }
  return send_codec_inst_.plfreq;
}

// Asks the codec for its rate instead of returning the registered one, so the two can differ.
int32_t AudioCodingModuleImpl::SendBitrate() const {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendBitrate Failed, no codec is registered");
    return -1;
  }
  MorvaACMCodecParams params;
  codecs_[current_send_codec_idx_]->EncoderParams(&params);
  return params.codecInstant.rate;
}

int32_t AudioCodingModuleImpl::SetReceivedEstimatedBandwidth(int32_t bw) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || codecs_[current_send_codec_idx_] == nullptr) {
    return -1;
  }
  return codecs_[current_send_codec_idx_]->SetEstimatedBandwidth(bw);
}

// Replaces any earlier callback; null stops delivery, since Process tests the pointer. The object
// is not owned here and must live until it has been replaced.
int32_t AudioCodingModuleImpl::RegisterTransportCallback(PacketizationCallback* transport) {
  CriticalSectionScoped lock(callback_crit_sect_);
  packetization_callback_ = transport;
  return 0;
}

int32_t AudioCodingModuleImpl::RegisterVADCallback(VADCallback* vad_callback) {
  Trace::Add(kTraceDebug, kTraceAudioCoding, id_, "RegisterVADCallback()");
  CriticalSectionScoped lock(callback_crit_sect_);
  vad_callback_ = vad_callback;
  return 0;
}

// Checks the frame, matches its channel count and then its rate to the send codec, and queues it
// in the codec with a timestamp in the codec's clock. Nothing is encoded here; Process does that.
int32_t AudioCodingModuleImpl::Add10MsData(const AudioFrame& audio_frame) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("Add10MsData")) return -1;
  if (audio_frame.samples_per_channel_ == 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio, payload length is zero");
    return -1;
  }
  const int frame_freq = audio_frame.sample_rate_hz_;
  if (frame_freq != 8000 && frame_freq != 16000 && frame_freq != 32000 && frame_freq != 48000) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio, input frequency not valid");
    return -1;
  }
  // A frame must hold exactly 10 ms, for example 160 samples per channel at 16 kHz. With the rates
  // allowed above, this also limits it to 480 per channel, which as stereo fills the 960-sample
  // buffers.
  if (audio_frame.samples_per_channel_ != frame_freq / 100) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "Cannot Add 10 ms audio, input frequency and length doesn't match");
    return -1;
  }
  // A frame of another channel count is refused: the conversion below
  // knows mono and stereo only, and would copy samples per channel times
  // that count into the 960-sample buffer, past its end for a count above 2.
  if (audio_frame.num_channels_ != 1 && audio_frame.num_channels_ != 2) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio, invalid number of channels");
    return -1;
  }

  const int length = audio_frame.samples_per_channel_;
  const int send_channels = send_codec_inst_.channels;
  int16_t audio[kAcmWorkSamples];
  // Channels are matched before resampling, so the resampler works on the codec's channel count.
  // Mono is doubled into left and right, and stereo is averaged into mono.
  if (audio_frame.num_channels_ == send_channels) {
    std::memcpy(audio, audio_frame.data_, sizeof(int16_t) * static_cast<size_t>(length * send_channels));
  } else if (audio_frame.num_channels_ == 1) {
    for (int i = 0; i < length; ++i) {
      audio[2 * i] = audio_frame.data_[i];
      audio[2 * i + 1] = audio_frame.data_[i];
    }
  } else {
    for (int i = 0; i < length; ++i) {
      // The sum is formed in 32 bits because two 16-bit samples can exceed 16 bits: 30000 + 30000
      // = 60000, and half of that is 30000 again.
      const int32_t sum = int32_t{audio_frame.data_[2 * i]} + audio_frame.data_[2 * i + 1];
      audio[i] = static_cast<int16_t>(sum >> 1);
    }
  }

  const int send_freq = send_codec_inst_.plfreq;
  uint32_t codec_timestamp = audio_frame.timestamp_;
  const int16_t* samples = audio;
  int length_per_channel = length;
  int16_t resampled[kAcmWorkSamples];
  if (frame_freq != send_freq) {
    // When the rates differ, the timestamp advances by the input's step scaled to the codec's
    // clock. From 32 kHz to 16 kHz, a step of 320 becomes 320 * 0.5 = 160. The unsigned difference
    // stays right across a wrap of the input timestamp.
    const uint32_t difference = audio_frame.timestamp_ - last_in_timestamp_;
    const double ratio = static_cast<double>(send_freq) / static_cast<double>(frame_freq);
    codec_timestamp =
        last_timestamp_ + static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(difference) * ratio));
    length_per_channel = input_resampler_.Resample10Msec(audio, frame_freq, resampled, send_freq,
                                                         static_cast<uint8_t>(send_channels));
    if (length_per_channel < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot add 10 ms audio, resmapling failed");
      return -1;
    }
    samples = resampled;
  }
  const int32_t status = codecs_[current_send_codec_idx_]->Add10MsData(
      codec_timestamp, samples, static_cast<uint16_t>(length_per_channel), static_cast<uint8_t>(send_channels));
  // Both timestamps are kept even when no resampling was needed, so the scaled steps carry on from
  // the right point if the input rate changes later. A frame that fails to resample leaves them
  // alone, and the next difference then spans the gap.
  last_in_timestamp_ = audio_frame.timestamp_;
  last_timestamp_ = codec_timestamp;
  return status;
}

// The stored copy is wiped only when the setting really changes, but every call restarts the RED
// chain: with FEC on, the next speech frame is held back and its copy goes out with the one after.
int32_t AudioCodingModuleImpl::SetFECStatus(bool enable_fec) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (fec_enabled_ != enable_fec) {
    std::memset(red_buffer_, 0, kAcmRedBufferBytes);
    ResetFragmentation();
    fec_enabled_ = enable_fec;
  }
  is_first_red_ = true;
  return 0;
}

bool AudioCodingModuleImpl::FECStatus() const {
  CriticalSectionScoped lock(acm_crit_sect_);
  return fec_enabled_;
}

int32_t AudioCodingModuleImpl::SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode vad_mode) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (vad_mode < kVadNormal || vad_mode > kVadVeryAggressive) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid VAD Mode %d, no change is made to VAD/DTX status",
               static_cast<int>(vad_mode));
    return -1;
  }
  // With no send codec the settings are only remembered and the call succeeds; RegisterSendCodec
  // passes them to the encoder later.
  if (!HaveValidEncoder("SetVAD")) {
    dtx_enabled_ = enable_dtx;
    vad_enabled_ = enable_vad;
    vad_mode_ = vad_mode;
    return 0;
  }
  const int16_t status = codecs_[current_send_codec_idx_]->SetVAD(enable_dtx, enable_vad, vad_mode);
  if (status < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "SetVAD failed");
    // After a refusal both flags read as off, while the mode keeps its earlier value.
    vad_enabled_ = false;
    dtx_enabled_ = false;
    return -1;
  }
  // VAD can end up on although the caller asked for it off, when the codec reports 1. VAD() then
  // returns the state in force and not the one requested.
  vad_enabled_ = status == 1 ? true : enable_vad;
  dtx_enabled_ = enable_dtx;
  vad_mode_ = vad_mode;
  return 0;
}

int32_t AudioCodingModuleImpl::VAD(bool& dtx_enabled, bool& vad_enabled, ACMVADMode& vad_mode) const {
  CriticalSectionScoped lock(acm_crit_sect_);
  dtx_enabled = dtx_enabled_;
  vad_enabled = vad_enabled_;
  vad_mode = vad_mode_;
  return 0;
}

int32_t AudioCodingModuleImpl::ReplaceInternalDTXWithMorva(bool use_morva_dtx) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("ReplaceInternalDTXWithMorva")) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "Cannot replace codec internal DTX when no send codec is registered.");
    return -1;
  }
  const int32_t status = codecs_[current_send_codec_idx_]->ReplaceInternalDTX(use_morva_dtx);
  // As in SetVAD, 1 reports that voice detection was turned on along with the change. It is
  // recorded here and the caller gets plain 0.
  if (status == 1) {
    vad_enabled_ = true;
  } else if (status < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Failed to set ReplaceInternalDTXWithMorva(%d)",
               use_morva_dtx ? 1 : 0);
    return status;
  }
  return 0;
}

int32_t AudioCodingModuleImpl::IsInternalDTXReplacedWithMorva(bool& uses_morva_dtx) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("IsInternalDTXReplacedWithMorva")) return -1;
  if (codecs_[current_send_codec_idx_]->IsInternalDTXReplaced(&uses_morva_dtx) < 0) return -1;
  return 0;
}

// Passed to whatever send codec is current; the module does not check that it is iSAC, so the
// answer is the codec's own.
int32_t AudioCodingModuleImpl::SetISACMaxRate(uint32_t max_rate_bps) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("SetISACMaxRate")) return -1;
  return codecs_[current_send_codec_idx_]->SetISACMaxRate(max_rate_bps);
}

int32_t AudioCodingModuleImpl::SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("SetISACMaxPayloadSize")) return -1;
  return codecs_[current_send_codec_idx_]->SetISACMaxPayloadSize(max_payload_len_bytes);
}

int32_t AudioCodingModuleImpl::ConfigISACBandwidthEstimator(uint8_t init_frame_size_ms, int32_t init_rate_bps,
                                                            bool enforce_frame_size) {
  CriticalSectionScoped lock(acm_crit_sect_);
  if (!HaveValidEncoder("ConfigISACBandwidthEstimator")) return -1;
  return codecs_[current_send_codec_idx_]->ConfigISACBandwidthEstimator(
      init_frame_size_ms, static_cast<uint16_t>(init_rate_bps), enforce_frame_size);
}

}  // namespace morva
