/*
 * Runs the notebook as one global object that scripts feed and Update drives. An added table line
 * is appended to its page's text, which is then wrapped again into lines; the page methods queue
 * those lines on each Update while their page is open. Keys act in the Update that sees them,
 * while clicks found by Cursor wait in three flags for the next one. Opening takes the hero's
 * controls and closing or destruction returns them, so the two sides have to stay paired.
 */
#include "Corvath/notepad/notepad.h"

#include <algorithm>
#include <memory>

#include "App/Input.h"
#include "Boxes/ConfigUtils.h"
#include "Corvath/Lock.h"
#include "Hero/HeroScripts.h"
#include "Misc/Conversions.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "PersonControllers/PersonScript.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/SoundObject.h"
#include "persons/Persons.h"

namespace {

std::unique_ptr<Notepad> g_Notepad;

constexpr float kClickPause = 0.4f;

}  // namespace

Notepad::Notepad() {
  IniSectionMap ini;
  if (!ConfigUtils::LoadIni(ini, NOTEPAD_CONFIG, "\t:=", true))
    LOG_MSG(3, std::string("Notepad: ") + NOTEPAD_CONFIG + " cannot be read; the notebook keeps its defaults");
  auto it = ini.find("notebook");
  if (it != ini.end()) {
    for (const auto& [key, raw] : it->second) {
      // A key with # or // anywhere in it counts as commented out; of a list of values only the
      // first is used.
      if (key.find('#') != std::string::npos || key.find("//") != std::string::npos) continue;
      std::vector<std::string> items;
      ConfigUtils::SplitList(key, raw, items);
      const std::string value = items.empty() ? std::string() : items.front();
      if (key == "texture") backgroundTexture = value;
      else if (key == "onSound") onSound = value;
      else if (key == "offSound") offSound = value;
      else if (key == "changePageSound") changePageSound = value;
      else if (key == "textData") textData = value;
      else if (key == "textLeft") textLeft = ToFloatDef(value, 0);
      else if (key == "textTop") textTop = ToFloatDef(value, 0);
      else if (key == "symbolsInString") charactersPerLine = int32_t(ToUIntDef(value, 0));
      else if (key == "mapLeft") mapRect[0] = ToFloatDef(value, 0);
      else if (key == "mapTop") mapRect[1] = ToFloatDef(value, 0);
      else if (key == "mapRight") mapRect[2] = ToFloatDef(value, 0);
      else if (key == "mapBottom") mapRect[3] = ToFloatDef(value, 0);
      else if (key == "stringOnPage") linesPerPage = int32_t(ToUIntDef(value, 0));
      else if (key == "stringShift") lineSpacing = ToFloatDef(value, 0);
      else if (key == "lefthand") leftHandTexture = value;
      else if (key == "righthand") rightHandTexture = value;
    }
  }
  // A page of no lines, or lines of no characters, cannot be laid out.
  linesPerPage = std::clamp(linesPerPage, 1, 1000);
  // A value that fell back to 0 above becomes 1 here.
  charactersPerLine = std::clamp(charactersPerLine, 1, 4096);
  // The destructor only hides the elements, so one found by name is reused with the sprites it
  // has; position, blending and visibility are set again in either case.
  if (!SIElementExists(backgroundElement)) {
    addScriptSprite("tinCretsNotepadBackgroundSprite", backgroundTexture, 0, 0, 800, 600);
    addStaticImage(backgroundElement, "tinCretsNotepadBackgroundSprite", "");
  }
  siElementSetPosition(backgroundElement, 0, 0, 1, 1);
  siElementSetBlendType(backgroundElement, 1);
  siElementHide(backgroundElement);
  if (!SIElementExists(cursorElement)) {
    addScriptSprite("tinCrestNotepadMouseSprite1", "textures/interface/cursors/cursor_base.dds", 0, 0, 32, 32);
    addScriptSprite("tinCrestNotepadMouseSprite2", leftHandTexture, 0, 0, 64, 64);
    addScriptSprite("tinCrestNotepadMouseSprite3", rightHandTexture, 0, 0, 64, 64);
    addImageSet(cursorElement, "");
    // This order fixes the indices Cursor selects by: 0 the plain pointer, 1 the left hand, 2 the
    // right hand.
    for (const char* s : {"tinCrestNotepadMouseSprite1", "tinCrestNotepadMouseSprite2", "tinCrestNotepadMouseSprite3"})
      imageSetAddSprite(cursorElement, s);
  }
  siElementSetBlendType(cursorElement, 1);
  siElementSetOnTop(cursorElement, true);
  imageSetSetCurrent(cursorElement, 0);
  siElementHide(cursorElement);
  LOG_MSG(2, "Notepad: " + std::to_string(linesPerPage) + " lines a page, " + std::to_string(charactersPerLine) +
                 " characters a line, text table [" + textData + "]");
}

Notepad::~Notepad() {
  if (state != Closed || justOpened_) ReleaseHero();
  HideAll();
}

