/*
 * Builds and shows the entries the handheld lists: texts, sounds, pictures, info entries and
 * tasks. Each constructor fills in names and paths, then creates script-interface elements under
 * those names; Show and Hide later address the elements by name alone. The background variants add
 * a panel that all items of the class share, so showing one item moves it and hiding one hides it
 * for the whole class. Files are checked against the game folder before loading, and a failed load
 * is logged while the item stays in existence.
 */
#include "Corvath/InterfaceData.h"

#include "Misc/GameConfig.h"
#include "file_system/file_system.h"
#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "ScriptInterface/SIFunctions.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"

namespace {

constexpr const char* kTextBackground = "TEXTURES/corvath/textBackground.dds";
constexpr const char* kInfoBackground = "TEXTURES/corvath/infoMenu_descrip.dds";
constexpr const char* kInfoMenu = "TEXTURES/corvath/infoMenu.dds";

// Item files come from scripts and saves: one that leaves the game folder is
// refused (logged) and its element is not made.
bool Allowed(const std::string& file) {
  // An empty name has no path to check, so it passes and goes on to the loader.
  if (file.empty() || IsInsideGameFolder(file)) return true;
  LOG_MSG(1, "handheld item: the file [" + file + "] leaves the game folder; refused");
  return false;
}

void LogFailure(const char* what, const std::string& file) { LOG_MSG(1, std::string(what) + file); }

// A refused file gives 0, which the callers' test against 1 treats like a failed load, so the log
// gets both the refusal and the caller's own message.
int TextFromFile(const std::string& element, const std::string& file, uint32_t line) {
  return Allowed(file) ? addStaticTextFromUniFile(element, file, line) : 0;
}

int SpriteFromFile(const std::string& sprite, const std::string& file, int l, int t, int r, int b) {
  return Allowed(file) ? addScriptSprite(sprite, file, l, t, r, b) : 0;
}

// The class's one panel, made by its first item.
void SharedBackground(const std::string& element, const char* texture, bool info) {
  // The first item of a class creates the panel; later ones find it by name and leave its sprite,
  // colour and current visibility alone.
  if (SIElementExists(element)) return;
  const std::string sprite = element + "Sprite";
  addScriptSprite(sprite, texture, 0, 0, 512, info ? 512 : 376);
  addStaticImage(element, sprite, "");
  siElementSetColor(element, ARGBColor(255, 255, 255, 255));
  siElementSetBlendType(element, 1);
  siElementHide(element);
}

void ShowAt(const std::string& element, float l, float t, float r, float b) {
  siElementSetPosition(element, l, t, r, b);
  siElementShow(element);
}

// Without a hero the origin stands in, so a sound can still be given a position.
Vec3 HeroPosition() {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero ? hero->position : Vec3(0, 0, 0);
}

}  // namespace

// These names belong to the classes, yet the archive stores one with each background item and a
// load refuses any other value. Renaming one therefore makes existing saves unreadable.
const std::string TextDataBackground::backgroundElement = "TextDataBackground";
const std::string SoundDataBackground::backgroundElement = "SoundDataBackground";
const std::string PictureDataBackground::backgroundElement = "PictureDataBackground";
const std::string InfoDataBackground::backgroundElement = "InfoDataBackground";

// Needs dataName to be set already, because the title element's name comes from it: "map" gives
// "mapSprite". The title starts hidden.
void InterfaceData::MakeListTitle(int32_t nameLine) {
  name = dataName + "Sprite";
  if (addStaticTextFromUniFile(name, kCorvathTitlesFile, uint32_t(nameLine)) != 1)
    LOG_MSG(1, "error add dataNameText from scripts/corvath/files.txt line " + std::to_string(nameLine));
  siElementHide(name);
}

// ---- texts -----------------------------------------------------------------------------------

TextData::TextData(const std::string& data, const std::string& textFile, int32_t nameLine) {
  // The file's path doubles as the name of the text element, so two items made from the same file
  // address the same element.
  file = textElement = textFile;
  dataName = data;
  MakeListTitle(nameLine);
  if (TextFromFile(textElement, textFile, 1) != 1) LogFailure("error add dataFile ", textFile);
  siElementHide(textElement);
}

