/*
 * Drives VP8 temporal layering from fixed setups, one for each layer count from 2 to 4.
 * ConfigureBitrates fills the encoder configuration and copies the layer ids and flag pattern into
 * the object. EncodeFlags then moves patternIdx_ on by one frame, and PopulateCodecSpecific labels
 * the frame at that same index. EncodeFlags therefore has to run once per frame, before the
 * labelling.
 */
#include "morva/video_modules/video_coding/temporallayers.h"

#include "platform/crtrandom.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace morva {

namespace {

// Pattern codes: predicts from / refreshes.
constexpr int kTlFlagsOfCode[] = {
    // 0: last / last
    VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_REF_ALTREF | VP8_ENC_NO_UPDATE_GOLDEN |
        VP8_ENC_NO_UPDATE_ALTREF,
    // 1: last / golden
    VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_REF_ALTREF | VP8_ENC_NO_UPDATE_ALTREF |
        VP8_ENC_NO_UPDATE_LAST,
    // 2: last, golden / golden
    VP8_ENC_NO_REF_ALTREF | VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_NO_UPDATE_LAST,
    // 3: last / alt-ref
    VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_REF_ALTREF | VP8_ENC_NO_UPDATE_GOLDEN |
        VP8_ENC_NO_UPDATE_LAST,
    // 4: last, golden, alt-ref / alt-ref
    VP8_ENC_NO_UPDATE_GOLDEN | VP8_ENC_NO_UPDATE_LAST,
    // 5: last, golden, alt-ref / none, entropy kept
    VP8_ENC_NO_UPDATE_GOLDEN | VP8_ENC_NO_UPDATE_ALTREF |
        VP8_ENC_NO_UPDATE_LAST | VP8_ENC_NO_UPDATE_ENTROPY,
    // 6: last, golden / none, entropy kept
    VP8_ENC_NO_REF_ALTREF | VP8_ENC_NO_UPDATE_GOLDEN |
        VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_NO_UPDATE_LAST |
        VP8_ENC_NO_UPDATE_ENTROPY,
    // 7: last, alt-ref / none, entropy kept
    VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_UPDATE_GOLDEN |
        VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_NO_UPDATE_LAST |
        VP8_ENC_NO_UPDATE_ENTROPY,
    // 8: last, alt-ref / last
    VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_UPDATE_GOLDEN |
        VP8_ENC_NO_UPDATE_ALTREF,
    // 9: last, alt-ref / golden
    VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_NO_UPDATE_LAST,
    // 10: last, golden, alt-ref / golden
    VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_NO_UPDATE_LAST,
};

struct TlLayerSetup {
  int periodicity;
  // Frame rate divisor of a layer together with those below it: with ids 0, 2, 1, 2, layers 0 and
  // 1 hold two of four frames, so layer 1 has 2.
  int decimators[4];
  int rateTenths[4];  // cumulative target of each layer, in tenths of B
  int rateQuarters;   // 4 layers: the base layer is a quarter of B
  int ids[8];
  int idCount;
  // Can be longer than ids, but its length is a multiple of idCount, so one index serves both.
  int pattern[16];
  int patternLength;
};

// Index: layers - 2.
constexpr TlLayerSetup kTlSetups[] = {
    {2, {2, 1}, {6, 10}, 0, {0, 1}, 2, {0, 1, 0, 2, 0, 2, 0, 6}, 8},
    {4, {4, 2, 1}, {4, 6, 10}, 0, {0, 2, 1, 2}, 4, {8, 7, 9, 5, 8, 5, 10, 5}, 8},
    {8,
     {8, 4, 2, 1},
     {0, 4, 6, 10},
     1,
     {0, 3, 2, 3, 1, 3, 2, 3},
     8,
     {0, 5, 3, 5, 1, 5, 4, 5, 0, 5, 4, 5, 2, 5, 4, 5},
     16},
};

}  // namespace

