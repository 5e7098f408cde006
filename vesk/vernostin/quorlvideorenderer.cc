/*
 * Shows video frames in a texture owned by a plugin in another process: pixels travel through a
 * ring of shared memory buffers, and small records on a pipe say which buffer to draw. RenderFrame
 * drives everything. It runs the handshake as far as it goes without waiting, collects the
 * plugin's replies, which free buffers, and then converts and announces the new frame. No send or
 * receive blocks, so a step that would wait leaves its state alone and is tried again on a later
 * frame. A timer message logs the frame rates, and the counters it shares with the drawing path
 * are guarded by stats_lock_.
 */
#include "vesk/vernostin/quorlvideorenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixan/fourcc.h"
#include "platform/clock.h"
#include "platform/desktop/vchan.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/versionutils.h"
#include "vesk/session/phone/videoframe.h"

namespace ostin {

namespace {

// Replies are one 4-byte word; anything announced above this is refused
// rather than waited for.
constexpr uint32_t kMaxReplyRecord = 64;

bool QuorlVersionAtLeast(const int* version, int a, int b, int c, int d) {
  const int floor[4] = {a, b, c, d};
  return vesk_base::CompareVersions(version, floor, 4) >= 0;
}

}  // namespace

QuorlVideoRenderer::QuorlVideoRenderer(int listening_pipe, const std::string& channel_address,
                                       int texture_id, int texture_width, int texture_height,
                                       int buffer_count, const std::string& version)
    : listening_pipe_(listening_pipe),
      channel_address_(channel_address),
      texture_id_(texture_id),
      texture_width_(texture_width),
      texture_height_(texture_height),
      buffer_count_(buffer_count),
      timer_thread_(vesk_base::Thread::Current()) {
  // A version that cannot be parsed leaves the three flags at their initial values. The floors
  // rise from flag_a_ to flag_c_, so a plugin new enough for flag_c_ has the other two as well;
  // TextureUpdate relies on this when it picks a record layout.
  int parts[4] = {0, 0, 0, 0};
  if (!vesk_base::ParseVersionString(version, 4, parts)) {
    LOG(LS_WARNING) << "Failed to parse vandrel version, probably old client.";
  } else {
    flag_a_ = QuorlVersionAtLeast(parts, 0, 1, 41, 0);
    flag_b_ = QuorlVersionAtLeast(parts, 0, 1, 43, 2);
    flag_c_ = QuorlVersionAtLeast(parts, 0, 1, 44, 0);
  }
  // Statistics run on the thread that constructs the renderer. Without a current thread there is
  // no timer, and frames are still drawn.
  if (timer_thread_ != nullptr) {
    timer_thread_->PostDelayed(kStatsIntervalMs, this, kStatsMessage);
  }
}

QuorlVideoRenderer::~QuorlVideoRenderer() {
  // Queued timer messages point at this object, so they are removed before anything is torn down.
  if (timer_thread_ != nullptr) timer_thread_->Clear(this);
  if (dropping_) {
    LOG(LS_INFO) << "The plugin was still behind on texture " << texture_id_ << ": "
                 << dropped_ << " frames dropped";
  }
  UnmapAndClose();
  // Still open here only if HELLO was never sent; the handshake closes it and sets it to -1 once
  // the plugin has its copy.
  if (peer_end_ != -1 && platform::CloseChannelHandle(peer_end_) != 0) {
    LOG(LS_ERROR) << "Failed to close remote socket handle: " << platform::ChannelLastErrorText();
  }
  if (own_end_ != -1 && platform::CloseChannelHandle(own_end_) != 0) {
    LOG(LS_ERROR) << "Failed to close socket handle: " << platform::ChannelLastErrorText();
  }
}

// Can be called at any point and more than once: each resource is released only if held and then
// marked as gone, so the destructor can follow a failed registration without releasing anything
// twice.
void QuorlVideoRenderer::UnmapAndClose() {
  if (view_ != nullptr && platform::UnmapSharedMemory(view_) != 0) {
    LOG(LS_ERROR) << "Failed to unmap shared memory: " << platform::ChannelLastErrorText();
  }
  view_ = nullptr;
  if (mapping_ != -1 && platform::CloseChannelHandle(mapping_) != 0) {
    LOG(LS_ERROR) << "Failed to close shared memory handle: " << platform::ChannelLastErrorText();
  }
  mapping_ = -1;
}

// The stream's frames change size. A new picture (a screencast's window,
// the desktop, the camera again: other proportions, or larger) is shown at
// its new size, fitted as a first frame is. Left fixed at the first frame's
// size, as the renderer once was, a 1280x720 share would be squeezed into
// the 640x400 of the camera the texture showed before, and the page told
// both sizes. The same picture at a lower resolution (a narrow link's base
// layer) stays stretched to the size shown, as before.
bool QuorlVideoRenderer::SetSize(int width, int height, int) {
  // Until a first frame has been delivered there is no shown size to compare with; DeliverFrame
  // sets it from that frame.
  if (width < 1 || height < 1 || !size_fixed_) return true;
  uint64_t w = 0, h = 0;
  FittedSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), &w, &h);
  const double shown = static_cast<double>(frame_width_) / frame_height_;
  const double proportions = static_cast<double>(w) / static_cast<double>(h);
  // Proportions may differ by 2 percent, which absorbs the rounding in FittedSize. With 640x400
  // shown (1.6), 320x200 has the same proportions and changes nothing, while 1280x720 fitted to
  // 640x360 (1.78) is off by more than 0.032 and becomes the new size.
  const bool lower = w <= static_cast<uint64_t>(frame_width_) &&
                     h <= static_cast<uint64_t>(frame_height_) &&
                     std::abs(proportions - shown) <= 0.02 * shown;
  if (lower) return true;
  frame_width_ = static_cast<int>(w);
  frame_height_ = static_cast<int>(h);
  return true;
}

