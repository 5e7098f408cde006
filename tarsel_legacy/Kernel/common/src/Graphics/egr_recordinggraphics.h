// Tests only: a drawing target that records the calls made on it and on
// its copies, one line each, into a log that all copies share. Copies are
// numbered in the order of their making ("g1", "g2", ...; the original is
// "g0").
#ifndef TARSEL_GRAPHICS_EGR_RECORDINGGRAPHICS_H_
#define TARSEL_GRAPHICS_EGR_RECORDINGGRAPHICS_H_

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class egr_RecordingGraphics : public egr_Graphics {
 public:
  // A target of |widthA| by |heightA| pixels; its copies have its size.
  explicit egr_RecordingGraphics(int32 widthA = 0, int32 heightA = 0)
      : logE(std::make_shared<Log>()) {
    logE->widthE = widthA;
    logE->heightE = heightA;
  }
  egr_RecordingGraphics(const egr_RecordingGraphics&) = delete;
  egr_RecordingGraphics& operator=(const egr_RecordingGraphics&) = delete;
  using egr_Graphics::operator=;
  ~egr_RecordingGraphics() override {
    if (numberE > 0) --logE->liveE;
  }

  ebs_ObjectPtr clone() const override {
    auto* copyL = new egr_RecordingGraphics(logE, ++logE->copiesE);
    record("clone -> g" + std::to_string(copyL->numberE));
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(copyL);
    return ptrL;
  }
  int32 width() const override { return logE->widthE; }
  int32 height() const override { return logE->heightE; }
  void setColor(int32 redA, int32 greenA, int32 blueA) override {
    record("setColor " + numbers({redA, greenA, blueA}));
  }
  void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) override {
    record("drawLine " + numbers({x1A, y1A, x2A, y2A}));
  }
  void drawRect(int32 xA, int32 yA, int32 widthA, int32 heightA) override {
    record("drawRect " + numbers({xA, yA, widthA, heightA}));
  }
  void drawCircle(int32 xA, int32 yA, int32 radiusA) override {
    record("drawCircle " + numbers({xA, yA, radiusA}));
  }
  void drawDot(int32 xA, int32 yA, int32 radiusA) override {
    record("drawDot " + numbers({xA, yA, radiusA}));
  }
  void drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA, const egr_Bitmap&, int32 srcXA,
                  int32 srcYA, int32 srcWidthA, int32 srcHeightA) override {
    record("drawBitmap " + numbers({xA, yA, widthA, heightA, srcXA, srcYA, srcWidthA, srcHeightA}));
  }

  // The calls so far, on this target and all its copies.
  const std::vector<std::string>& calls() const { return logE->callsE; }
  // Copies made and not yet released.
  int32 liveCopies() const { return logE->liveE; }

 private:
  struct Log {
    std::vector<std::string> callsE;
    int32 copiesE = 0;
    int32 liveE = 0;
    int32 widthE = 0;
    int32 heightE = 0;
  };

  egr_RecordingGraphics(std::shared_ptr<Log> logA, int32 numberA)
      : logE(std::move(logA)), numberE(numberA) {
    ++logE->liveE;
  }
  void record(const std::string& callA) const {
    logE->callsE.push_back("g" + std::to_string(numberE) + " " + callA);
  }
  static std::string numbers(std::initializer_list<int32> valuesA) {
    std::string textL;
    for (int32 valueL : valuesA) textL += (textL.empty() ? "" : " ") + std::to_string(valueL);
    return textL;
  }

  std::shared_ptr<Log> logE;
  int32 numberE = 0;
};

#endif  // TARSEL_GRAPHICS_EGR_RECORDINGGRAPHICS_H_
