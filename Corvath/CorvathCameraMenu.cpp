/*
 * Runs the photo screen of the handheld as a small state machine driven by Update: browsing the
 * list, a short lead-in to the camera, the camera itself, viewing one photo and confirming a
 * deletion. The constructor creates the screen's elements hidden, and the states then show and
 * hide them by name. The photos live in a list handed in from outside, which TakePhoto appends to
 * and DeleteSelected erases from. Key presses share one repeat timer, so a press that leads into
 * another state does not act there at once. Open resets the selection, timers and shutter, while
 * Close hides the elements and the photos' titles and pictures.
 */
#include "Corvath/CorvathCameraMenu.h"

#include <algorithm>
#include <filesystem>

#include "App/Input.h"
#include "Corvath/InterfaceData.h"
#include "Hero/HeroState.h"
#include "Misc/GameConfig.h"
#include "Misc/HandheldLinks.h"
#include "Platform/DataPath.h"
#include "Render/Screenshots.h"
#include "ScriptInterface/SIFunctions.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"

namespace {

constexpr int kEscape = 63, kDown = 72, kLeft = 74, kRight = 76, kUp = 78, kEnter = 80, kPoint = 81;
constexpr const char* kInfoMenu = "TEXTURES/corvath/infoMenu.dds";
constexpr const char* kTitles = "TEXTURES/corvath/titles.dds";

// Indices into kElements, so the two must keep the same order and length; inserting a name in one
// place alone would make the code show or hide the wrong element.
enum Element {
  Background, SeeUnActive, SeeActive, SeeButton, DoButton, DoUnActive, DoActive, Lens, DeleteBackground, OnBox,
  OffBox, DeleteText, FreePlace
};

// Creates the element and leaves it hidden, so building the menu puts nothing on screen until a
// state shows it.
void Image(const char* element, const char* sprite, const char* parent, float l, float t, float r, float b) {
  addStaticImage(element, sprite, parent);
  siElementSetBlendType(element, 1);
  siElementSetPosition(element, l, t, r, b);
  siElementHide(element);
}

// Sprites are added in the order given, and that order is the index imageSetSetCurrent later
// takes: for the two buttons 0 is the unlit sprite and 1 the lit one.
void ImageSet(const char* element, const std::vector<std::string>& sprites, float l, float t, float r, float b) {
  addImageSet(element, "");
  for (const std::string& s : sprites) imageSetAddSprite(element, s);
  imageSetSetCurrent(element, 0);
  siElementSetBlendType(element, 1);
  siElementSetPosition(element, l, t, r, b);
  siElementHide(element);
}

int32_t LoadMenuSound(const char* file) {
  const Vec3 origin(0, 0, 0);
  return LoadSound(file, 10, 5000, 0, true, &origin, 0, false, true);
}

// The error_code overload does not throw; a check that fails counts as no such file.
bool PhotoFileExists(int32_t n) {
  std::error_code ec;
  return std::filesystem::exists(ResolveDataPath(PhotoFileName(n)), ec);
}

}  // namespace

std::string PhotoFileName(int32_t n) { return "scripts/corvath/screen" + std::to_string(n) + ".dds"; }

// Close hides every name in this table, so a new element of this screen belongs here as well as in
// Element.
const char* const CorvathCameraMenu::kElements[13] = {
    "CorvathCameraMenuBackground", "seeShootUnActiveBackground", "seeShootActiveBackground", "seeShootButton",
    "doShootButton",               "doShootUnActiveBackground",  "doShootActiveBackground",  "corvathLens",
    "deleteShootBackground",       "onCeckBox",                  "offCheckBox",              "deleteText",
    "freePlaceMarker"};