// Halves the size until it fits the texture and never enlarges it. Each step divides the original
// size with rounding to nearest, so rounding errors do not build up: 1921x1081 for a 1000x1000
// texture gives 961x541 at d = 2. A very thin picture keeps at least one pixel per side.
void QuorlVideoRenderer::FittedSize(uint64_t w, uint64_t h, uint64_t* tw, uint64_t* th) const {
  const uint64_t max_w = static_cast<uint64_t>(texture_width_);
  const uint64_t max_h = static_cast<uint64_t>(texture_height_);
  *tw = w;
  *th = h;
  // The texture is at least 1 x 1, so this ends by d = 2^32 at the latest.
  for (uint64_t d = 2; *tw > max_w || *th > max_h; d *= 2) {
    *tw = std::max<uint64_t>(1, (w + d / 2) / d);
    *th = std::max<uint64_t>(1, (h + d / 2) / d);
  }
}

// Sends one record, optionally with a handle attached, either to the channel address or on the
// connected pipe. STEP_PENDING means nothing was sent and the same call can be repeated; a count
// other than len is a failure, because the rest of a record cannot be sent later.
QuorlVideoRenderer::StepResult QuorlVideoRenderer::SendStep(bool by_name, const void* data,
                                                            size_t len, int handle,
                                                            const char* name,
                                                            bool quiet_pending) {
  platform::ChannelRange range = {const_cast<void*>(data), static_cast<uint32_t>(len)};
  platform::ChannelMessage message;
  message.ranges = &range;
  message.range_count = 1;
  if (handle != -1) {
    message.handles = &handle;
    message.handle_count = 1;
  }
  int sent;
  if (by_name) {
    // One name limit for the whole channel: the address as the channel
    // layer accepts it.
    std::string address = channel_address_.substr(0, platform::kChannelNameMax);
    sent = platform::SendMessageTo(address.c_str(), &message, platform::kChannelDoNotWait);
  } else {
    // A plugin that is behind on reading is not waited for.
    sent = platform::SendMessageOn(own_end_, &message, platform::kChannelDoNotWait);
  }
  if (sent == static_cast<int>(len)) return STEP_DONE;
  if (sent == -1 && platform::IsWouldBlock()) {
    if (!quiet_pending) {
      LOG(LS_VERBOSE) << "Not waiting to send " << name << ": " << platform::ChannelLastErrorText();
    }
    return STEP_PENDING;
  }
  if (sent == -1) {
    LOG(LS_ERROR) << "Failed to send " << name << ": " << platform::ChannelLastErrorText();
  } else {
    LOG(LS_ERROR) << "Failed to fully send " << name << "; bytes = " << sent;
  }
  return STEP_FAILED;
}