void TextData::SetFont(int32_t font) { staticTextSetFont(textElement, uint32_t(font)); }

// The text is anchored at the point (l, t), and r is handed on as the row width, not as a right
// edge. The bottom value is unused.
void TextData::Show(float l, float t, float r, float) {
  viewed = true;
  siElementShow(textElement);
  siElementSetPosition(textElement, l, t, l, t);
  staticTextSetRowWidthHeight(textElement, r, 0.018f);
}

void TextData::Hide() { siElementHide(textElement); }

TextDataBackground::TextDataBackground(const std::string& data, const std::string& textFile, int32_t nameLine)
    : TextData(data, textFile, nameLine) {
  SharedBackground(backgroundElement, kTextBackground, false);
}

// The margins are in the same units as the rectangle. With side margins of 0.02 and 0.03, a panel
// from 0.1 to 0.5 gives text from 0.12 to 0.47 and rows 0.35 wide.
void TextDataBackground::PlaceText(float l, float t, float r, float b) {
  staticTextSetRowWidthHeight(textElement, (r - l) - (marginLeft + marginRight), 0.015f);
  siElementShow(textElement);
  siElementSetPosition(textElement, l + marginLeft, t + marginTop, r - marginRight, b - marginBottom);
}

void TextDataBackground::Show(float l, float t, float r, float b) {
  viewed = true;
  PlaceText(l, t, r, b);
  ShowAt(backgroundElement, l, t, r, b);
}

// Unlike Show, this leaves viewed untouched, so the panel can appear, with or without its text,
// and the item does not count as viewed.
void TextDataBackground::ShowBackground(float l, float t, float r, float b, bool withText) {
  if (withText)
    PlaceText(l, t, r, b);
  else
    siElementHide(textElement);
  ShowAt(backgroundElement, l, t, r, b);
}

void TextDataBackground::Hide() {
  TextData::Hide();
  siElementHide(backgroundElement);
}

// ---- sounds ----------------------------------------------------------------------------------

SoundData::SoundData(const std::string& data, const std::string& soundFile, int32_t nameLine) {
  file = soundFile;
  dataName = data;
  MakeListTitle(nameLine);
  LoadSoundFile();
}

// Also called after a load: the sound number read from the archive belongs to the run that saved
// it and has to be replaced by one from this run. A value of -1 marks a silent item, which Show
// and Hide skip.
void SoundData::LoadSoundFile() {
  const Vec3 origin(0, 0, 0);
  sound = Allowed(file) ? LoadSound(file.c_str(), 10, 5000, 0, true, &origin, 0, false, true) : -1;
  if (sound != -1) return;
  // A file that is there but not loaded (the sound off, no sound device) is
  // no missing file: the item stays, silent, and the log says why.
  if (!file.empty() && ResFileExists(file.c_str()))
    LOG_MSG(1, "handheld item: the sound [" + file + "] is not loaded: " +
                   (GameConfig.soundOn ? "the sound device did not take it" : "the sound is off"));
  else
    LogFailure("error add dataFile ", file);
}

// The item counts as viewed even when nothing can be played, because the flag is set before the
// sound is tested. The rectangle has no use here; the sound is placed where the hero stands at
// this call.
void SoundData::Show(float, float, float, float) {
  viewed = true;
  if (sound == -1 || !GameConfig.soundOn) return;
  const Vec3 at = HeroPosition();
  PlaySound3D(CheckSoundIndex(sound), 0, false, &at);
}

void SoundData::Hide() {
  if (sound != -1 && GameConfig.soundOn) StopSound(CheckSoundIndex(sound));
}

SoundDataBackground::SoundDataBackground(const std::string& data, const std::string& soundFile, int32_t nameLine)
    : SoundData(data, soundFile, nameLine) {
  SharedBackground(backgroundElement, kTextBackground, false);
}

// Only the panel uses the rectangle; the base class ignores it and starts the sound.
void SoundDataBackground::Show(float l, float t, float r, float b) {
  SoundData::Show(l, t, r, b);
  ShowAt(backgroundElement, l, t, r, b);
}

