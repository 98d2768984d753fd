/*
 * Turns script and HUD calls into work on the named objects of the current interface manager. A
 * call takes the manager from GetScriptInterface, finds its object by name through one of the
 * small lookups at the top, and then reads or writes fields or hands the job to the object's own
 * method. The lookups log a miss and return null, so the functions only have to turn that null
 * into their failure value. No object pointer is kept between calls, so objects may be freed from
 * one call to the next. Creation and reparenting go to the manager, which makes its own checks.
 */
#include "ScriptInterface/SIFunctions.h"

#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/SIStaticText.h"
#include "ScriptInterface/other/SIDigitCounter.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"

namespace {

void NotFound(const std::string& name) { LOG_MSG(3, "element with name [" + name + "] not found"); }

// E: an element of the name.
SIInterfaceElement* E(const std::string& name, const char* emptyMessage = "wrong element name") {
  ScripInterfaceManager* m = GetScriptInterface();
  // The empty name is caught before FindElement, which would log its own text for it in place of
  // emptyMessage.
  if (name.empty()) {
    LOG_MSG(3, emptyMessage);
    return nullptr;
  }
  // Without a manager the result is null too, and it is logged in the same way as an unknown name.
  SIInterfaceElement* e = m ? m->FindElement(name) : nullptr;
  if (!e) NotFound(name);
  return e;
}

// ET: an element, else a static text of the name.
struct Target {
  // At most one of the two pointers is set, so callers test e and otherwise use t.
  SIInterfaceElement* e = nullptr;
  SIStaticText* t = nullptr;
  explicit operator bool() const { return e || t; }
};
Target ET(const std::string& name) {
  Target r;
  ScripInterfaceManager* m = GetScriptInterface();
  if (name.empty()) {
    LOG_MSG(3, "wrong element name");
    return r;
  }
  if (m) {
    r.e = m->FindElement(name);
    // Elements and texts are filed in separate maps and may share a name. The element wins then,
    // and the text can be reached only through the functions that look for texts alone.
    if (!r.e) r.t = m->FindText(name);
  }
  if (!r) NotFound(name);
  return r;
}

// Finds static texts only: the name of an element counts as not found here.
SIStaticText* T(const std::string& name) {
  ScripInterfaceManager* m = GetScriptInterface();
  if (name.empty()) {
    LOG_MSG(3, "wrong element name");
    return nullptr;
  }
  SIStaticText* t = m ? m->FindText(name) : nullptr;
  if (!t) NotFound(name);
  return t;
}

// Null has two causes with different log entries: E reports an unknown name, and the failed cast
// reports an element of another kind.
SIImageSet* S(const std::string& name) {
  SIInterfaceElement* e = E(name);
  if (!e) return nullptr;
  auto* s = dynamic_cast<SIImageSet*>(e);
  if (!s) LOG_MSG(3, "element with name [" + name + "] not image set class");
  return s;
}

// Works like S for digit counters: E has logged an unknown name already, so only the wrong kind is
// logged here.
SIDigitCounter* D(const std::string& name) {
  SIInterfaceElement* e = E(name);
  if (!e) return nullptr;
  auto* d = dynamic_cast<SIDigitCounter*>(e);
  if (!d) LOG_MSG(3, "element with name [" + name + "] not digit counter class");
  return d;
}

// FindSprite is silent on a miss, so the log entry is made here.
SISprite* SpriteOrLog(const std::string& sprite) {
  ScripInterfaceManager* m = GetScriptInterface();
  SISprite* s = m ? m->FindSprite(sprite) : nullptr;
  if (!s) LOG_MSG(3, "sprite with name [" + sprite + "] not found");
  return s;
}

}  // namespace

// ---- creation -------------------------------------------------------------------------