// Reads one reply word without waiting. The word is written only on STEP_DONE, so callers must
// check the result before using it. Flags set on a 4-byte read mean the record was longer than the
// buffer or otherwise irregular, and it is refused.
QuorlVideoRenderer::StepResult QuorlVideoRenderer::ReceiveStep(uint32_t* word,
                                                               const char* name) {
  uint8_t bytes[4];
  platform::ChannelRange range = {bytes, 4};
  platform::ChannelMessage message;
  message.ranges = &range;
  message.range_count = 1;
  message.max_record_bytes = kMaxReplyRecord;
  int got = platform::ReceiveMessage(own_end_, &message, platform::kChannelDoNotWait);
  if (got == 4 && message.flags == 0) {
    vesk_base::ByteBuffer buffer(vesk_base::ByteBuffer::ORDER_MACHINE);
    buffer.WriteBytes(reinterpret_cast<const char*>(bytes), 4);
    buffer.ReadUInt32(word);
    return STEP_DONE;
  }
  if (got == 4) {
    LOG(LS_ERROR) << "Received truncated " << name << " response";
    return STEP_FAILED;
  }
  if (got == -1 && platform::IsWouldBlock()) {
    LOG(LS_VERBOSE)
        << "Not waiting for " << name << " response: " << platform::ChannelLastErrorText();
    return STEP_PENDING;
  }
  if (got == -1) {
    LOG(LS_ERROR)
        << "Failed to receive " << name << " response: " << platform::ChannelLastErrorText();
  } else {
    LOG(LS_ERROR) << "Failed to fully receive " << name << "response; bytes = " << got;
  }
  return STEP_FAILED;
}

