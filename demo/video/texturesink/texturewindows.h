// The windows of texturesink: each texture of the channel it serves drawn into
// a window of its own on an X server, sized to the texture and titled with
// the channel name and texture id.
//
// Pixels arrive as the renderers write them, bytes B, G, R, A per pixel. On
// a 24- or 32-bit TrueColor visual whose masks put red, green and blue in
// bits 16, 8 and 0 of a little-endian 32-bit pixel they are the server's own
// layout and are copied as they are; on any other TrueColor visual (other
// masks or depth, three bytes a pixel, most significant byte first) each
// pixel is converted, with the colours cut to the visual's bits. A display
// whose default visual is not TrueColor and that has no 24- or 32-bit
// TrueColor visual is not drawn on.
//
// An image goes to the server in a shared memory segment (MIT-SHM), or in the
// request itself where the server lacks the extension or refuses the
// segment (a server on another machine). Two segments a texture take turns:
// one is written again only once the server has said it is done with the
// last put from it, and a server a frame behind does not hold up the next.
// The last frame stays with its window and repaints it when the server asks
// (an exposure).
//
// Everything that stops a texture from being drawn is logged on standard
// error, once per texture and cause, and Draw() returns false: a window the
// user closed (WM_DELETE_WINDOW), a texture larger than kMaxSide on a side,
// an X error on the texture's window or image, the connection lost. After a
// lost connection no X call is made again.
//
// One object per process: Xlib reports errors through process-wide handlers.
// Not thread-safe.

#ifndef DEMO_VIDEO_TEXTURESINK_TEXTUREWINDOWS_H_
#define DEMO_VIDEO_TEXTURESINK_TEXTUREWINDOWS_H_

#include <cstdint>
#include <memory>
#include <string>

namespace texturesink {

class TextureWindows {
 public:
  // The helper's renderers make textures of at most 4096 pixels a side; a
  // larger texture gets no window.
  static constexpr uint32_t kMaxSide = 4096;

  TextureWindows();
  ~TextureWindows();
  TextureWindows(const TextureWindows&) = delete;
  TextureWindows& operator=(const TextureWindows&) = delete;

  // Connects to |display| (null: $DISPLAY); |channel| names the windows.
  // False with |error| set when the server cannot be reached. A display
  // without a usable visual is opened (and logged): Draw() then fails.
  bool Open(const char* display, const std::string& channel, std::string* error);

  // The connection's descriptor, for poll(); -1 once it is lost.
  int fd() const;

  // Takes what the server sent: closed windows, exposures, finished puts,
  // errors. Never waits.
  void HandleEvents();

  // Draws |width| x |height| pixels (rows |stride| bytes apart) into the
  // window of |texture|, making it or resizing it first. True once the
  // request has gone out to the server (flushed).
  bool Draw(uint32_t texture, const uint8_t* pixels, uint32_t width, uint32_t height,
            uint32_t stride);

 private:
  // The connection, its visual and the windows; Xlib's types stay in the
  // source file.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace texturesink

#endif  // DEMO_VIDEO_TEXTURESINK_TEXTUREWINDOWS_H_