CorvathCameraMenu::CorvathCameraMenu(int32_t font) : listFont(font) {
  const auto& e = kElements;
  addScriptSprite("CorvathCameraMenuBackgroundSprite", kInfoMenu, 0, 0, 512, 374);
  Image(e[Background], "CorvathCameraMenuBackgroundSprite", "", 0, 0, 0.4f, 0.365234375f);
  siElementSetColor(e[Background], ARGBColor(255, 255, 255, 255));
  addScriptSprite("buttonUnActiveBackgroundSpriteCameraMenu", kInfoMenu, 20, 388, 212, 412);
  addScriptSprite("buttonActiveBackgroundSpriteCameraMenu", kInfoMenu, 228, 388, 420, 412);
  Image(e[SeeUnActive], "buttonUnActiveBackgroundSpriteCameraMenu", e[Background], 0.032f, 0.037f, 0.332f, 0.11f);
  Image(e[DoUnActive], "buttonUnActiveBackgroundSpriteCameraMenu", e[Background], 0.285f, 0.037f, 0.615f, 0.11f);
  Image(e[SeeActive], "buttonActiveBackgroundSpriteCameraMenu", e[Background], 0.032f, 0.037f, 0.332f, 0.11f);
  Image(e[DoActive], "buttonActiveBackgroundSpriteCameraMenu", e[Background], 0.285f, 0.037f, 0.615f, 0.11f);
  addScriptSprite("seeShootUnActiveButtonSprite", kTitles, 0, 530, 100, 550);
  addScriptSprite("seeShootActiveButtonSprite", kTitles, 0, 550, 100, 570);
  ImageSet(e[SeeButton], {"seeShootUnActiveButtonSprite", "seeShootActiveButtonSprite"}, 0.03125f, 0.0146484375f,
           0.1484375f, 0.0341796875f);
  addScriptSprite("doShootUnActiveButtonSprite", kTitles, 0, 570, 100, 590);
  addScriptSprite("doShootActiveButtonSprite", kTitles, 0, 590, 100, 610);
  ImageSet(e[DoButton], {"doShootUnActiveButtonSprite", "doShootActiveButtonSprite"}, 0.1328125f, 0.0146484375f,
           0.234375f, 0.0341796875f);
  addScriptSprite("corvathLensSprite", "TEXTURES/corvath/lens.dds", 0, 0, 128, 128);
  Image(e[Lens], "corvathLensSprite", "", 0.45f, 0.4375f, 0.55f, 0.5625f);
  addScriptSprite("deleteShootBackgroundSprite", "TEXTURES/corvath/UnlockGame2.dds", 25, 160, 230, 220);
  Image(e[DeleteBackground], "deleteShootBackgroundSprite", "", 0.11953125f, 0.1533203125f, 0.2796875f,
        0.2119140625f);
  // The delete dialog's pieces are set on top because the list stays visible behind them while the
  // dialog is up.
  siElementSetOnTop(e[DeleteBackground], true);
  addScriptSprite("corvatCheckBoxOffSprite", kInfoMenu, 51, 470, 77, 497);
  addScriptSprite("corvatCheckBoxOnSprite", kInfoMenu, 84, 470, 111, 497);
  Image(e[OffBox], "corvatCheckBoxOffSprite", "", 0.234375f, 0.169921875f, 0.2546875f, 0.1953125f);
  Image(e[OnBox], "corvatCheckBoxOnSprite", "", 0.234375f, 0.169921875f, 0.2546875f, 0.1953125f);
  siElementSetOnTop(e[OffBox], true);
  siElementSetOnTop(e[OnBox], true);
  addScriptSprite("corvatDeleteTextSprite", kTitles, 250, 260, 360, 280);
  Image(e[DeleteText], "corvatDeleteTextSprite", "", 0.1328125f, 0.1708984375f, 0.21875f, 0.1904296875f);
  siElementSetOnTop(e[DeleteText], true);
  std::vector<std::string> free;
  for (int k = 0; k < 6; ++k) {
    free.push_back("CorvathFreeSpaceSprite" + std::to_string(k));
    // The six pictures lie side by side, 60 pixels apart: k = 2 covers x from 260 to 320.
    addScriptSprite(free.back(), kInfoMenu, 140 + 60 * k, 435, 200 + 60 * k, 475);
  }
  ImageSet(e[FreePlace], free, 0.265625f, 0.244140625f, 0.3125f, 0.283203125f);
  moveSound = LoadMenuSound("SOUNDS/objects/corvath/moveUpDown.wav");
  closeSound = LoadMenuSound("SOUNDS/objects/corvath/newWindow.wav");
  openSound = LoadMenuSound("SOUNDS/objects/corvath/showData.wav");
  photoSound = LoadMenuSound("SOUNDS/objects/corvath/newFoto.wav");
  deleteSound = LoadMenuSound("SOUNDS/objects/corvath/deleteData.wav");
  checkBoxSound = LoadMenuSound("SOUNDS/objects/corvath/changeCheckBoxState.wav");
  // A photo never overwrites one on disk.
  while (PhotoFileExists(photoCounter)) ++photoCounter;
}