int addScriptSprite(const std::string& name, const std::string& file, int32_t l, int32_t t, int32_t r, int32_t b) {
  // A missing manager gives 0, the same value as a refused creation.
  ScripInterfaceManager* m = GetScriptInterface();
  return m ? m->AddSprite(name, file, l, t, r, b) : 0;
}
int addStaticImage(const std::string& name, const std::string& sprite, const std::string& parent) {
  ScripInterfaceManager* m = GetScriptInterface();
  return m ? m->AddStaticImage(name, sprite, parent) : 0;
}
int addImageSet(const std::string& name, const std::string& parent) {
  ScripInterfaceManager* m = GetScriptInterface();
  return m ? m->AddImageSet(name, parent) : 0;
}
int addStaticTextFromUniFile(const std::string& name, const std::string& file, uint32_t line) {
  // An empty file name gives -1 without a log entry, while the manager's refusals give 0. Success
  // is the value 1 alone.
  if (file.empty()) return -1;
  ScripInterfaceManager* m = GetScriptInterface();
  return m ? m->AddStaticText(name, file, int32_t(line)) : 0;
}
int addDigitCounter(const std::string& name, uint8_t digits, const std::string& parent, float l, float t, float r,
                    float b) {
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return 0;
  // In this mode the parameter t carries the bottom and b the top, so the two change places on the
  // way to the manager. A call with 0, 0.9, 0.5, 0.1 arrives as left 0, top 0.1, right 0.5, bottom
  // 0.9.
  if (GameMode == 1) return m->AddDigitCounter(name, digits, parent, l, b, r, t);
  return m->AddDigitCounter(name, digits, parent, l, t, r, b);
}

// ---- elements -------------------------------------------------------------------------

int siElementIsVisible(const std::string& name) {
  // Reports the object's own flag: 1 shown, 0 hidden, -1 no such name. An element can answer 1
  // while a hidden parent keeps it off the screen.
  Target x = ET(name);
  if (!x) return -1;
  return (x.e ? x.e->visible : x.t->visible) ? 1 : 0;
}
// Both branches of the conditional name a field of the same type, so the chosen field can be
// assigned to directly. The flashing setters below use the same form.
int siElementSetVisible(const std::string& name, bool visible) {
  Target x = ET(name);
  if (!x) return -1;
  (x.e ? x.e->visible : x.t->visible) = visible;
  return 1;
}
int siElementShow(const std::string& name) { return siElementSetVisible(name, true); }
int siElementHide(const std::string& name) { return siElementSetVisible(name, false); }

float siElementGetRotation(const std::string& name) {
  SIInterfaceElement* e = E(name);
  return e ? e->rotation : -1.0f;
}
int siElementSetRotation(const std::string& name, float angle) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->rotation = angle;
  return 1;
}
// The field is a uint8_t, so real values are 0 to 255 and -1 can only mean that the element was
// not found. The same holds for the alpha test and z order getters.
int siElementGetBlendType(const std::string& name) {
  SIInterfaceElement* e = E(name);
  return e ? e->blendType : -1;
}
int siElementSetBlendType(const std::string& name, uint8_t type) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->blendType = type;
  return 1;
}
int siElementGetAlphaTest(const std::string& name) {
  SIInterfaceElement* e = E(name);
  return e ? e->alphaRef : -1;
}
int siElementSetAlphaTest(const std::string& name, uint8_t reference) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->alphaRef = reference;
  return 1;
}
int siElementGetZOrder(const std::string& name) {
  SIInterfaceElement* e = E(name);
  return e ? e->zOrder : -1;
}
int siElementSetZOrder(const std::string& name, uint8_t z) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->zOrder = z;
  return 1;
}

