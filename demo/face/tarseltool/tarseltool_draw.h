// The background tone-down and drawing commands of tarseltool, and the
// bitmap drawing target they paint through.
//
//   tarseltool image tonedown IN border W F OUT
//   tarseltool image tonedown IN rect X1 Y1 X2 Y2 W F OUT
//   tarseltool image tonedown IN polygon GRAPH A F OUT
//                                          the background of IN toned down
//                                          by the factor F per pixel outside
//                                          a band of W along the border, the
//                                          rectangle's band of W, or the
//                                          polygon of GRAPH's node positions
//                                          (the background average of type
//                                          A: 0 around the polygon, 1 at its
//                                          corners)
//   tarseltool image interpolate IN W H OUT
//                                          IN scaled to W × H by the
//                                          bilinear copy of bitmaps
//   tarseltool draw GRAPH IMAGE OUT.bmp    IMAGE painted into a 24-bit
//                                          bitmap of its size, then GRAPH's
//                                          axes and the graph (edges, and
//                                          node dots on top)
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_DRAW_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_DRAW_H_

#include <memory>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"

inline constexpr const char* tarselDrawUsage =
    "       tarseltool image tonedown IN border W F OUT\n"
    "       tarseltool image tonedown IN rect X1 Y1 X2 Y2 W F OUT\n"
    "       tarseltool image tonedown IN polygon GRAPH A F OUT\n"
    "       tarseltool image interpolate IN W H OUT\n"
    "       tarseltool draw GRAPH IMAGE OUT.bmp\n";

// A drawing target over an egr_LONG_RGB bitmap. Copies share the bitmap
// and the colour, so a colour set on a copy is the colour the original
// draws with.
class tarselBitmapGraphics : public egr_Graphics {
 public:
  tarselBitmapGraphics(int32 widthA, int32 heightA);
  using egr_Graphics::operator=;

  ebs_ObjectPtr clone() const override;
  int32 width() const override { return stateE->bitmapE.widthE; }
  int32 height() const override { return stateE->bitmapE.heightE; }
  void setColor(int32 redA, int32 greenA, int32 blueA) override;
  void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) override;
  void drawRect(int32 xA, int32 yA, int32 widthA, int32 heightA) override;
  void drawCircle(int32 xA, int32 yA, int32 radiusA) override;
  void drawDot(int32 xA, int32 yA, int32 radiusA) override;
  void drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA, const egr_Bitmap& bitmapA,
                  int32 srcXA, int32 srcYA, int32 srcWidthA, int32 srcHeightA) override;

  const egr_Bitmap& bitmap() const { return stateE->bitmapE; }

 private:
  struct State {
    egr_Bitmap bitmapE;
    uint32 colorE = 0;
  };
  explicit tarselBitmapGraphics(std::shared_ptr<State> stateA) : stateE(std::move(stateA)) {}

  std::shared_ptr<State> stateE;
};

// Runs "image tonedown ..." (argv[1] "image") or "draw ..." (argv[1]
// "draw"); -1 for a form it does not know.
int tarselDrawCommand(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_DRAW_H_