// Performs the one step that belongs to state_ and moves on only when that step is done. No state
// changes anything before a send or receive that can be pending, so repeating it is harmless. The
// records are built anew on each attempt.
QuorlVideoRenderer::StepResult QuorlVideoRenderer::RunState() {
  vesk_base::ByteBuffer out(vesk_base::ByteBuffer::ORDER_MACHINE);
  switch (state_) {
    case STATE_NEW: {
      if (texture_id_ == 0) {
        LOG(LS_INFO) << "Ignoring Null texture.";
        return STEP_FAILED;
      }
      if (texture_width_ < 1 || texture_width_ > kMaxTextureSide || texture_height_ < 1 ||
          texture_height_ > kMaxTextureSide || buffer_count_ < 1 || buffer_count_ > 16) {
        LOG(LS_ERROR) << "Refusing texture size " << texture_width_ << "x" << texture_height_;
        return STEP_FAILED;
      }
      int pair[2];
      if (platform::CreatePipePair(pair) != 0) {
        LOG(LS_ERROR) << "Failed to create socket pair: " << platform::ChannelLastErrorText();
        return STEP_FAILED;
      }
      // The peer end travels to the plugin with HELLO; every later record and reply uses own_end_.
      own_end_ = pair[0];
      peer_end_ = pair[1];
      state_ = STATE_PAIR_MADE;
      return STEP_DONE;
    }
    case STATE_PAIR_MADE: {
      out.WriteUInt32(kHello);
      // This is the only record sent by address, since the plugin has no end of the pair until it
      // arrives.
      StepResult r = SendStep(true, out.Data(), out.Length(), peer_end_, "HELLO");
      if (r == STEP_DONE) {
        // The plugin holds its own copy now.
        platform::CloseChannelHandle(peer_end_);
        peer_end_ = -1;
        state_ = STATE_HELLO_SENT;
      }
      return r;
    }
    case STATE_HELLO_SENT: {
      // SET_MAX_FPS goes out before the HELLO reply is read, which saves a round trip. The replies
      // are then read in the order of the requests, so the next two states must keep this order,
      // and both must test flag_b_ alike or a reply would be taken for the wrong request.
      if (flag_b_) {
        out.WriteUInt32(kSetMaxFps);
        out.WriteUInt32(30);
        StepResult r = SendStep(false, out.Data(), out.Length(), -1, "SET_MAX_FPS");
        if (r != STEP_DONE) return r;
      }
      state_ = STATE_MAX_FPS_SENT;
      return STEP_DONE;
    }
    case STATE_MAX_FPS_SENT: {
      uint32_t reply = 0;
      StepResult r = ReceiveStep(&reply, "HELLO");
      if (r != STEP_DONE) return r;
      // A zero word is a refusal; any other value accepts.
      if (reply == 0) {
        LOG(LS_ERROR) << "Received failure response from handle.";
        return STEP_FAILED;
      }
      state_ = STATE_HELLO_ACCEPTED;
      return STEP_DONE;
    }
    case STATE_HELLO_ACCEPTED: {
      if (flag_b_) {
        uint32_t reply = 0;
        StepResult r = ReceiveStep(&reply, "SET_MAX_FPS");
        if (r != STEP_DONE) return r;
        if (reply == 0) {
          LOG(LS_ERROR) << "Message SET_MAX_FPS has been rejected.";
          return STEP_FAILED;
        }
      }
      state_ = STATE_MAX_FPS_ACCEPTED;
      return STEP_DONE;
    }
    case STATE_MAX_FPS_ACCEPTED: {
      // Sizes in 64 bits: the texture is capped, so they fit the record's
      // 32-bit words.
      uint64_t size = uint64_t{static_cast<uint32_t>(texture_width_)} *
                      static_cast<uint32_t>(texture_height_) * 4;
      // Rounds each buffer up to a multiple of 64 KiB. A 640x400 texture needs 1,024,000 bytes
      // (0xFA000), which becomes 16 * 65,536 = 1,048,576, so three buffers take 3,145,728 bytes.
      if ((size & 0xFFFF) != 0) size = ((size >> 16) + 1) << 16;
      uint64_t total = size * static_cast<uint32_t>(buffer_count_);
      if (total > 0xFFFFFFFFu) {
        LOG(LS_ERROR) << "Failed to create shared memory object.";
        return STEP_FAILED;
      }
      buffer_size_ = static_cast<uint32_t>(size);
      total_size_ = total;
      ring_count_ = buffer_count_;
      in_flight_ = 0;
      last_index_ = -1;
      mapping_ = platform::CreateSharedMemory(total_size_);
      if (mapping_ == -1) {
        LOG(LS_ERROR)
            << "Failed to create shared memory object: " << platform::ChannelLastErrorText();
        return STEP_FAILED;
      }
      view_ = static_cast<uint8_t*>(
          platform::MapSharedMemory(nullptr, total_size_, platform::kMapRead | platform::kMapWrite,
                                    platform::kMapShared, mapping_, 0));
      if (view_ == nullptr) {
        LOG(LS_ERROR) << "Failed to map shared memory: " << platform::ChannelLastErrorText();
        // Closed and reset here so that the destructor does not close the handle a second time.
        platform::CloseChannelHandle(mapping_);
        mapping_ = -1;
        return STEP_FAILED;
      }
      // Every buffer of the ring written once now (they read as zeros
      // either way): the ring is resident from the first frame, not buffer
      // by buffer as a late 3D plugin keeps more of them in flight, and
      // those page faults stay out of the drawing of a loaded machine.
      std::memset(view_, 0, static_cast<size_t>(total_size_));
      state_ = STATE_BUFFERS_MADE;
      return STEP_DONE;
    }
    case STATE_BUFFERS_MADE: {
      out.WriteUInt32(kRegisterSharedMemory);
      out.WriteUInt32(static_cast<uint32_t>(total_size_));
      StepResult r =
          SendStep(false, out.Data(), out.Length(), mapping_, "REGISTER_SHARED_MEMORY");
      // Only a failure releases the memory. A pending send keeps the mapping, because the next
      // attempt passes the same handle.
      if (r == STEP_FAILED) UnmapAndClose();
      if (r == STEP_DONE) state_ = STATE_REGISTRATION_SENT;
      return r;
    }
    case STATE_REGISTRATION_SENT: {
      uint32_t id = 0;
      StepResult r = ReceiveStep(&id, "REGISTER_SHARED_MEMORY");
      if (r == STEP_FAILED) UnmapAndClose();
      if (r == STEP_DONE) {
        // Here the reply word is not a yes or no but the plugin's id for the memory, which every
        // texture update has to quote.
        shared_memory_id_ = id;
        state_ = STATE_READY;
      }
      return r;
    }
    default:
      return STEP_DONE;
  }
}