// On a failed lookup the four references keep what the caller had in them.
int siElementGetPosition(const std::string& name, float& l, float& t, float& r, float& b) {
  Target x = ET(name);
  if (!x) return -1;
  if (x.e) {
    l = x.e->rect.left;
    t = x.e->rect.top;
    r = x.e->rect.right;
    b = x.e->rect.bottom;
  } else {
    l = x.t->x;
    t = x.t->y;
    // A text has a point and no rectangle, so the right and bottom values are given as 0.
    r = b = 0;
  }
  return 1;
}
int siElementSetPosition(const std::string& name, float l, float t, float r, float b) {
  Target x = ET(name);
  if (!x) return -1;
  if (x.e) {
    // SetRect also recomputes the screen rectangle. Writing rect alone would leave the old one in
    // place.
    x.e->SetRect(l, t, r, b);
  } else {
    // Only the first two values apply to a text; r and b are ignored.
    x.t->x = l;
    x.t->y = t;
  }
  return 1;
}
// Only elements have a centre, so the name of a static text is logged as not found.
int siElementGetCenterPos(const std::string& name, float& cx, float& cy) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->GetCenter(cx, cy);
  return 1;
}
int siElementSetCenterPos(const std::string& name, float cx, float cy) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->SetCenter(cx, cy);
  return 1;
}
int siElementGetMetrics(const std::string& name) {
  SIInterfaceElement* e = E(name);
  return e ? int(e->metrics) : -1;
}
int siElementSetMetrics(const std::string& name, int mode) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  // The number comes from a script, so it is checked before the cast to the enum: 0 to 3 pass,
  // while -1 or 4 is logged and the old mode stays.
  if (mode < Relative || mode > ClipByParent) {
    LOG_MSG(3, "element [" + name + "]: no metrics mode " + std::to_string(mode));
    return -1;
  }
  e->metrics = MetricsMode(mode);
  return 1;
}
int siElementGetSizeMode(const std::string& name) {
  SIInterfaceElement* e = E(name);
  return e ? int(e->sizeMode) : -1;
}
int siElementSetSizeMode(const std::string& name, int mode) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  // Same check as for the metrics, with 0 to 2 as the valid modes.
  if (mode < FreeProportion || mode > KeepOriginalSpriteSize) {
    LOG_MSG(3, "element [" + name + "]: no size mode " + std::to_string(mode));
    return -1;
  }
  e->sizeMode = SizeMode(mode);
  return 1;
}
ARGBColor siElementGetColor(const std::string& name) {
  Target x = ET(name);
  // The return type has no room for an error code, so a missing object gives a colour with all
  // four channels 0.
  if (!x) return ARGBColor(0, 0, 0, 0);
  return x.e ? x.e->GetColor() : x.t->colour;
}
int siElementSetColor(const std::string& name, const ARGBColor& colour) {
  Target x = ET(name);
  if (!x) return -1;
  // Elements go through the virtual SetColor, so a kind that overrides it keeps control of its
  // colour. Texts have the plain field.
  if (x.e)
    x.e->SetColor(colour);
  else
    x.t->colour = colour;
  return 1;
}
int siElementIsFlashing(const std::string& name) {
  Target x = ET(name);
  if (!x) return -1;
  return (x.e ? x.e->flashing : x.t->flashing) ? 1 : 0;
}
// Changes only the flag; the half period and the timer stay as they are.
int siElementSetFlashing(const std::string& name, bool on) {
  Target x = ET(name);
  if (!x) return -1;
  (x.e ? x.e->flashing : x.t->flashing) = on;
  return 1;
}
// The value is the half period, not the length of a whole flash.
float siElementGetFlashingTTL(const std::string& name) {
  Target x = ET(name);
  if (!x) return -1.0f;
  return x.e ? x.e->flashHalfPeriod : x.t->flashHalfPeriod;
}
// The timer restarts at two half periods, one whole flash: h = 0.5 sets it to 1.0. The flashing
// flag is not touched.
int siElementSetFlashingTTL(const std::string& name, float h) {
  Target x = ET(name);
  if (!x) return -1;
  (x.e ? x.e->flashHalfPeriod : x.t->flashHalfPeriod) = h;
  (x.e ? x.e->flashTimer : x.t->flashTimer) = 2 * h;
  return 1;
}
// Sets the flag, the half period and the timer in one call, so the flash starts from a full period
// whatever the timer held before.
int siElementSetFlashingParam(const std::string& name, bool on, float h) {
  Target x = ET(name);
  if (!x) return -1;
  (x.e ? x.e->flashing : x.t->flashing) = on;
  (x.e ? x.e->flashHalfPeriod : x.t->flashHalfPeriod) = h;
  (x.e ? x.e->flashTimer : x.t->flashTimer) = 2 * h;
  return 1;
}
// Gives the settings only; the offsets and the timer of the running scroll are not reported.
int siElementGetScrollParams(const std::string& name, float& stepU, float& stepV, float& interval) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  stepU = e->scrollStepU;
  stepV = e->scrollStepV;
  interval = e->scrollInterval;
  return 1;
}
int siElementSetScrollParams(const std::string& name, float stepU, float stepV, float interval) {
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  e->SetScrolling(stepU, stepV, interval);
  return 1;
}
int siElementSetColorLerpParam(const std::string& name, const ARGBColor& end, float speed) {
  Target x = ET(name);
  if (!x) return -1;
  if (x.e)
    x.e->StartColorFade(end, speed);
  else
    x.t->StartColorFade(end, speed);
  return 1;
}
int siElementIsOnTop(const std::string& name) {
  SIInterfaceElement* e = E(name, "wrong element name or parent name");
  return e ? (e->onTop ? 1 : 0) : -1;
}
// The manager's Draw reads this flag on top-level elements and draws those that have it after the
// static texts.
int siElementSetOnTop(const std::string& name, bool on) {
  SIInterfaceElement* e = E(name, "wrong element name or parent name");
  if (!e) return -1;
  e->onTop = on;
  return 1;
}
// The manager does the lookups and the logging here. Besides 1 and -1 the result can be 0, when an
// element is named as its own parent. An empty parent name is refused, so this call cannot make an
// element top-level again.
int siElementSetParent(const std::string& name, const std::string& parent) {
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return -1;
  return m->SetParent(name, parent);
}
// An empty string means that the element was not found, and "NULL" that it exists but has no
// parent.
std::string siElementGetParent(const std::string& name) {
  SIInterfaceElement* e = E(name);
  if (!e) return "";
  return e->parent ? e->parent->name : "NULL";
}

