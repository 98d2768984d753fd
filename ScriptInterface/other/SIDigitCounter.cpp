/*
 * Builds a row of digit images and, for each accepted number, gives every image its sprite,
 * rectangle, blend settings and colour. AddSprite must have been called exactly ten times, in the
 * order 0 to 9, before SetValue accepts anything. A refused value leaves the last shown number in
 * place.
 */
#include "ScriptInterface/other/SIDigitCounter.h"

#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"

namespace {
bool g_moreThanTenLogged = false, g_notTenLogged = false, g_tooLargeLogged = false;
}  // namespace

void ResetDigitCounterMessages() { g_moreThanTenLogged = g_notTenLogged = g_tooLargeLogged = false; }

SIDigitCounter::SIDigitCounter(const std::string& n, uint8_t digits, SIInterfaceElement* p, float l, float t, float r,
                               float b)
    : SIInterfaceElement(n, p), ownsDigits(true), counterRect{l, t, r, b}, digitCount(digits) {
  // Without digits there are no images to own, and the width division below is never reached.
  if (digits == 0) {
    ownsDigits = false;
    return;
  }
  const bool inherit = p && GameMode != 1;
  if (inherit) metrics = Inherited;
  for (uint8_t i = 0; i < digits; ++i) {
    auto* image = new SIStaticImage("digit", nullptr, inherit ? p : nullptr);
    image->alphaRef = 1;
    image->blendType = 1;
    if (inherit) image->metrics = Inherited;
    digitImages.push_back(image);
  }
  digitWidth = (r - l) / digits;
}

SIDigitCounter::~SIDigitCounter() {
  if (ownsDigits)
    for (SIStaticImage* image : digitImages) delete image;
}

void SIDigitCounter::AddSprite(SISprite* s) {
  digitSprites.push_back(s);
  // An eleventh sprite is still stored, and SetValue then refuses all values because it wants
  // exactly ten.
  if (digitSprites.size() > 10 && !g_moreThanTenLogged) {
    g_moreThanTenLogged = true;
    LOG_MSG(4, "ERROR, Digit counter vector has a more than 10 digits");
  }
}

void SIDigitCounter::SetValue(uint32_t value) {
  if (digitSprites.size() != 10) {
    if (!g_notTenLogged) {
      g_notTenLogged = true;
      LOG_MSG(3, "digit counter has no 10 digits");
    }
    return;
  }
  // The first number that no longer fits: three digits give 1000, so 999 passes and 1000 is
  // refused.
  uint64_t limit = 1;
  for (uint8_t i = 0; i < digitCount; ++i) limit *= 10;
  if (value >= limit) {
    if (!g_tooLargeLogged) {
      g_tooLargeLogged = true;
      LOG_MSG(3, "Error. your value to digit counter [" + name + "] is more than setted number of digits");
    }
    return;
  }
  std::string decimal = std::to_string(value);
  colour = counterColour;
  if (digitCount == 0) return;
  digitWidth = (counterRect.right - counterRect.left) / digitCount;
  size_t left = decimal.size();
  // Filled from the right: 42 in three images puts 2 in the last and 4 in the middle, while the
  // first keeps the zero sprite as padding.
  for (int i = int(digitImages.size()) - 1; i >= 0; --i) {
    SIStaticImage* image = digitImages[size_t(i)];
    image->sprite = digitSprites[0];
    image->SetRect(counterRect.left + i * digitWidth, counterRect.top, counterRect.left + (i + 1) * digitWidth,
                   counterRect.bottom);
    image->alphaRef = digitAlphaRef;
    image->blendType = digitBlend;
    image->SetColor(counterColour);
    if (left > 0) {
      const int d = decimal[--left] - '0';
      if (d != 0) image->sprite = digitSprites[size_t(d)];
    }
  }
}

// Images have no sprite until the first accepted value, so a new counter draws nothing.
void SIDigitCounter::Draw(float dt) {
  if (!visible) return;
  for (SIStaticImage* image : digitImages)
    if (image && image->sprite) image->Draw(dt);
}