// An index of -1 means there is no sound to play. The sound is placed at the hero's position, or
// at the origin when there is no hero.
void CorvathCameraMenu::Play(int32_t sound, bool restart) const {
  if (sound == -1 || !GameConfig.soundOn) return;
  const Person* hero = GetPerson(MainHeroIndex);
  const Vec3 at = hero ? hero->position : Vec3(0, 0, 0);
  PlaySound3D(CheckSoundIndex(sound), 0, restart, &at);
}

// Accepts a held key once the repeat timer has run out, then restarts the timer, so holding a key
// repeats at the pace of repeatDelay. The strict form needs the timer below zero, the other also
// accepts exactly zero. The timer restarts only when the key is really down, so asking about an
// idle key costs nothing.
bool CorvathCameraMenu::Take(int action, bool strict) {
  if ((strict ? repeatTimer >= 0 : repeatTimer > 0) || !IsActionDown(action)) return false;
  repeatTimer = repeatDelay;
  return true;
}

// Restarting the timer keeps the key that led here, if still held, from acting again at once.
// Setting shutterFrames to -1 also cancels a photo still counting down when the camera is left.
void CorvathCameraMenu::Open() {
  repeatTimer = repeatDelay;
  selected = 1;
  firstVisible = 0;
  stateTime = 0;
  shutterFrames = -1;
  deleteConfirmed = false;
}

void CorvathCameraMenu::Close() {
  for (const char* e : kElements) siElementHide(e);
  if (!items) return;
  for (InterfaceData* item : *items) {
    siElementHide(item->GetName());
    // Photos of this type have a separate picture element besides the title, so both must be
    // hidden.
    if (item->GetType() == InterfaceData::PictureBackground)
      siElementHide(static_cast<PictureData*>(item)->GetPictureElement());
  }
}

