/*
 * Drives a SnapshotEffect through frames before, at and after a request and checks what reaches
 * the recorder. The one reply is then taken apart, from data URI to base64 to PNG, and its pixels
 * are compared with the source frame.
 */
#include "vesk/effects/snapshoteffect.h"

#include <string>

#include "gtest/gtest.h"
#include "vesk/base/base64.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/notification_testutil.h"
#include "vesk/effects/resource.h"

namespace vesk_effects {
namespace {

using vesk_base::testing_util::J;

// Two requests before the next frame give one picture: the frame's.
TEST(SnapshotEffectTest, OnePictureForTheRequestsBeforeAFrame) {
  SnapshotEffect effect;
  NotificationRecorder replies;
  effect.SignalNotification.connect(&replies, &NotificationRecorder::OnNotification);
  effect.set_handle("snap");
  effect.Init(J("{}"));
  effect.SetEnabled(true);
  EffectImage frame;
  frame.Create(5, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Red grows with x and blue with y, so all 15 pixels differ and a shifted or mirrored
      // picture would fail. Pixel (4, 2) gets red 160 and blue 120: 0xFFA00078.
      frame.DrawFilledRectangle({x, y}, {x, y}, 0xFF000000u | (x * 40u << 16) | (y * 60u));
    }
  }
  // No request yet, so this frame must stay silent.
  effect.ProcessVideo(1, &frame);
  EXPECT_EQ(0u, replies.replies.size());
  effect.SetProperties(J(R"({"get_snapshot": true})"));
  effect.SetProperties(J(R"({"get_snapshot": true})"));
  EXPECT_TRUE(effect.snapshot_requested());
  effect.ProcessVideo(2, &frame);
  // A further frame shows that the request was used up by frame 2.
  effect.ProcessVideo(3, &frame);
  ASSERT_EQ(1u, replies.replies.size());
  EXPECT_EQ("snap", replies.replies[0]["effect_handle"].asString());
  const std::string uri = replies.replies[0]["snapshot"]["data_uri"].asString();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(prefix, uri.substr(0, prefix.size()));
  std::string png;
  ASSERT_TRUE(vesk_base::Base64Decode(uri.substr(prefix.size()),
                                      vesk_base::B64_PARSE_STRICT + vesk_base::B64_PAD_REQUIRED +
                                          vesk_base::B64_END_AT_BUFFER,
                                      &png, nullptr));
  ImageResource decoded("decoded");
  ASSERT_TRUE(ParsePNGByteStream(&decoded, png));
  // Fatal checks, because the pixel loop below relies on this size.
  ASSERT_EQ(5, decoded.image()->width());
  ASSERT_EQ(3, decoded.image()->height());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.Pixel(x, y), decoded.image()->Pixel(x, y));
  }
  EXPECT_FALSE(effect.snapshot_requested());
}

}  // namespace
}  // namespace vesk_effects