// Counterpart of the four heroscript calls made on opening in Update; a restriction added there
// has to be lifted here too, since both closing and the destructor rely on it.
void Notepad::ReleaseHero() {
  heroscript::SetMainHeroRotLimits(1000, 1000);
  heroscript::DisableMainHeroRot(0);
  heroscript::SetMainHeroDisableMove(false);
  heroscript::DisableMainHeroHands(0);
}

void Notepad::HideAll() {
  siElementHide(backgroundElement);
  siElementHide(cursorElement);
  if (!mapElement.empty()) siElementHide(mapElement);
}

// The sound is placed at the hero, or at the origin when there is none. An index outside the sound
// table means that no sound could be made, and the call ends silently.
void Notepad::PlaySound(const std::string& file) {
  if (!GameConfig.soundOn || file.empty()) return;
  const int index = CreateSoundObject(file.c_str(), true);
  if (index < 0 || size_t(index) >= SoundObjectTable.size()) return;
  SoundObject& o = *SoundObjectTable[size_t(index)];
  const Person* hero = GetPerson(MainHeroIndex);
  o.SetPosition(hero ? hero->position : Vec3(0, 0, 0), o.minDistance, 1000.0f, 1.0f);
  o.Play(0, true);
}

void Notepad::Update(float dt) {
  if (IsActionPressed(84)) {
    if (state == Closed) {
      heroscript::DisableMainHeroRot(1);
      heroscript::DisableMainHeroHands(1);
      heroscript::SetMainHeroDisableMove(true);
      heroscript::SetMainHeroRotLimits(0, 0);
      const int hero = getMainHeroID();
      // The angles are kept so that closing can turn the hero back to where he faced on opening.
      savedRotX_ = getPersonRotX(hero);
      savedRotY_ = getPersonRotY(hero);
      justOpened_ = true;
    } else {
      state = Closed;
      HideAll();
      ReleaseHero();
      const int hero = getMainHeroID();
      setPersonRotX(hero, savedRotX_);
      setPersonRotY(hero, savedRotY_);
      PlaySound(offSound);
    }
  }
  // The click flags were set by Cursor in the previous Update. Cursor clears them when it runs
  // again below, so they have to be read before the page methods, and one click acts once.
  const bool next = IsActionPressed(85) || nextClick;
  const bool previous = IsActionPressed(86) || previousClick;
  const bool change = IsActionPressed(15) || switchClick;
  switch (state) {
    case Closed:
      // The flag tells a notebook just opened from one just closed, as both reach this case in the
      // same call as the key press. The first page is drawn on the next Update.
      if (justOpened_) {
        justOpened_ = false;
        state = TextPage;
        PlaySound(onSound);
      }
      break;
    case TextPage:
      UpdateTextPage(dt);
      if (change) {
        state = MapPage;
        PlaySound(changePageSound);
      } else if (next) {
        // Turns only if the next spread has at least one line. With 25 lines a page a spread holds
        // 50, so 50 lines stay on spread 0 and a 51st allows spread 1. The 64-bit product cannot
        // wrap.
        if ((uint64_t(textSpread) + 1) * 2 * uint64_t(linesPerPage) < textPageLines.size()) ++textSpread;
      } else if (previous && textSpread > 0) {
        --textSpread;
      }
      break;
    case MapPage:
      UpdateMapPage(dt);
      if (change) {
        state = TextPage;
        // UpdateTextPage never touches the picture, so it is hidden here, after UpdateMapPage has
        // shown it for the last time.
        if (!mapElement.empty()) siElementHide(mapElement);
        PlaySound(changePageSound);
      } else if (previous && mapSpread > 0) {
        --mapSpread;
      }
      break;
    default:
      break;
  }
}

void Notepad::QueueLine(const std::u16string& text, float x, int32_t row) {
  ScripInterfaceManager* si = GetScriptInterface();
  if (!si || text.empty()) return;
  // Positions are fractions of the screen: with textTop 0.1 and spacing 0.025, row 4 lies at 0.2,
  // which is pixel 120 on a screen 600 high.
  si->QueueText(0, x * ScreenWidth, (textTop + float(row) * lineSpacing) * ScreenHeight, text, 0xFF000000u, 128);
}

void Notepad::UpdateTextPage(float dt) {
  clickTimer += dt;
  siElementShow(backgroundElement);
  const size_t perPage = size_t(linesPerPage), first = size_t(textSpread) * 2 * perPage;
  for (size_t i = 0; i < perPage; ++i) {
    if (first + i < textPageLines.size()) QueueLine(textPageLines[first + i], textLeft, int32_t(i));
    if (first + perPage + i < textPageLines.size())
      QueueLine(textPageLines[first + perPage + i], textLeft + 0.5f, int32_t(i));
  }
  Cursor(0.21f, 0.27f);
}

void Notepad::UpdateMapPage(float dt) {
  clickTimer += dt;
  siElementShow(backgroundElement);
  if (mapSpread == 0) {
    for (size_t i = 0; i < size_t(linesPerPage) && i < mapPageLines.size(); ++i)
      QueueLine(mapPageLines[i], textLeft + 0.5f, int32_t(i));
    if (!mapElement.empty()) siElementShow(mapElement);
  }
  Cursor(0.29f, 0.35f);
}

