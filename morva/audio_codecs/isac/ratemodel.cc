/*
 * Tracks how much sent data is still waiting at the bottleneck and derives from it the least size
 * of the next packet. MorvaIsac_GetMinBytes passes through a start-up phase and then through
 * bursts that it arms itself after a time without sustained overshoot; MorvaIsac_UpdateRateModel
 * just books a packet. The model must be initialised first and then be told of the packets in
 * order. Frame length and quality are plain functions of the rate.
 */
#include "morva/audio_codecs/isac/ratemodel.h"

#include <algorithm>

void MorvaIsac_InitRateModel(IsacRateModel* model) {
  model->previous_exceed = 0;
  model->exceed_ago_ms = 0;
  model->burst_counter = 0;
  model->init_counter = 15;
  model->still_buffered_ms = 1.0;
}

int MorvaIsac_GetMinBytes(IsacRateModel* model, int payload_bytes, int frame_samples,
                          double bottleneck, double delay_buildup_ms, int bandwidth_khz) {
  // No frame or no bottleneck asks for no minimum: the rates below divide
  // by the frame, and a rate of 0 or NaN would make a nonsense minimum.
  if (frame_samples <= 0 || !(bottleneck > 0.0)) return 0;
  const double frame = double(frame_samples);
  double min_rate = 0.0;
  if (model->init_counter > 0) {
    const int was = model->init_counter--;
    // The first ten of fifteen start-up calls ask for nothing; the last five force a rate. At
    // 20000 bits/s a 480-sample frame needs 75 bytes.
    if (was <= 5) min_rate = bandwidth_khz == 8 ? 20000.0 : 56000.0;
  } else if (model->burst_counter > 0) {
    --model->burst_counter;
    // The extra sending time is a third of the delay build-up, or what is missing to reach that
    // build-up if this is less, but at least 4 percent of the rate.
    if (2.0 / 3.0 * delay_buildup_ms > model->still_buffered_ms) {
      min_rate = bottleneck * (1.0 + 16.0 * delay_buildup_ms / (3.0 * frame));
    } else {
      min_rate = std::max(
          bottleneck * (1.0 + 16.0 * (delay_buildup_ms - model->still_buffered_ms) / frame),
          1.04 * bottleneck);
    }
  }
  const int min_bytes = int(frame * min_rate / 128000.0);
  const int bytes = std::max(payload_bytes, min_bytes);

  const double rate = 8.0 * bytes * 16000.0 / frame;
  const int transmission_ms = frame_samples * 1000 / 16000;
  if (rate <= 1.01 * bottleneck) {
    model->exceed_ago_ms += transmission_ms;
    model->previous_exceed = 0;
  } else if (model->previous_exceed) {
    // A second overshooting packet in a row takes 250 ms off the time, which postpones the next
    // burst.
    model->exceed_ago_ms = std::max(model->exceed_ago_ms - 250, 0);
  } else {
    model->exceed_ago_ms += transmission_ms;
    model->previous_exceed = 1;
  }
  if (model->exceed_ago_ms > 500 && model->burst_counter == 0) {
    model->burst_counter = model->previous_exceed ? 2 : 3;
  }
  // 100 bytes at 20000 bits/s take 40 ms; with a 30 ms frame the backlog grows by 10 ms.
  model->still_buffered_ms =
      std::max(model->still_buffered_ms + 8000.0 * bytes / bottleneck - transmission_ms, 0.0);
  return min_bytes;
}

void MorvaIsac_UpdateRateModel(IsacRateModel* model, int payload_bytes, int frame_samples,
                               double bottleneck) {
  model->init_counter = 0;
  if (!(bottleneck > 0.0)) return;
  model->still_buffered_ms =
      std::max(model->still_buffered_ms + 8000.0 * payload_bytes / bottleneck -
                   double(frame_samples * 1000 / 16000),
               0.0);
}

// The limits are apart so that the length does not flip back and forth: 480 goes to 960 below
// 18000, but 960 returns only from 27000 up.
int MorvaIsac_GetNewFrameLength(double bottleneck, int current_frame_samples) {
  switch (current_frame_samples) {
    case 480:
      if (bottleneck < 18000) return 960;
      if (bottleneck > 1000000) return 320;
      break;
    case 960:
      if (bottleneck >= 27000) return 480;
      break;
    case 320:
      if (bottleneck < 20000) return 480;
      break;
    default:
      break;
  }
  return current_frame_samples;
}

double MorvaIsac_GetSnr(double rate, int frame_samples) {
  switch (frame_samples) {
    case 320:
      return 0.8 * rate / 1000.0 - 30.0;
    case 480:
      return 0.48 * rate / 1000.0 - 23.0;
    case 960:
      return 0.53 * rate / 1000.0 - 23.0;
    default:
      return 0.0;
  }
}
