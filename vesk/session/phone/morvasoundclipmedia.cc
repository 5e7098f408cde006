/*
 * Plays sound clips through one channel of the sound-clip engine. The constructor registers the
 * object, Init creates the channel and starts its playout, and PlaySound then swaps the stream the
 * channel reads from. The engine gets only a raw pointer to |stream_|, so playing is stopped
 * before the stream is replaced or freed.
 */
#include "vesk/session/phone/morvasoundclipmedia.h"

#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_file.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/morvasoundclipstream.h"
#include "vesk/session/phone/morvavoiceengine.h"

namespace phone {

namespace {

// Raw 16-bit PCM at 16000 Hz, mono.
constexpr int kMorvaSoundclipFormat = 7;

}  // namespace

// |engine| is used again in the destructor, so it must outlive this object.
MorvaSoundclipMedia::MorvaSoundclipMedia(MorvaVoiceEngine* engine) : engine_(engine) {
  engine_->RegisterSoundclip(this);
}

bool MorvaSoundclipMedia::Init() {
  VoEWrapper* voe = engine_->voe_sc();
  channel_ = voe->base() ? voe->base()->CreateChannel() : -1;
  if (channel_ == -1) {
    LogMorvaCallFailure(MorvaCallText("CreateChannel"), voe->error());
    return false;
  }
  // On failure |channel_| stays set, so the destructor still deletes the channel.
  if (voe->base()->StartPlayout(channel_) != 0) {
    LogMorvaCallFailure(MorvaCallText("StartPlayout", channel_), voe->error());
    return false;
  }
  return true;
}

MorvaSoundclipMedia::~MorvaSoundclipMedia() {
  engine_->UnregisterSoundclip(this);
  if (channel_ != -1) {
    VoEWrapper* voe = engine_->voe_sc();
    // No data means stop: the file goes first, then playout, then the channel.
    PlaySound(nullptr, 0, 0);
    if (voe->base()->StopPlayout(channel_) != 0) {
      LogMorvaCallFailure(MorvaCallText("StopPlayout", channel_), voe->error());
    }
    if (voe->base()->DeleteChannel(channel_) != 0) {
      LogMorvaCallFailure(MorvaCallText("DeleteChannel", channel_), voe->error());
    }
  }
  // Still holds a stream if stopping the file failed, so it is freed only after the channel calls.
  stream_.reset();
}

bool MorvaSoundclipMedia::PlaySound(const char* data, int length, int flags) {
  VoEWrapper* voe = engine_->voe_sc();
  morva::VoEFile* file = voe->file();
  if (!file) return false;
  // The engine stops reading the old stream before it is replaced.
  if (file->StopPlayingFileLocally(channel_) != 0) {
    LogMorvaCallFailure(MorvaCallText("StopPlayingFileLocally", channel_), voe->error());
    return false;
  }
  if (!data || length <= 0) {
    stream_.reset();
    return true;
  }
  stream_ = std::make_unique<MorvaSoundclipStream>(data, static_cast<size_t>(length));
  stream_->set_loop((flags & SF_LOOP) != 0);
  // The result is ignored: it is -1 for a clip that does not loop, which is no failure here.
  stream_->Rewind();
  if (file->StartPlayingFileLocally(channel_, stream_.get(), kMorvaSoundclipFormat, 1.0f, 0, 0) !=
      0) {
    LogMorvaCallFailure(MorvaCallText("StartPlayingFileLocally", channel_,
                                      static_cast<const void*>(stream_.get())),
                        voe->error());
    LOG(LS_ERROR) << "Unable to start soundclip";
    return false;
  }
  return true;
}

}  // namespace phone
