// The help panel of game mode 2: a line of "txt/dialogs.txt" in a framed box,
// fading in over 3 s, staying 3 s and fading out over 3 s; its timer and line
// are kept in the hero state's file.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "Interface/HeroHuds.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"

namespace {

constexpr const char* kDialogs = "txt/dialogs.txt";
constexpr const char* kSprite = "QV_HUD_help_background_sprite";
constexpr const char* kTexture = "TEXTURES/Interface/helper.dds";
constexpr float kFadeIn = 3, kStay = 6, kEnd = 9;

std::unique_ptr<HelpPanel> g_panel;

bool WithAbilities() { return ReadHeroHud().abilities != nullptr; }

}  // namespace

HelpPanel::HelpPanel() {
  // The script interface keeps its elements over a level load and brings
  // them back with a saved game: a panel made again takes the element it
  // finds (with the frame it was made with) instead of adding it a second
  // time, and places it for the HUD in use.
  const bool tavek = WithAbilities();
  if (!SIElementExists(element)) {
    if (tavek)
      addScriptSprite(kSprite, kTexture, 0, 0, 390, 110);
    else
      addScriptSprite(kSprite, kTexture, 0, 133, 390, 243);
    addStaticImage(element, kSprite, "");
  }
  if (tavek)
    siElementSetPosition(element, 0.06015625f, 0.7587891f, 0.3640625f, 0.8662109f);
  else
    siElementSetPosition(element, 0.01875f, 0.8232422f, 0.321875f, 0.9306641f);
  siElementSetBlendType(element, 1);
  siElementHide(element);
}

void HelpPanel::ShowLine(int32_t n) {
  std::vector<char16_t> buffer(TEXT_BUFFER_CHARS, 0);
  LoadTextById(kDialogs, n, buffer.data());
  if (buffer[0] == 0) return;
  text = buffer.data();
  line = n;
  timer = 0;
}

void HelpPanel::Hide() { siElementHide(element); }

void HelpPanel::Update() {
  if (text.empty()) {
    siElementHide(element);
    timer = 0;
    line = -1;
    return;
  }
  timer += HudFrameTime();
  const float t = timer;
  if (t > kEnd) {
    text.clear();
    timer = 0;
    return;
  }
  float v = 255;
  if (t < kFadeIn) v = t * 255 / 3;
  if (t > kStay) v = (kEnd - t) * 255 / 3;
  siElementSetColor(element, ARGBColor(v, v, v, v));
  siElementShow(element);
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return;
  const bool tavek = WithAbilities();
  const float x = (tavek ? 85.0f : 35.0f) / 1280 * ScreenWidth;
  const float y = (tavek ? 785.0f : 848.0f) / 1024 * ScreenHeight;
  const float right = (tavek ? 456.0f : 395.0f) / 1280 * ScreenWidth;
  m->QueueWrappedText(0, x, y, text, HudGrey(v), right, float(TextLineHeight), 128);
}

void HelpPanel::Save(std::ostream& out) const {
  boost::archive::binary_oarchive ar(out);
  ar.save_binary(&timer, 4);
  ar.save_binary(&line, 4);
}

bool HelpPanel::Load(std::istream& in) {
  float savedTimer = 0;
  int32_t savedLine = -1;
  try {
    CheckedBinaryIArchive ar(in);
    ar.load_binary(&savedTimer, 4);
    ar.load_binary(&savedLine, 4);
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("The help panel's saved state is refused: ") + e.what());
    return false;
  }
  if (!(savedTimer >= 0 && savedTimer <= kEnd) || savedLine < -1) {
    LOG_MSG(3, "The help panel's saved state is refused: a timer of " + std::to_string(savedTimer) + " or line " +
                   std::to_string(savedLine));
    return false;
  }
  if (savedLine != -1) {
    ShowLine(savedLine);
    // The fade goes on where it was saved (a line the table no longer holds
    // leaves the panel empty).
    if (!text.empty()) timer = savedTimer;
  }
  return true;
}

HelpPanel* GetHelpPanel() {
  if (!g_panel) g_panel = std::make_unique<HelpPanel>();
  return g_panel.get();
}

void DeleteHelpPanel() { g_panel.reset(); }

void PrepareHelpPanel() { MakeScriptTexture(kTexture); }
