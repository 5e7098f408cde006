// What the background replacement asks of a model of the static
// background of a 4-byte-pixel image sequence.
#ifndef VESK_EFFECTS_BACKGROUNDMODELBASE_H_
#define VESK_EFFECTS_BACKGROUNDMODELBASE_H_

#include <cstdint>

namespace vesk_effects {

class BackgroundModelBase {
 public:
  // Non-positive sizes are logged (the model then refuses to Init).
  BackgroundModelBase(int width, int height);
  virtual ~BackgroundModelBase();
  BackgroundModelBase(const BackgroundModelBase&) = delete;
  BackgroundModelBase& operator=(const BackgroundModelBase&) = delete;

  // The background probability of each pixel of |image|; with
  // |update_model| the model also learns from it.
  virtual void Update(const uint8_t* image, bool update_model) = 0;
  // Puts |image| into the model's history.
  virtual void AddFrame(const uint8_t* image) = 0;
  // Writes each pixel's alpha byte from the last Update: 0 where the
  // background shows, 255 where the person stays.
  virtual void ProbToAlpha(uint8_t* image) = 0;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  const int width_;
  const int height_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_BACKGROUNDMODELBASE_H_