// The index starts at 255 so that the first EncodeFlags wraps it to 0, the start of the pattern.
// The base-layer picture index starts at a random byte.
TemporalLayers::TemporalLayers(int numberOfTemporalLayers)
    : numberOfTemporalLayers_(numberOfTemporalLayers),
      temporalIdsLength_(0),
      temporalIds_(),
      temporalPatternLength_(0),
      temporalPattern_(),
      tl0PicIdx_(static_cast<uint8_t>(platform::CrtRandom())),
      patternIdx_(255),
      timestamp_(0) {}

// Has no range check: |code| must be 0 to 10, as the codes in kTlSetups are.
int TemporalLayers::FlagsOf(int code) { return kTlFlagsOfCode[code]; }

bool TemporalLayers::ConfigureBitrates(int bitrateKbit, vpk_enc_config* cfg) {
  if (numberOfTemporalLayers_ <= 1) return true;
  if (numberOfTemporalLayers_ > 4) return false;
  const TlLayerSetup& setup = kTlSetups[numberOfTemporalLayers_ - 2];
  // Widened to 64 bits so that the multiplication by up to 10 cannot overflow an int.
  const int64_t b = bitrateKbit;
  cfg->ts_number_layers = static_cast<unsigned>(numberOfTemporalLayers_);
  cfg->ts_periodicity = static_cast<unsigned>(setup.periodicity);
  for (int i = 0; i < numberOfTemporalLayers_; ++i) {
    cfg->ts_rate_decimator[i] = static_cast<unsigned>(setup.decimators[i]);
    // Shares are cumulative and truncated: 333 kbit/s in four layers gives 83, 133, 199 and 333.
    const int64_t rate = (i == 0 && setup.rateQuarters != 0)
                             ? b / 4
                             : b * setup.rateTenths[i] / 10;
    cfg->ts_target_bitrate[i] = static_cast<unsigned>(rate);
  }
  temporalIdsLength_ = setup.idCount;
  for (int i = 0; i < setup.idCount; ++i) {
    temporalIds_[i] = setup.ids[i];
    cfg->ts_layer_id[i] = static_cast<unsigned>(setup.ids[i]);
  }
  temporalPatternLength_ = setup.patternLength;
  for (int i = 0; i < setup.patternLength; ++i) {
    temporalPattern_[i] = setup.pattern[i];
  }
  return true;
}

int TemporalLayers::EncodeFlags() {
  // Wraps from 255 to 0 without a break in the pattern, since 256 is a multiple of the pattern
  // lengths 8 and 16.
  patternIdx_ = static_cast<uint8_t>(patternIdx_ + 1);
  if (temporalPatternLength_ == 0) return 0;
  return FlagsOf(temporalPattern_[patternIdx_ % temporalPatternLength_]);
}

void TemporalLayers::PopulateCodecSpecific(bool keyFrame,
                                           CodecSpecificInfoVP8* vp8Info,
                                           uint32_t timestamp) {
  // A key frame is labelled base layer wherever it falls in the pattern; the pattern position is
  // not reset.
  if (keyFrame || temporalIdsLength_ == 0) {
    vp8Info->temporalIdx = 0;
  } else {
    vp8Info->temporalIdx =
        static_cast<uint8_t>(temporalIds_[patternIdx_ % temporalIdsLength_]);
  }
  vp8Info->layerSync = false;
  if (temporalPatternLength_ > 0) {
    const int code = temporalPattern_[patternIdx_ % temporalPatternLength_];
    // Code 5 counts as a sync point only with four layers. With three, the pattern 8, 7, 9, 5, 8,
    // 5, 10, 5 sets the flag at positions 1 and 2 alone.
    vp8Info->layerSync = code == 1 || code == 3 || code == 7 || code == 9 ||
                         (code == 5 && numberOfTemporalLayers_ == 4);
  }
  // Moves on once per base-layer timestamp, modulo 256. Frames of higher layers carry the index of
  // the latest base-layer frame.
  if (vp8Info->temporalIdx == 0 && timestamp != timestamp_) {
    timestamp_ = timestamp;
    tl0PicIdx_ = static_cast<uint8_t>(tl0PicIdx_ + 1);
  }
  vp8Info->tl0PicIdx = tl0PicIdx_;
}

}  // namespace morva
