// Rate control helpers of the sub-band codec's encoder: a small model of the
// far end's receive buffer that tells the channel-adaptive encoder how many
// bytes a packet must at least hold, the choice of the next frame length and
// the expected-quality curve used when re-encoding at another rate.
#ifndef MORVA_AUDIO_CODECS_ISAC_RATEMODEL_H_
#define MORVA_AUDIO_CODECS_ISAC_RATEMODEL_H_

struct IsacRateModel {
  int previous_exceed;
  int exceed_ago_ms;
  int burst_counter;
  int init_counter;
  double still_buffered_ms;
};

void MorvaIsac_InitRateModel(IsacRateModel* model);
// frame_samples at 16 kHz; bottleneck in bits/s; delay build-up in ms;
// bandwidth in kHz. Returns the minimum number of bytes.
int MorvaIsac_GetMinBytes(IsacRateModel* model, int payload_bytes, int frame_samples,
                          double bottleneck, double delay_buildup_ms, int bandwidth_khz);
// Instantaneous mode: the model follows the packets without start-up phase.
void MorvaIsac_UpdateRateModel(IsacRateModel* model, int payload_bytes, int frame_samples,
                               double bottleneck);
int MorvaIsac_GetNewFrameLength(double bottleneck, int current_frame_samples);
// Expected quality in dB.
double MorvaIsac_GetSnr(double rate, int frame_samples);

#endif  // MORVA_AUDIO_CODECS_ISAC_RATEMODEL_H_
