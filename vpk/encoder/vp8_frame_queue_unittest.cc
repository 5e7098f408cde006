/*
 * Checks the frame queue through its public calls, using small synthetic pictures whose pixel
 * values can be predicted. One test follows copied frames through push, peek and pop, including
 * refusal when full, edge padding and the switch between the two entries. The other follows lent
 * frames, telling a reference from a copy by comparing plane pointers and by changing the source
 * afterwards.
 */
#include "vpk/encoder/vp8_frame_queue.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// A source picture with tightly packed planes. |fb| points into this object's own vectors, so it
// must outlive any lent use, and a copied object would still point at the first one's pixels.
struct QueuedPicture {
  std::vector<uint8_t> y, u, v;
  vp8_frame_buffer fb;
  QueuedPicture(int w, int h, uint8_t base) : y(w * h), u(((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {
    // Luma repeats every 7 samples and U every 3, so a read from a wrong position usually shows; V
    // is flat.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(base + i % 7);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(base + 100 + i % 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(base + 50);
    fb.y_width = w;
    fb.y_height = h;
    fb.uv_width = (w + 1) / 2;
    fb.uv_height = (h + 1) / 2;
    fb.y_stride = w;
    fb.uv_stride = (w + 1) / 2;
    fb.y_buffer = y.data();
    fb.u_buffer = u.data();
    fb.v_buffer = v.data();
  }
};

// One frame at a time whatever the depth: a second push before a pop is
// refused; entries keep their time stamps, flags and pixels, the padding
// repeating the last column and row.
TEST(Vp8FrameQueueTest, HoldsOneFrame) {
  for (int depth : {0, 1, 25}) {
    vp8_frame_queue* q = vp8_frame_queue_create(21, 13, depth);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->max_sz, 2u);
    EXPECT_EQ(q->buf[0].img.y_width, 32);
    EXPECT_EQ(q->buf[0].img.y_height, 16);
    // Draining does not help when nothing is queued.
    EXPECT_EQ(vp8_frame_queue_pop(q, true), nullptr);
    QueuedPicture a(21, 13, 10);
    EXPECT_EQ(vp8_frame_queue_push(q, &a.fb, 5, 9, 1, nullptr), 0);
    EXPECT_EQ(vp8_frame_queue_push(q, &a.fb, 9, 12, 0, nullptr), 1);
    vp8_frame_queue_entry* e = vp8_frame_queue_peek(q, 0, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(vp8_frame_queue_peek(q, 1, 1), nullptr);
    // One queued frame already fills the queue, so it comes out without draining.
    EXPECT_EQ(vp8_frame_queue_pop(q, false), e);
    EXPECT_EQ(e->ts_start, 5);
    EXPECT_EQ(e->ts_end, 9);
    EXPECT_EQ(e->flags, 1u);
    const vp8_frame_buffer& img = e->img;
    EXPECT_EQ(img.y_buffer[3 * img.y_stride + 4], a.y[3 * 21 + 4]);
    // Column 30 lies in the padding and repeats column 20, the last of 21.
    EXPECT_EQ(img.y_buffer[2 * img.y_stride + 30], a.y[2 * 21 + 20]);
    // Both directions at once: row 15 repeats row 12 and column 30 repeats column 20.
    EXPECT_EQ(img.y_buffer[15 * img.y_stride + 30], a.y[12 * 21 + 20]);
    // Chroma is 11 by 7, so the padded corner repeats row 6, column 10.
    EXPECT_EQ(img.u_buffer[7 * img.uv_stride + 15], a.u[6 * 11 + 10]);
    EXPECT_EQ(vp8_frame_queue_pop(q, true), nullptr);
    // The next push goes to the other entry.
    QueuedPicture b(21, 13, 60);
    EXPECT_EQ(vp8_frame_queue_push(q, &b.fb, 9, 12, 0, nullptr), 0);
    // The pop moved the read position to entry 1, so the one before it is still the first frame,
    // untouched by the second push.
    EXPECT_EQ(vp8_frame_queue_peek(q, 1, -1), e);
    vp8_frame_queue_entry* f = vp8_frame_queue_pop(q, false);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, e);
    EXPECT_EQ(f->img.y_buffer[0], b.y[0]);
    // A direction other than 1 or -1 gives null.
    EXPECT_EQ(vp8_frame_queue_peek(q, 1, 2), nullptr);
    vp8_frame_queue_free(q);
  }
  vp8_frame_queue_free(nullptr);
  EXPECT_EQ(vp8_frame_queue_create(0, 16, 1), nullptr);
}

// A lent picture of whole macroblocks is coded from the caller's planes
// until it is kept, which copies it; other sizes are copied at once.
TEST(Vp8FrameQueueTest, LentPicturesStayInPlaceUntilKept) {
  vp8_frame_queue* q = vp8_frame_queue_create(32, 16, 1);
  ASSERT_NE(q, nullptr);
  QueuedPicture a(32, 16, 10);
  EXPECT_EQ(vp8_frame_queue_push_lent(q, &a.fb, 1, 2, 0), 0);
  EXPECT_EQ(vp8_frame_queue_push_lent(q, &a.fb, 2, 3, 0), 1);
  vp8_frame_queue_entry* e = vp8_frame_queue_peek(q, 0, 1);
  ASSERT_NE(e, nullptr);
  const vp8_frame_buffer* shown = vp8_frame_queue_picture(e);
  // Equal pointers show that no pixels were copied.
  EXPECT_EQ(shown->y_buffer, a.y.data());
  EXPECT_EQ(shown->v_buffer, a.v.data());
  EXPECT_EQ(shown->y_stride, 32);
  EXPECT_EQ(shown->uv_width, 16);
  vp8_frame_queue_keep_lent(q);
  // Changing the source after the copy shows that the entry no longer depends on it.
  a.y[5] = 0;
  a.u[3] = 0;
  shown = vp8_frame_queue_picture(e);
  EXPECT_EQ(shown, &e->img);
  // Sample 5 was 10 + 5 = 15 before the source was zeroed; U sample 3 was 110 + 0 = 110.
  EXPECT_EQ(shown->y_buffer[5], static_cast<uint8_t>(10 + 5 % 7));
  EXPECT_EQ(shown->u_buffer[3], static_cast<uint8_t>(110 + 3 % 3));
  EXPECT_EQ(shown->y_buffer[-1], shown->y_buffer[0]);  // borders extended
  EXPECT_EQ(vp8_frame_queue_pop(q, false), e);
  // Smaller than the 32 by 16 entries, so this lent push falls back to a padded copy.
  QueuedPicture b(21, 13, 60);
  EXPECT_EQ(vp8_frame_queue_push_lent(q, &b.fb, 3, 4, 0), 0);
  vp8_frame_queue_entry* f = vp8_frame_queue_pop(q, false);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vp8_frame_queue_picture(f), &f->img);
  EXPECT_EQ(f->img.y_buffer[2 * f->img.y_stride + 30], b.y[2 * 21 + 20]);
  vp8_frame_queue_free(q);
}

}  // namespace