// Draws the list screen from the current state, selection and photo count, and brings the
// selection back into range. Update calls it after handling the list's keys, which may have pushed
// the selection one past either end.
void CorvathCameraMenu::Redraw() {
  const auto& e = kElements;
  for (int i : {Background, SeeButton, DoButton, FreePlace}) siElementShow(e[i]);
  // Two photos share one sprite: 0 or 1 photos give sprite 0, 5 give sprite 2, 11 give sprite 5. A
  // count of 12 or more would go past the six sprites, so a larger photo limit needs more of them.
  imageSetSetCurrent(e[FreePlace], uint32_t(Count() / 2));
  // The left button is lit while listing and the right one while the camera starts. Each pair of
  // backgrounds has one shown and the other hidden, so they do not overlap.
  const bool list = state != StartingCamera;
  siElementShow(e[list ? SeeActive : SeeUnActive]);
  siElementShow(e[list ? DoUnActive : DoActive]);
  siElementHide(e[list ? SeeUnActive : SeeActive]);
  siElementHide(e[list ? DoActive : DoUnActive]);
  imageSetSetCurrent(e[SeeButton], list ? 1 : 0);
  imageSetSetCurrent(e[DoButton], list ? 0 : 1);
  // The selection counts from 1. The order of the two clamps matters for an empty list: it ends at
  // 0, which matches no row and which DeleteSelected refuses.
  if (selected < 1) selected = 1;
  if (selected > Count()) selected = Count();
  if (!items) return;
  int row = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    InterfaceData* item = (*items)[size_t(i)];
    if (item->GetType() == InterfaceData::PictureBackground) {
      const std::string picture = static_cast<PictureData*>(item)->GetPictureElement();
      // The preview picture is shown for the selected photo alone; the others are hidden because
      // they would take the same place.
      if (i == selected - 1) {
        siElementSetPosition(picture, 0.235f, 0.0754f, 0.384f, 0.1946f);
        siElementShow(picture);
      } else {
        siElementHide(picture);
      }
    }
    const std::string title = item->GetName();
    // Eleven rows fit, from firstVisible to firstVisible + 10; titles outside that window are
    // hidden.
    if (i < firstVisible || i > firstVisible + 10) {
      siElementHide(title);
      continue;
    }
    staticTextSetFont(title, uint32_t(listFont));
    siElementShow(title);
    // Rows are 0.02 apart, so the third visible title (row 2) sits at 0.09. The same point is
    // passed for both corners of the title.
    const float y = 0.05f + 0.02f * float(row);
    siElementSetPosition(title, 0.035f, y, 0.035f, y);
    siElementSetColor(title, i == selected - 1 ? ARGBColor(255, 255, 0, 0) : ARGBColor(255, 255, 255, 255));
    ++row;
  }
}

void CorvathCameraMenu::ShowDeleteDialog() {
  siElementShow(kElements[DeleteBackground]);
  siElementShow(kElements[DeleteText]);
  siElementShow(kElements[deleteConfirmed ? OnBox : OffBox]);
  siElementHide(kElements[deleteConfirmed ? OffBox : OnBox]);
}

// Saves the screen under the next number and adds a photo item for it. The counter moves on with
// each shot, so deleting a photo does not free its number for reuse during this run.
void CorvathCameraMenu::TakePhoto() {
  const std::string file = PhotoFileName(photoCounter++);
  SaveScreenToDds(file.c_str());
  // Count() is read before the item is appended, so the first photo gets 1001 and the fourth 1004.
  auto* photo = new PictureDataBackground(file, file, 1001 + Count());
  if (items)
    items->push_back(photo);
  else
    delete photo;
  if (g_HeroState && g_HeroState->handheld) g_HeroState->handheld->SetPhotoTaken(true);
}

// Removes the selected photo while names stay with their positions: each later photo takes the
// name of the one before it. With names A, B, C, D and the second photo deleted, the rest end up
// named A, B, C.
void CorvathCameraMenu::DeleteSelected() {
  if (!items || selected < 1 || selected > Count()) return;
  const int32_t s = selected, n = Count();
  // Runs from the end down so that each photo copies its neighbour's name before that name is
  // replaced; going upwards would spread the deleted photo's name to all the later ones. The old
  // title is hidden before the rename, since afterwards the item no longer knows it.
  for (int32_t i = n - 1; i >= 1; --i) {
    if (i + 1 <= s) continue;
    siElementHide((*items)[size_t(i)]->GetName());
    (*items)[size_t(i)]->SetName((*items)[size_t(i - 1)]->GetName());
  }
  Play(deleteSound);
  InterfaceData* gone = (*items)[size_t(s - 1)];
  if (gone->GetType() == InterfaceData::PictureBackground || gone->GetType() == InterfaceData::Picture)
    siElementHide(static_cast<PictureData*>(gone)->GetPictureElement());
  // The photo that followed now has this name too, so its title is hidden as well until Redraw
  // shows it again.
  siElementHide(gone->GetName());
  gone->Hide();
  // The pointer leaves the shared list before the item is deleted, so the list does not keep a
  // dead pointer.
  items->erase(items->begin() + (s - 1));
  delete gone;
}