// Runs as many steps as possible in one call. The result is true while a step is pending too, so
// it does not mean ready: callers have to look at state_.
bool QuorlVideoRenderer::Initialize() {
  while (state_ != STATE_READY && state_ != STATE_FAILED) {
    int from = state_;
    StepResult r = RunState();
    if (r == STEP_PENDING) break;
    if (r == STEP_FAILED) {
      LOG(LS_ERROR) << "quorl video renderer initialization failed in state: " << from;
      state_ = STATE_FAILED;
    }
  }
  return state_ != STATE_FAILED;
}

// Returns the incoming frame itself when its size already suits, otherwise a copy stretched to the
// shown size, or to the fitted size before one is fixed. The copy belongs to scaled_frame_ and is
// overwritten or replaced by later calls, so the result must be used at once. A frame with a zero
// side, or a failed stretch, gives null.
const phone::VideoFrame* QuorlVideoRenderer::FitFrame(const phone::VideoFrame* frame) {
  const uint64_t w = frame->GetWidth();
  const uint64_t h = frame->GetHeight();
  if (w == 0 || h == 0) return nullptr;
  uint64_t tw, th;
  if (size_fixed_) {
    if (w == static_cast<uint64_t>(frame_width_) && h == static_cast<uint64_t>(frame_height_)) {
      return frame;
    }
    tw = static_cast<uint64_t>(frame_width_);
    th = static_cast<uint64_t>(frame_height_);
  } else {
    FittedSize(w, h, &tw, &th);
    if (tw == w && th == h) return frame;
  }
  // Frames of a steady size reuse the same copy and cost no allocation.
  if (scaled_frame_ != nullptr && scaled_frame_->GetWidth() == tw &&
      scaled_frame_->GetHeight() == th) {
    frame->StretchToFrame(scaled_frame_.get(), true, false);
  } else {
    phone::VideoFrame* scaled = frame->Stretch(tw, th, true, false);
    if (scaled == nullptr) return nullptr;
    scaled_frame_.reset(scaled);
  }
  return scaled_frame_.get();
}

// Hands out buffers in ring order: starting from -1, a ring of three gives 0, 1, 2, 0. Replies
// only lower in_flight_, without naming a buffer, so this depends on the plugin finishing buffers
// in the order they were sent.
bool QuorlVideoRenderer::TakeBuffer(int* index) {
  if (in_flight_ >= ring_count_) return false;
  ++in_flight_;
  last_index_ = (last_index_ + 1) % ring_count_;
  *index = last_index_;
  return true;
}

// Undoes the latest TakeBuffer. With a ring of three and buffers 2 and 0 in flight, giving back 0
// computes -1 % 3, which is -1 in C++, and the next TakeBuffer hands out 0 again.
void QuorlVideoRenderer::GiveBufferBack() {
  if (in_flight_ == 1) {
    last_index_ = -1;
  } else {
    last_index_ = (last_index_ - 1) % ring_count_;
  }
  --in_flight_;
}

// Builds the record in one of three layouts of 24, 40 or 56 bytes: the basic one, one with the
// picture's rectangle, and one with the times as well. Field order and widths are the wire format.
// The times come from the incoming frame because the fitted one may be a reused copy.
std::string QuorlVideoRenderer::TextureUpdate(const phone::VideoFrame* incoming,
                                              const phone::VideoFrame* fitted, uint64_t offset,
                                              size_t converted) const {
  vesk_base::ByteBuffer out(vesk_base::ByteBuffer::ORDER_MACHINE);
  out.WriteUInt32(flag_c_ ? kUpdateTextureWithTimes
                          : (flag_a_ ? kUpdateTextureWithSize : kUpdateTexture));
  out.WriteUInt32(static_cast<uint32_t>(texture_id_));
  out.WriteUInt32(0);
  if (flag_c_) {
    out.WriteUInt64(static_cast<uint64_t>(incoming->GetElapsedTime()));
    out.WriteUInt64(static_cast<uint64_t>(incoming->GetTimeStamp()));
  }
  if (flag_a_) {
    out.WriteUInt32(0);
    out.WriteUInt32(0);
    out.WriteUInt32(static_cast<uint32_t>(fitted->GetWidth()));
    out.WriteUInt32(static_cast<uint32_t>(fitted->GetHeight()));
  }
  out.WriteUInt32(shared_memory_id_);
  out.WriteUInt32(static_cast<uint32_t>(offset));
  // The last word changes meaning with the layout: the length of a row in bytes (2560 for a
  // texture 640 wide) or, in the basic record, the number of bytes converted.
  out.WriteUInt32(flag_a_ ? static_cast<uint32_t>(texture_width_) * 4
                          : static_cast<uint32_t>(converted));
  return std::string(out.Data(), out.Length());
}

