#pragma once
// A number shown with one image per digit, left to right, from ten digit
// sprites (index = digit value). Only the visible flag of the element part
// matters: the digits take the counter rectangle, the digit alpha test and
// blend type and the counter colour at each accepted value.
#include "ScriptInterface/SIStaticImage.h"

// The most digits a counter takes: 10^9 is the largest power of ten in 32 bits.
constexpr uint8_t SI_MAX_DIGITS = 9;

class SIDigitCounter : public SIInterfaceElement {
 public:
  SIDigitCounter() = default;  // for loading
  // `digits` must be at most SI_MAX_DIGITS (the manager refuses more).
  SIDigitCounter(const std::string& name, uint8_t digits, SIInterfaceElement* parent, float l, float t, float r,
                 float b);
  ~SIDigitCounter() override;
  ARGBColor GetColor() const override { return counterColour; }
  void SetColor(const ARGBColor& c) override {
    counterColour = c;
    colour = c;
  }
  void Draw(float dt) override;
  SIKind Kind() const override { return SIKind::DigitCounter; }

  void AddSprite(SISprite* s);
  void SetValue(uint32_t value);

  bool ownsDigits = false;
  std::vector<SISprite*> digitSprites;      // not owned
  std::vector<SIStaticImage*> digitImages;  // owned when ownsDigits
  SIRect counterRect;
  uint8_t digitCount = 0;
  float digitWidth = 0;
  uint8_t digitAlphaRef = 1;
  uint8_t digitBlend = 1;
  ARGBColor counterColour;
};

// The once-per-run flags of the counter's three messages (tests reset them).
void ResetDigitCounterMessages();
