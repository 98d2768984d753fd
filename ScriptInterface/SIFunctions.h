#pragma once
// The script interface's functions: level scripts call them by these names
// (the script runtime registers them), and the HUDs and the handheld call the
// same functions directly. Each finds the named object in the level's
// ScripInterfaceManager and reads or changes it; results are 1 done and -1
// failed (creation: 0), failures are logged, nothing throws.
#include <cstdint>
#include <string>

#include "ScriptInterface/SIElement.h"

// A sprite sheet's texture as a sprite takes it (a texture slot's handle, -1
// when the file cannot be read); made once, later calls find it. The load
// makes the sheets a level's scripts name with it, before the first frame.
int MakeScriptTexture(const std::string& file);

// Creation.
int addScriptSprite(const std::string& name, const std::string& file, int32_t l, int32_t t, int32_t r, int32_t b);
int addStaticImage(const std::string& name, const std::string& sprite, const std::string& parent);
int addImageSet(const std::string& name, const std::string& parent);
int addStaticTextFromUniFile(const std::string& name, const std::string& file, uint32_t line);
// While GameMode is 1 the floats are taken as left, bottom, right, top.
int addDigitCounter(const std::string& name, uint8_t digits, const std::string& parent, float l, float t, float r,
                    float b);

// Elements (and static texts where a text has the field).
int siElementIsVisible(const std::string& name);
int siElementSetVisible(const std::string& name, bool visible);
int siElementShow(const std::string& name);
int siElementHide(const std::string& name);
float siElementGetRotation(const std::string& name);
int siElementSetRotation(const std::string& name, float angle);
int siElementGetBlendType(const std::string& name);
int siElementSetBlendType(const std::string& name, uint8_t type);
int siElementGetAlphaTest(const std::string& name);
int siElementSetAlphaTest(const std::string& name, uint8_t reference);
int siElementGetZOrder(const std::string& name);
int siElementSetZOrder(const std::string& name, uint8_t z);
int siElementGetPosition(const std::string& name, float& l, float& t, float& r, float& b);
int siElementSetPosition(const std::string& name, float l, float t, float r, float b);
int siElementGetCenterPos(const std::string& name, float& cx, float& cy);
int siElementSetCenterPos(const std::string& name, float cx, float cy);
int siElementGetMetrics(const std::string& name);
int siElementSetMetrics(const std::string& name, int mode);
int siElementGetSizeMode(const std::string& name);
int siElementSetSizeMode(const std::string& name, int mode);
ARGBColor siElementGetColor(const std::string& name);
int siElementSetColor(const std::string& name, const ARGBColor& colour);
int siElementIsFlashing(const std::string& name);
int siElementSetFlashing(const std::string& name, bool on);
float siElementGetFlashingTTL(const std::string& name);
int siElementSetFlashingTTL(const std::string& name, float halfPeriod);
int siElementSetFlashingParam(const std::string& name, bool on, float halfPeriod);
int siElementGetScrollParams(const std::string& name, float& stepU, float& stepV, float& interval);
int siElementSetScrollParams(const std::string& name, float stepU, float stepV, float interval);
int siElementSetColorLerpParam(const std::string& name, const ARGBColor& end, float speed);
int siElementIsOnTop(const std::string& name);
int siElementSetOnTop(const std::string& name, bool on);
int siElementSetParent(const std::string& name, const std::string& parent);
std::string siElementGetParent(const std::string& name);

// Image sets.
int imageSetAddSprite(const std::string& name, const std::string& sprite);
int imageSetGetCurrent(const std::string& name);
std::string imageSetGetCurrentName(const std::string& name);
int imageSetSetCurrent(const std::string& name, uint32_t index);
int imageSetSetCurrentName(const std::string& name, const std::string& sprite);

// Static texts.
int staticTextGetNumSimbols(const std::string& name);
int staticTextSetNumSimbols(const std::string& name, uint32_t count);
int staticTextSetFont(const std::string& name, uint32_t font);
int staticTextGetOriginalLen(const std::string& name);
int staticTextSetRowWidthHeight(const std::string& name, float width, float height);

// Digit counters (rectangles in the order left, top, right, bottom here; the
// script registration takes them as left, bottom, right, top).
int digitCounterAddSprite(const std::string& name, const std::string& sprite);
void digitCounterSetValue(const std::string& name, uint32_t value);
void digitCounterSetRect(const std::string& name, float l, float t, float r, float b);
int digitCounterGetRect(const std::string& name, float& l, float& t, float& r, float& b);
void digitCounterSetAlphaTest(const std::string& name, uint8_t reference);
uint8_t digitCounterGetAlphaTest(const std::string& name);
void digitCounterSetBlendType(const std::string& name, uint8_t type);
uint8_t digitCounterGetBlendType(const std::string& name);
uint8_t digitCounterGetColor(const std::string& name, float& r, float& g, float& b, float& a);
uint8_t digitCounterSetColor(const std::string& name, float r, float g, float b, float a);

// The crosshair colours and the mouse.
void setAimColor(const ARGBColor& colour);
void setSelectAimColor(const ARGBColor& colour);
// The mouse state with the position in screen fractions.
MouseEvent getMouseState();

// Not for scripts: whether an element (an empty name is logged) or a sprite exists.
bool SIElementExists(const std::string& name);
bool SISpriteExists(const std::string& name);