void Notepad::Cursor(float switchFrom, float switchTo) {
  siElementShow(cursorElement);
  const MouseEvent mouse = getMouseState();
  // The limits are 1 less the cursor's size of 0.05 by 0.0625, which keeps the whole image on the
  // screen.
  const float x = std::min(mouse.posX, 0.95f), y = std::min(mouse.posY, 0.9375f);
  int image = 0;
  nextClick = previousClick = switchClick = false;
  auto click = [&](bool& flag) {
    // A button held down counts again only after more than 0.4 s, as the timer restarts with each
    // accepted click; otherwise the pages would turn on every frame.
    if (mouse.b1Down && clickTimer > kClickPause) {
      flag = true;
      clickTimer = 0;
    }
  };
  if (x < 0.1f && y > 0.8f) {
    image = 1;
    click(previousClick);
  }
  if (x > 0.9f && y > 0.8f) {
    image = 2;
    click(nextClick);
  }
  if (x > switchFrom && x < switchTo && y < 0.1f) click(switchClick);
  imageSetSetCurrent(cursorElement, uint32_t(image));
  siElementSetPosition(cursorElement, x, y, x + 0.05f, y + 0.0625f);
}

// Until this is called mapElement is empty, which is why the other methods test it before showing
// or hiding the picture. The picture starts hidden; UpdateMapPage shows it when the map page is
// open.
void Notepad::SetMapImage(const std::string& texture) {
  mapElement = "tinCrestNotepadMap";
  if (!SISpriteExists("tinCrestNotepadMapSprite"))
    addScriptSprite("tinCrestNotepadMapSprite", texture, 0, 0, 512, 512);
  if (!SIElementExists(mapElement)) addStaticImage(mapElement, "tinCrestNotepadMapSprite", "");
  siElementSetBlendType(mapElement, 1);
  siElementSetPosition(mapElement, mapRect[0], mapRect[1], mapRect[2], mapRect[3]);
  siElementHide(mapElement);
  siElementSetOnTop(mapElement, true);
}

namespace {

// A line added to a page: a space joins it to what is there unless that ends
// in one, so that the boundary words stay apart.
void Append(std::u16string& page, const std::u16string& line) {
  if (!page.empty() && !line.empty() && page.back() != u' ') page.push_back(u' ');
  page += line;
}

}  // namespace

void Notepad::AddTextPageData(int32_t line) {
  Append(textPageText, loadUniTextFromFile(textData, line));
  // The whole page is wrapped again, not just the new part, because the added text may continue
  // the last line.
  textPageLines = Reflow(textPageText, size_t(charactersPerLine));
}

void Notepad::AddMapPageData(int32_t line) {
  Append(mapPageText, loadUniTextFromFile(textData, line));
  mapPageLines = Reflow(mapPageText, size_t(charactersPerLine));
}

std::vector<std::u16string> Notepad::Reflow(const std::u16string& text, size_t perLine) {
  std::vector<std::u16string> lines;
  std::u16string current, rest = text;
  for (size_t space = rest.find(u' '); space != std::u16string::npos; space = rest.find(u' ')) {
    const std::u16string word = rest.substr(0, space + 1);
    // A word counts with its trailing space. At 10 characters a line, "alpha " (6) and "beta " (5)
    // make 11, so "alpha " is flushed and "beta " opens the next line.
    if (current.size() + word.size() > perLine) {
      size_t start = 0;
      // Newlines inside the flushed text split it further: "ab\ncd " becomes the lines "ab" and
      // "cd ".
      for (size_t br = current.find(u'\n'); br != std::u16string::npos; br = current.find(u'\n', start)) {
        lines.push_back(current.substr(start, br - start));
        start = br + 1;
      }
      lines.push_back(current.substr(start));
      current.clear();
    }
    current += word;
    rest.erase(0, space + 1);
  }
  current += rest;
  // The list therefore has at least one line; an empty text gives one empty line, which QueueLine
  // skips.
  lines.push_back(current);
  return lines;
}

Notepad* GetNotepad() { return g_Notepad.get(); }

void CreateNotepad() {
  // Released first, because its destructor hides elements that the new notebook shares by name and
  // may give the hero his controls back; a plain assignment would do that after the new one is
  // built.
  g_Notepad.reset();
  g_Notepad = std::make_unique<Notepad>();
}

void ReleaseNotepad() { g_Notepad.reset(); }

void addNotepadMapImage(const std::string& texture) {
  if (Notepad* n = GetNotepad()) n->SetMapImage(texture);
}
void addNotepadDataToTextPage(int32_t line) {
  if (Notepad* n = GetNotepad()) n->AddTextPageData(line);
}
void addNotepadDataToMapPage(int32_t line) {
  if (Notepad* n = GetNotepad()) n->AddMapPageData(line);
}