// One line when a spell of drops begins and one with the count when it
// ends, in place of a line per dropped frame: a plugin that stays behind
// drops up to a frame rate's worth of frames a second, and a line for each
// would crowd everything else out of the helper's size-capped logs.
void QuorlVideoRenderer::NoteBehind(bool dropped) {
  // Refreshed even when no frame was lost, since a full pipe also shows the plugin is behind; this
  // pushes back the end of the spell.
  last_drop_ms_ = platform::RealMonotonicMillis();
  if (dropped) ++dropped_;
  if (dropping_) return;
  dropping_ = true;
  LOG(LS_WARNING) << "The plugin is behind on texture " << texture_id_
                  << ": frames are dropped, the newest kept, until it catches up";
}

// A single successful send does not end a spell. It ends only after kCaughtUpAfterMs without
// trouble, so a plugin on the edge does not produce a pair of log lines every few frames.
void QuorlVideoRenderer::NoteSent() {
  if (!dropping_ || platform::RealMonotonicMillis() - last_drop_ms_ < kCaughtUpAfterMs) return;
  LOG(LS_INFO) << "The plugin caught up on texture " << texture_id_ << ": " << dropped_
               << " frames dropped";
  dropping_ = false;
  dropped_ = 0;
}

// Converts the frame and sends its record; with a null frame it only retries a pending one.
// Returns true only if a record went out during this call.
bool QuorlVideoRenderer::DeliverFrame(const phone::VideoFrame* frame) {
  if (view_ == nullptr || own_end_ == -1) return false;
  if (frame != nullptr) {
    if (!pending_ && in_flight_ >= ring_count_) {
      // Every buffer waits for the plugin's reply.
      NoteBehind(true);
      return false;
    }
    const phone::VideoFrame* fitted = FitFrame(frame);
    if (fitted == nullptr) return false;
    // A pending frame's buffer is still last_index_, and the plugin has not been told of it, so
    // the newer frame can overwrite it without taking another.
    int index = last_index_;
    if (pending_) {
      NoteBehind(true);  // the pending frame gives way to this newer one
    } else if (!TakeBuffer(&index)) {
      return false;
    }
    const uint64_t offset = uint64_t{static_cast<uint32_t>(index)} * buffer_size_;
    // The room is the texture's own size, without the 64 KiB rounding. Rows are spaced by the
    // texture's width, so a smaller picture leaves the right and bottom of the buffer unused.
    const size_t room = static_cast<size_t>(texture_width_) * texture_height_ * 4;
    size_t converted = fitted->ConvertToRgbBuffer(pixan::FOURCC_ARGB, view_ + offset, room,
                                                  texture_width_ * 4);
    // The buffer may be partly overwritten by now, so an older pending frame in it is given up
    // too.
    if (converted == 0 || converted > room) {
      pending_ = false;
      GiveBufferBack();
      return false;
    }
    pending_record_ = TextureUpdate(frame, fitted, offset, converted);
    pending_ = true;
    // Fixed only after a successful conversion, so a bad first frame does not decide the size
    // shown.
    if (!size_fixed_) {
      size_fixed_ = true;
      frame_width_ = static_cast<int>(fitted->GetWidth());
      frame_height_ = static_cast<int>(fitted->GetHeight());
    }
    // These are taken from the incoming frame, not the fitted one.
    pixel_width_ = static_cast<int>(frame->GetPixelWidth());
    pixel_height_ = static_cast<int>(frame->GetPixelHeight());
  }
  if (!pending_) return false;
  StepResult r = SendStep(false, pending_record_.data(), pending_record_.size(), -1,
                          "update texture", true);
  if (r == STEP_PENDING) {
    // Stays pending: sent on a later frame, or replaced by a newer one.
    NoteBehind(false);
    return false;
  }
  pending_ = false;
  if (r == STEP_FAILED) {
    // The plugin's end is gone (or the record was cut short): nothing more
    // can reach it.
    LOG(LS_ERROR) << "The pipe of texture " << texture_id_
                  << " has failed; its frames are dropped from now on";
    state_ = STATE_FAILED;
    // The line above already reports the failure, so RenderFrame does not log it again.
    failure_logged_ = true;
    GiveBufferBack();
    return false;
  }
  {
    vesk_base::CritScope lock(&stats_lock_);
    // Samples the queue length at each send, this frame included; OnMessage logs the sum.
    queue_sum_ += in_flight_;
  }
  NoteSent();
  return true;
}