// Runs one frame and returns true, with result 1, when Escape leaves the list; the other states
// return false and go on next frame.
bool CorvathCameraMenu::Update(float dt, int32_t& result) {
  repeatTimer -= dt;
  switch (state) {
    case List:
      // Cleared on each frame of the list, so the camera's lead-in starts counting from zero.
      stateTime = 0;
      if (Take(kEnter, false)) {
        // With no photos this state falls straight back to the list on the next frame, and no
        // sound is played.
        state = ViewingPhoto;
        Close();
        if (Count() > 0) Play(openSound);
        return false;
      }
      if (Take(kEscape, false)) {
        result = 1;
        Play(closeSound);
        return true;
      }
      if (Take(kUp, true)) {
        --selected;
        // Plays the sound only if the selection really moved; a step past the end is silent and
        // Redraw undoes it.
        if (Count() > 0 && selected >= 1) Play(moveSound);
      }
      if (Take(kDown, true)) {
        ++selected;
        if (Count() > 0 && selected <= Count()) Play(moveSound);
      }
      // Either side key starts the camera, provided there is room for another photo. The Redraw
      // below then lights the camera button, and that picture stays up during the lead-in.
      if (Count() < kMaxPhotos && repeatTimer < 0 && (IsActionDown(kRight) || IsActionDown(kLeft))) {
        state = StartingCamera;
        Play(moveSound);
        repeatTimer = repeatDelay;
      }
      if (Count() >= 1 && Take(kPoint, true)) {
        state = DeleteDialog;
        Play(closeSound);
      }
      Redraw();
      return false;
    case StartingCamera:
      stateTime += dt;
      if (stateTime > 1.0f) {
        // Close must come before the lens is shown, because it hides the lens along with the rest.
        Close();
        siElementShow(kElements[Lens]);
        state = Camera;
      }
      return false;
    case ViewingPhoto: {
      if (Count() == 0) {
        state = List;
        return false;
      }
      // Clamped again here because the selection is used as an index; the empty list has already
      // been dealt with above.
      const int32_t at = std::max(1, std::min(selected, Count()));
      InterfaceData* photo = (*items)[size_t(at - 1)];
      photo->Show(0, 0, 0.4f, 0.365234375f);
      if (Take(kEscape, false)) {
        state = List;
        photo->Hide();
        Play(closeSound);
        Open();
      }
      stateTime = 0;
      return false;
    }
    case Camera:
      // Counts down to the shot; -1 means none is pending. Enter sets 3, so the photo is taken on
      // the third frame after the press, giving the lens time to leave the screen before it is
      // saved.
      if (shutterFrames != -1) {
        --shutterFrames;
        siElementHide(kElements[Lens]);
      }
      if (shutterFrames == 0) {
        TakePhoto();
        Play(photoSound);
        shutterFrames = -1;
        siElementShow(kElements[Lens]);
      }
      // Leaves on Escape, or by itself once the photo just taken has filled the list.
      if ((repeatTimer <= 0 && IsActionDown(kEscape)) || Count() >= kMaxPhotos) {
        repeatTimer = repeatDelay;
        state = List;
        siElementHide(kElements[Lens]);
        Open();
      } else if (Count() < kMaxPhotos && Take(kEnter, false)) {
        shutterFrames = 3;
        siElementHide(kElements[Lens]);
      }
      return false;
    case DeleteDialog:
      // Redraw does not run in this state, so the list behind the dialog stays as last drawn. The
      // box is drawn before the keys are read, so a change shows on the next frame.
      ShowDeleteDialog();
      if (Take(kEscape, true)) {
        state = List;
        Play(closeSound);
        return false;
      }
      if (Take(kUp, true) || Take(kDown, true)) {
        deleteConfirmed = !deleteConfirmed;
        Play(checkBoxSound, true);
      }
      if (Take(kEnter, true)) {
        // Enter with the box off deletes nothing. Either way Close clears the dialog, and the list
        // is drawn again by its next frame.
        if (deleteConfirmed) DeleteSelected();
        state = List;
        Close();
      }
      return false;
    default:
      state = List;
      return false;
  }
}