void SoundDataBackground::Hide() {
  SoundData::Hide();
  siElementHide(backgroundElement);
}

// ---- pictures --------------------------------------------------------------------------------

PictureData::PictureData(const std::string& data, const std::string& pictureFile, int32_t nameLine) {
  // The path serves as the sprite's name, the element's name and the texture file, and it is kept
  // in pictureElement; file is not set here.
  pictureElement = pictureFile;
  dataName = data;
  MakeListTitle(nameLine);
  // Photos are recognised by their path and cut to the rows 102 to 409. That is 512 by 307, a
  // ratio of about 1.67, nearly the same as the 426 by 256 of other pictures, so both kinds fit
  // the same rectangle without visible stretching.
  const bool photo = pictureFile.find("scripts/corvath/screen") != std::string::npos;
  const int made = photo ? SpriteFromFile(pictureFile, pictureFile, 0, 102, 512, 409)
                         : SpriteFromFile(pictureFile, pictureFile, 0, 0, 426, 256);
  if (made != 1) LogFailure("error add dataFile ", pictureFile);
  addStaticImage(pictureElement, pictureFile, "");
  if (photo) {
    siElementSetBlendType(pictureElement, 0);
    siElementSetColor(pictureElement, ARGBColor(0, 255, 255, 255));
  }
}

void PictureData::Show(float l, float t, float r, float b) {
  viewed = true;
  ShowAt(pictureElement, l, t, r, b);
}

void PictureData::Hide() { siElementHide(pictureElement); }

PictureDataBackground::PictureDataBackground(const std::string& data, const std::string& pictureFile,
                                             int32_t nameLine)
    : PictureData(data, pictureFile, nameLine) {
  SharedBackground(backgroundElement, kTextBackground, false);
}

void PictureDataBackground::Show(float l, float t, float r, float b) {
  viewed = true;
  // The margins are set anew at each Show, so values read from a save do not affect the placement.
  // A panel from 0 to 0.4 across puts the picture between 0.026 and 0.361.
  marginLeft = 0.026f;
  marginRight = 0.039f;
  marginTop = 0.05f;
  marginBottom = 0.071f;
  ShowAt(pictureElement, l + marginLeft, t + marginTop, r - marginRight, b - marginBottom);
  ShowAt(backgroundElement, l, t, r, b);
}

void PictureDataBackground::Hide() {
  PictureData::Hide();
  siElementHide(backgroundElement);
}

// ---- info entries ----------------------------------------------------------------------------

InfoData::InfoData(const std::string& data, const std::string& text, const std::string& picture, int32_t line) {
  file = textElement = textFile = text;
  pictureElement = pictureFile = picture;
  dataName = data;
  // Build reads the members and not the arguments, so the title line and all paths must be stored
  // before it runs.
  nameLine = line;
  listed = true;
  Build();
}

void InfoData::Build() {
  MakeListTitle(nameLine);
  if (TextFromFile(textElement, textFile, 1) != 1) LogFailure("error add dataFile ", textFile);
  siElementHide(textElement);
  // The sprite is named after the text file although its texture is the picture file. The image
  // element below has to ask for that same name, or it would not get this sprite.
  if (SpriteFromFile(textFile, pictureFile, 0, 0, 512, 512) != 1) LogFailure("error add dataFile ", pictureFile);
  addStaticImage(pictureElement, textFile, "");
  siElementSetBlendType(pictureElement, 1);
  siElementHide(pictureElement);
}

// The font is remembered as well as applied, because the background variant sets it again from
// fontIndex on each Show.
void InfoData::SetFont(int32_t font) {
  fontIndex = font;
  staticTextSetFont(textElement, uint32_t(font));
}

void InfoData::Show(float l, float t, float r, float b) {
  viewed = true;
  siElementShow(textElement);
  siElementSetPosition(textElement, l, t, r, b);
  ShowAt(pictureElement, l, t, r, b);
}

void InfoData::Hide() {
  siElementHide(textElement);
  siElementHide(pictureElement);
}