bool QuorlVideoRenderer::RenderFrame(const phone::VideoFrame* frame) {
  if (state_ < STATE_READY) Initialize();
  bool result = false;
  int rendered_now = 0;
  if (state_ == STATE_READY) {
    // Replies are due for every buffer in flight but a pending one.
    while (in_flight_ > (pending_ ? 1 : 0)) {
      uint32_t reply = 0;
      StepResult r = ReceiveStep(&reply, "update texture");
      if (r == STEP_PENDING) break;
      if (r == STEP_FAILED) {
        // The plugin left or broke the protocol: no reply can come any more.
        LOG(LS_ERROR) << "quorl video renderer initialization failed in state: " << state_;
        state_ = STATE_FAILED;
        break;
      }
      // With nothing in flight the ring starts over at buffer 0, so a plugin that keeps up uses
      // few of the buffers.
      if (--in_flight_ == 0) last_index_ = -1;
      if (reply != 0) {
        ++rendered_now;
        ready_ = true;
      } else {
        LOG(LS_WARNING) << "Lumet failed to render previous frame";
      }
    }
  }
  if (state_ == STATE_READY) {
    result = DeliverFrame(frame);
  } else if (state_ == STATE_FAILED) {
    if (!failure_logged_) {
      failure_logged_ = true;
      LOG(LS_ERROR) << "Failed to initialize; dropping frame for texture " << texture_id_;
    }
  } else {
    LOG(LS_WARNING) << "Still initializing; dropping frame for texture " << texture_id_;
  }
  // Taken only after DeliverFrame, which takes the same lock itself. Every call counts as offered,
  // whether its frame was sent, dropped or came before the handshake ended.
  vesk_base::CritScope lock(&stats_lock_);
  ++offered_;
  rendered_ += rendered_now;
  return result;
}

void QuorlVideoRenderer::OnMessage(vesk_base::Message* msg) {
  if (msg->id != kStatsMessage) return;
  // Rearmed before the state is checked, so the reports go on through a slow handshake.
  if (timer_thread_ != nullptr) {
    timer_thread_->PostDelayed(kStatsIntervalMs, this, kStatsMessage);
  }
  if (state_ != STATE_READY) {
    LOG(LS_INFO) << "QuorlVideoRenderer uninitialized. State: " << state_ << "("
                 << channel_address_ << "@" << texture_id_ << ")";
    return;
  }
  int offered, rendered, queue_sum;
  {
    vesk_base::CritScope lock(&stats_lock_);
    offered = offered_;
    rendered = rendered_;
    queue_sum = queue_sum_;
    // Copied and cleared under one lock, so no frame is lost or counted twice between reports; the
    // logging happens after the lock is released.
    offered_ = rendered_ = queue_sum_ = 0;
  }
  // 150 offered frames print as 15 fps. The factor 0.1 suits an interval of ten seconds and has to
  // change together with kStatsIntervalMs.
  LOG(LS_INFO) << "Decoded framerate (" << channel_address_ << "@" << texture_id_
               << "): " << offered * 0.1 << " fps";
  LOG(LS_INFO) << "Rendered framerate (" << channel_address_ << "@" << texture_id_
               << "): " << rendered * 0.1 << " fps";
  // Printed as an undivided fraction, so an interval with nothing rendered causes no division by
  // zero.
  LOG(LS_INFO) << "Average queue length (" << queue_sum << "/" << rendered << ")";
}

}  // namespace ostin