// ---- image sets -----------------------------------------------------------------------

int imageSetAddSprite(const std::string& name, const std::string& sprite) {
  // The sprite is looked up before the kind of the element is checked, so when both are wrong only
  // the missing sprite is logged.
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  SISprite* s = SpriteOrLog(sprite);
  if (!s) return -1;
  auto* set = dynamic_cast<SIImageSet*>(e);
  if (!set) {
    LOG_MSG(3, "element with name [" + name + "] not image set class");
    return -1;
  }
  // The set stores the manager's own pointer; the sprite stays owned by the manager.
  set->AddSprite(s);
  return 1;
}
// -1 stands for a missing set as well as for one that is empty or has nothing chosen yet.
int imageSetGetCurrent(const std::string& name) {
  SIImageSet* s = S(name);
  return s ? s->Current() : -1;
}
// CurrentName gives the same "wrong_name" when no valid sprite is current, so the text does not
// tell the two cases apart.
std::string imageSetGetCurrentName(const std::string& name) {
  SIImageSet* s = S(name);
  return s ? s->CurrentName() : "wrong_name";
}
int imageSetSetCurrent(const std::string& name, uint32_t index) {
  SIImageSet* s = S(name);
  // The bound is checked while the index is still unsigned, so a huge value is refused before the
  // cast could make it negative. An index out of range is not logged.
  if (!s || index >= s->sprites.size()) return -1;
  return s->SetCurrent(int32_t(index));
}
int imageSetSetCurrentName(const std::string& name, const std::string& sprite) {
  SIImageSet* s = S(name);
  return s ? s->SetCurrentByName(sprite) : -1;
}

// ---- static texts ---------------------------------------------------------------------

int staticTextGetNumSimbols(const std::string& name) {
  SIStaticText* t = T(name);
  return t ? t->shownChars : -1;
}
int staticTextSetNumSimbols(const std::string& name, uint32_t count) {
  SIStaticText* t = T(name);
  if (!t) return -1;
  // shownChars is signed, so larger counts are capped: 0xFFFFFFFF is stored as 2147483647 and not
  // as -1.
  t->shownChars = count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(count);
  return 1;
}
int staticTextSetFont(const std::string& name, uint32_t font) {
  if (name.empty()) {
    LOG_MSG(3, "wrong element name");
    return -1;
  }
  // The range test comes first, so GameFonts is not read past its end. A slot in range that holds
  // no font is refused as well. The text is looked up only afterwards, so a bad font is logged
  // even if the text does not exist.
  if (font >= uint32_t(GAME_FONTS) || !GameFonts[font]) {
    LOG_MSG(3, "wrong font number");
    return -1;
  }
  SIStaticText* t = T(name);
  if (!t) return -1;
  t->SetFont(int32_t(font));
  return 1;
}
// The length of the whole stored text, no matter how many characters are set to be shown.
int staticTextGetOriginalLen(const std::string& name) {
  SIStaticText* t = T(name);
  return t ? int(t->text.size()) : -1;
}
int staticTextSetRowWidthHeight(const std::string& name, float width, float height) {
  SIStaticText* t = T(name);
  if (!t) return -1;
  t->rowWidth = width;
  t->rowHeight = height;
  return 1;
}

// ---- digit counters -------------------------------------------------------------------