InfoDataBackground::InfoDataBackground(const std::string& data, const std::string& text,
                                       const std::string& picture, int32_t line)
    : InfoData(data, text, picture, line) {
  SharedBackground(backgroundElement, kInfoBackground, true);
}

// The offsets are fractions of the panel's size here, not absolute margins as in the text and
// picture panels. For a panel from 0.1 to 0.6, w is 0.5, and a textLeft of 0.2 starts the text at
// 0.1 + 0.2 * 0.5 = 0.2. The row width instead loses a fixed 0.18, leaving 0.32, so the panel must
// be wider than 0.18.
void InfoDataBackground::Show(float l, float t, float r, float b) {
  viewed = true;
  const float w = r - l, h = b - t;
  staticTextSetRowWidthHeight(textElement, w - 0.18f, 0.015f);
  staticTextSetFont(textElement, uint32_t(fontIndex));
  siElementShow(textElement);
  siElementSetPosition(textElement, l + textLeft * w, t + textTop * h, r, b);
  siElementShow(pictureElement);
  // The picture lies within the panel's rectangle, so it is raised to stay visible in front of it.
  siElementSetOnTop(pictureElement, true);
  siElementSetPosition(pictureElement, l + pictureLeft * w, t + pictureTop * h, r - pictureRight * w,
                       b - pictureBottom * h);
  ShowAt(backgroundElement, l, t, r, b);
}

void InfoDataBackground::Hide() {
  InfoData::Hide();
  siElementHide(backgroundElement);
}

// ---- tasks -----------------------------------------------------------------------------------

TaskData::TaskData(const std::string& data, const std::string& text, int32_t line, float x, float y, float z) {
  // The element is named after the task and not after its text file, since several tasks can take
  // different lines of one file. Two tasks with the same data name would share their elements.
  textElement = dataName = data;
  target = Vec3(x, y, z);
  textFile = text;
  textLine = line;
  checkedBoxElement = "on_check_box" + data;
  uncheckedBoxElement = "off_check_box" + data;
  Build();
  executed = false;
}

void TaskData::Build() {
  if (TextFromFile(textElement, textFile, uint32_t(textLine)) != 1) LogFailure("error add corvathTask ", textFile);
  siElementSetColor(textElement, ARGBColor(255, 255, 255, 255));
  siElementHide(textElement);
  const std::string off = "CorvathTasksOffCheckBox" + dataName, on = "CorvathTasksOnCheckBox" + dataName;
  addScriptSprite(off, kInfoMenu, 51, 470, 77, 497);
  addScriptSprite(on, kInfoMenu, 84, 470, 111, 497);
  // Each box element is paired with its own sprite, the checked one with "on"; swapping them would
  // show finished tasks as open.
  for (const auto& [element, sprite] : {std::pair{checkedBoxElement, on}, std::pair{uncheckedBoxElement, off}}) {
    addStaticImage(element, sprite, "");
    siElementSetColor(element, ARGBColor(255, 255, 255, 255));
    siElementSetBlendType(element, 1);
    siElementHide(element);
  }
}

void TaskData::SetFont(int32_t font) { staticTextSetFont(textElement, uint32_t(font)); }

void TaskData::Show(float l, float t, float r, float) {
  viewed = true;
  siElementShow(textElement);
  siElementSetPosition(textElement, l, t, l, t);
  // The executed flag is read at each Show, so a change to it appears the next time the row is
  // shown.
  const std::string& shown = executed ? checkedBoxElement : uncheckedBoxElement;
  const std::string& other = executed ? uncheckedBoxElement : checkedBoxElement;
  // The flag may have changed since the last Show, and the box drawn then would otherwise remain
  // beside the new one.
  siElementHide(other);
  // The box is measured back from the right edge: with r at 0.4 it spans 0.3175 to 0.33, whatever
  // the length of the text.
  ShowAt(shown, r - 0.0125f - 0.07f, t, r - 0.07f, t + 0.015625f);
}

// Both boxes are hidden without asking executed, which may have changed while the row was visible.
void TaskData::Hide() {
  siElementHide(textElement);
  siElementHide(checkedBoxElement);
  siElementHide(uncheckedBoxElement);
}