int digitCounterAddSprite(const std::string& name, const std::string& sprite) {
  // The checks run in the same order as in imageSetAddSprite: element, sprite, then kind.
  SIInterfaceElement* e = E(name);
  if (!e) return -1;
  SISprite* s = SpriteOrLog(sprite);
  if (!s) return -1;
  auto* d = dynamic_cast<SIDigitCounter*>(e);
  if (!d) {
    LOG_MSG(3, "element with name [" + name + "] not  digit counter class");
    return -1;
  }
  d->AddSprite(s);
  return 1;
}
// There is no result to test: a wrong name shows up only in the log, and nothing changes.
void digitCounterSetValue(const std::string& name, uint32_t value) {
  if (SIDigitCounter* d = D(name)) d->SetValue(value);
}
// counterRect is a field of the counter itself, apart from the rect that siElementSetPosition
// changes. The alpha test, blend type and colour functions below also use the counter's own
// fields.
void digitCounterSetRect(const std::string& name, float l, float t, float r, float b) {
  if (SIDigitCounter* d = D(name)) d->counterRect = SIRect{l, t, r, b};
}
int digitCounterGetRect(const std::string& name, float& l, float& t, float& r, float& b) {
  if (SIDigitCounter* d = D(name)) {
    l = d->counterRect.left;
    t = d->counterRect.top;
    r = d->counterRect.right;
    b = d->counterRect.bottom;
  }
  return 1;
}
void digitCounterSetAlphaTest(const std::string& name, uint8_t reference) {
  if (SIDigitCounter* d = D(name)) d->digitAlphaRef = reference;
}
uint8_t digitCounterGetAlphaTest(const std::string& name) {
  SIDigitCounter* d = D(name);
  // The return type is unsigned and cannot hold -1, so 255 marks a missing counter. A stored 255
  // looks the same.
  return d ? d->digitAlphaRef : 255;
}
void digitCounterSetBlendType(const std::string& name, uint8_t type) {
  if (SIDigitCounter* d = D(name)) d->digitBlend = type;
}
uint8_t digitCounterGetBlendType(const std::string& name) {
  SIDigitCounter* d = D(name);
  return d ? d->digitBlend : 255;
}
// The channels come out as r, g, b, a, and on a missing counter the four references are left
// alone.
uint8_t digitCounterGetColor(const std::string& name, float& r, float& g, float& b, float& a) {
  SIDigitCounter* d = D(name);
  if (!d) return 255;
  r = d->counterColour.r;
  g = d->counterColour.g;
  b = d->counterColour.b;
  a = d->counterColour.a;
  return 1;
}
uint8_t digitCounterSetColor(const std::string& name, float r, float g, float b, float a) {
  SIDigitCounter* d = D(name);
  if (!d) return 255;
  // ARGBColor takes alpha first, while this function takes it last.
  d->counterColour = ARGBColor(a, r, g, b);
  return 1;
}

// ---- other ----------------------------------------------------------------------------

void setAimColor(const ARGBColor& colour) { AimColor = PackARGB(colour); }
// Both crosshair colours are globals in packed form and not fields of the manager, so deleting the
// manager does not change them.
void setSelectAimColor(const ARGBColor& colour) { SelectAimColor = PackARGB(colour); }

MouseEvent getMouseState() {
  const SIMouseState& m = InterfaceMouseState;
  MouseEvent e;
  // Update keeps the position within the screen in pixels, so the fractions run from 0 to 1: 256
  // on a screen 1024 wide gives 0.25.
  e.posX = m.posX / ScreenWidth;
  e.posY = m.posY / ScreenHeight;
  e.b1Down = m.button[0].down;
  e.b1Up = m.button[0].up;
  e.b1Click = m.button[0].click;
  e.b2Down = m.button[1].down;
  e.b2Up = m.button[1].up;
  e.b2Click = m.button[1].click;
  e.b3Down = m.button[2].down;
  e.b3Up = m.button[2].up;
  e.b3Click = m.button[2].click;
  return e;
}

// Unlike the script functions above, this does not log an unknown name, so it can be used to ask
// before creating.
bool SIElementExists(const std::string& name) {
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return false;
  return m->FindElement(name) != nullptr;
}
bool SISpriteExists(const std::string& name) {
  ScripInterfaceManager* m = GetScriptInterface();
  return m && m->FindSprite(name) != nullptr;
}
