/*
 * Builds, draws and steers the robot tank's settings screen, a small tree of pages worked with
 * four keys. The constructor creates or reuses the named script elements and leaves them hidden;
 * Update then runs once per frame, redraws the current page through DrawPage and afterwards
 * handles the keys, so a change becomes visible on the next frame. The members page, selected,
 * confirmed and switches carry the state between frames, and a request to the owner leaves through
 * Update's `command`. While the screen runs it holds the menu's Escape key and blocks the
 * handheld, which Close gives back.
 */
#include "Corvath/RoboTankInterface.h"

#include "App/Input.h"
#include "Corvath/Lock.h"
#include "Hero/HeroScripts.h"
#include "Misc/GameConfig.h"
#include "ScriptInterface/SIFunctions.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"

using heroscript::DisableMenuEscape;

namespace {

constexpr int kEscape = 63, kDown = 72, kUp = 78, kEnter = 80;

constexpr const char* kLabelTexture = "textures/corvath/titles.dds";

struct Rect {
  float l, t, r, b;
};
constexpr Rect kRow1{0.30859375f, 0.0849609375f, 0.328125f, 0.1103515625f};
constexpr Rect kRow2{0.30859375f, 0.1142578125f, 0.328125f, 0.1396484375f};
constexpr Rect kConfirm{0.2421875f, 0.1123046875f, 0.2625f, 0.138671875f};

// Both sprites of a two-state label are drawn in the one rectangle `at`, so their cut-outs have
// equal size: moveManagingRoboTank uses 200 by 40 for either, though they lie in different columns
// of the texture.
struct LabelDesc {
  const char* name;
  const char* sprite0;
  int l0, t0, r0, b0;
  const char* sprite1;  // null: a static image
  int l1, t1, r1, b1;
  Rect at;
};

// The labels, in the order of RoboTankInterface::kLabels.
const LabelDesc kLabelTable[16] = {
    {"adjustmentRoboTank", "adjustmentRoboTankUnactiveSprite", 0, 0, 180, 20, "adjustmentRoboTankActiveSprite", 0, 20,
     180, 40, {0.08203125f, 0.0341796875f, 0.22265625f, 0.0537109375f}},
    {"reloadRoboTank", "reloadRoboTankUnactiveSprite", 0, 40, 180, 60, "reloadRoboTankActiveSprite", 0, 60, 180, 80,
     {0.08203125f, 0.1142578125f, 0.22265625f, 0.1337890625f}},
    {"destroyRoboTank", "destroyRoboTankUnactiveSprite", 0, 80, 180, 100, "destroyRoboTankActiveSprite", 0, 100, 180,
     120, {0.08203125f, 0.193359375f, 0.22265625f, 0.212890625f}},
    {"yesRoboTank", "yesSprite", 245, 160, 410, 180, nullptr, 0, 0, 0, 0,
     {0.1253906f, 0.1171875f, 0.2421875f, 0.13671875f}},
    {"fireManagingRoboTank", "fireManagingRoboTankUnactiveSprite", 0, 630, 160, 670,
     "fireManagingRoboTankActiveSprite", 0, 670, 160, 710, {0.078125f, 0.029296875f, 0.203125f, 0.05859375f}},
    {"warningMessageManagingRoboTank", "warningMessageManagingRoboTankUnactiveSprite", 0, 790, 210, 830,
     "warningMessageManagingRoboTankActiveSprite", 0, 830, 210, 870,
     {0.078125f, 0.107421875f, 0.2421875f, 0.13671875f}},
    {"moveManagingRoboTank", "moveManagingRoboTankUnactiveSprite", 0, 950, 200, 990,
     "moveManagingRoboTankActiveSprite", 246, 120, 446, 160, {0.078125f, 0.1904296875f, 0.234375f, 0.2197265625f}},
    {"warningMessageRoboTank", "warningMessageSprite", 0, 790, 210, 830, nullptr, 0, 0, 0, 0,
     {0.0390625f, 0.087890625f, 0.203125f, 0.13671875f}},
    {"patrolMessageRoboTank", "patrolMessageUnactiveSprite", 245, 40, 380, 60, "patrolMessageActiveSprite", 245, 60,
     380, 80, {0.0390625f, 0.087890625f, 0.14453125f, 0.107421875f}},
    {"stayOnPositMessageRoboTank", "stayOnPositMessageUnactiveSprite", 245, 0, 400, 20,
     "stayOnPositMessageActiveSprite", 245, 20, 400, 40, {0.0390625f, 0.1171875f, 0.16015625f, 0.13671875f}},
    {"attackCaseMessageRoboTank", "AttackCaseUnactiveSprite", 0, 710, 65, 730, "AttackCaseActiveSprite", 0, 730, 65,
     750, {0.0390625f, 0.087890625f, 0.08984375f, 0.107421875f}},
    {"attackMHMessageRoboTank", "AttackMHUnactiveSprite", 0, 750, 65, 770, "AttackMHActiveSprite", 0, 770, 65, 790,
     {0.0390625f, 0.1171875f, 0.08984375f, 0.13671875f}},
    {"comandListRoboTank", "comandListSprite", 245, 180, 430, 200, nullptr, 0, 0, 0, 0,
     {0.0234375f, 0.02734375f, 0.16796875f, 0.046875f}},
    {"activeRoboTank", "activeListSprite", 245, 200, 430, 220, nullptr, 0, 0, 0, 0,
     {0.28515625f, 0.02734375f, 0.4296875f, 0.046875f}},
    {"groupsRoboTank", "groupsSprite", 250, 220, 340, 240, nullptr, 0, 0, 0, 0,
     {0.05859375f, 0.02734375f, 0.12890625f, 0.046875f}},
    {"enemyRoboTank", "enemySprite", 250, 240, 315, 260, nullptr, 0, 0, 0, 0,
     {0.29296875f, 0.02734375f, 0.34375f, 0.046875f}},
};

// These values index both kLabelTable and kLabels, so the three lists must keep one order. HideAll
// also walks them as ranges, from Adjustment to Stay and from AttackCase to Enemy; a label added
// outside those ranges would stay on screen.
enum Label {
  Adjustment, Reload, Destroy, Yes, FireManaging, WarningManaging, MoveManaging, Warning, Patrol, Stay,
  AttackCase, AttackMH, CommandList, Active, Groups, Enemy
};

// A sprite that already exists is kept as it is, so a new rectangle for a known name has no effect
// until the old sprite is gone.
void Sprite(const char* name, const char* file, int l, int t, int r, int b) {
  if (!SISpriteExists(name)) addScriptSprite(name, file, l, t, r, b);
}

// Unlike the sprite, an element that already exists gets its blend type, colour and place set
// again, which undoes what an earlier screen left behind. It ends hidden because DrawPage decides
// what is shown.
void Image(const char* name, const char* sprite, const Rect& at) {
  if (!SIElementExists(name)) addStaticImage(name, sprite, "");
  siElementSetBlendType(name, 1);
  siElementSetColor(name, ARGBColor(255, 255, 255, 255));
  siElementSetPosition(name, at.l, at.t, at.r, at.b);
  siElementHide(name);
}

int32_t LoadScreenSound(const char* file) {
  const Vec3 origin(0, 0, 0);
  return LoadSound(file, 10, 5000, 0, true, &origin, 0, false, true);
}

}  // namespace

const char* const RoboTankInterface::kForms[3] = {"RoboTnakInterfaceForm1", "RoboTnakInterfaceForm2",
                                                   "RoboTnakInterfaceForm3"};
const char* const RoboTankInterface::kCheckOn[2] = {"RoboTnakInterfaceCheckBoxOn1", "RoboTnakInterfaceCheckBoxOn2"};
const char* const RoboTankInterface::kCheckOff[2] = {"RoboTnakInterfaceCheckBoxOff1", "RoboTnakInterfaceCheckBoxOff2"};
// The names repeat those of kLabelTable in the same order: the constructor creates the elements
// under the table's names, and the drawing code finds them through this array.
const char* const RoboTankInterface::kLabels[16] = {
    "adjustmentRoboTank",        "reloadRoboTank",          "destroyRoboTank",       "yesRoboTank",
    "fireManagingRoboTank",      "warningMessageManagingRoboTank", "moveManagingRoboTank", "warningMessageRoboTank",
    "patrolMessageRoboTank",     "stayOnPositMessageRoboTank", "attackCaseMessageRoboTank", "attackMHMessageRoboTank",
    "comandListRoboTank",        "activeRoboTank",          "groupsRoboTank",        "enemyRoboTank"};

void PrepareRoboTankScreen() {
  for (const char* sheet : {"TEXTURES/robot/form_00.dds", "TEXTURES/robot/form_01.dds",
                            "TEXTURES/corvath/UnlockGame2.dds", "TEXTURES/corvath/infoMenu.dds", kLabelTexture})
    MakeScriptTexture(sheet);
}

RoboTankInterface::RoboTankInterface() {
  Sprite("RoboTankInterfaceSprite1", "TEXTURES/robot/form_00.dds", 0, 0, 512, 260);
  Sprite("RoboTankInterfaceSprite2", "TEXTURES/robot/form_01.dds", 0, 0, 512, 250);
  Sprite("RoboTankInterfaceSprite3", "TEXTURES/corvath/UnlockGame2.dds", 25, 160, 230, 220);
  Sprite("RoboTankInterfaceCheckBoxOnSprite", "TEXTURES/corvath/infoMenu.dds", 84, 470, 111, 497);
  Sprite("RoboTankInterfaceCheckBoxOffSprite", "TEXTURES/corvath/infoMenu.dds", 51, 470, 77, 497);
  // The sprites come first because the images and image sets below refer to them by name.
  for (const LabelDesc& d : kLabelTable) {
    Sprite(d.sprite0, kLabelTexture, d.l0, d.t0, d.r0, d.b0);
    if (d.sprite1) Sprite(d.sprite1, kLabelTexture, d.l1, d.t1, d.r1, d.b1);
  }
  Image(kForms[0], "RoboTankInterfaceSprite1", {0, 0, 0.4f, 0.25390625f});
  Image(kForms[1], "RoboTankInterfaceSprite2", {0, 0, 0.4f, 0.244140625f});
  Image(kForms[2], "RoboTankInterfaceSprite3", {0.119140625f, 0.09765625f, 0.2796875f, 0.15625f});
  // kRow1 is just a starting place for all four boxes; ShowCheck moves a box each time it shows
  // it.
  for (int i = 0; i < 2; ++i) {
    Image(kCheckOn[i], "RoboTankInterfaceCheckBoxOnSprite", kRow1);
    Image(kCheckOff[i], "RoboTankInterfaceCheckBoxOffSprite", kRow1);
  }
  for (const LabelDesc& d : kLabelTable) {
    if (!SIElementExists(d.name)) {
      // The order of adding fixes the set's indices, 0 for the plain sprite and 1 for the lit one,
      // and LightRows relies on it. Filling the set only on creation keeps a second screen from
      // appending the sprites again.
      if (d.sprite1) {
        addImageSet(d.name, "");
        imageSetAddSprite(d.name, d.sprite0);
        imageSetAddSprite(d.name, d.sprite1);
      } else {
        addStaticImage(d.name, d.sprite0, "");
      }
    }
    // A reused set may still stand at its lit sprite from the last use, so it is put back to the
    // plain one.
    if (d.sprite1) imageSetSetCurrent(d.name, 0);
    siElementSetBlendType(d.name, 1);
    siElementSetPosition(d.name, d.at.l, d.at.t, d.at.r, d.at.b);
    siElementHide(d.name);
  }
  siElementSetOnTop(kLabels[CommandList], true);
  siElementSetOnTop(kLabels[Active], true);
  moveSound = LoadScreenSound("SOUNDS/objects/corvath/moveUpDown.wav");
  closeSound = LoadScreenSound("SOUNDS/objects/corvath/newWindow.wav");
  checkBoxSound = LoadScreenSound("SOUNDS/objects/corvath/changeCheckBoxState.wav");
  page = MainPage;
  selected = 1;
  // Starting with the full delay keeps a key that is still held from opening the screen from
  // acting on its first frame.
  repeatTimer = repeatDelay;
}

// Covers a screen destroyed while still open. Close clears the flag, so after a normal close
// Escape is not released a second time, which could take it from another holder.
RoboTankInterface::~RoboTankInterface() {
  if (holdsEscape_) DisableMenuEscape(false);
}

void RoboTankInterface::Play(int32_t sound) const {
  if (sound == -1 || !GameConfig.soundOn) return;
  const Person* hero = GetPerson(MainHeroIndex);
  const Vec3 at = hero ? hero->position : Vec3(0, 0, 0);
  PlaySound3D(CheckSoundIndex(sound), 0, false, &at);
}

// Hides the elements of every page, not just the current one, so DrawPage needs no record of which
// page was drawn before.
void RoboTankInterface::HideAll() {
  for (const char* f : kForms) siElementHide(f);
  for (int i = Adjustment; i <= Stay; ++i) siElementHide(kLabels[i]);
  for (int i = 0; i < 2; ++i) {
    siElementHide(kCheckOn[i]);
    siElementHide(kCheckOff[i]);
  }
  for (int i = AttackCase; i <= Enemy; ++i) siElementHide(kLabels[i]);
}

// Leaves the screen ready for reuse on its main page. The switches are not written here, so the
// choices made on the pages remain for the owner to read.
void RoboTankInterface::Close() {
  HideAll();
  page = MainPage;
  Reset();
  DisableMenuEscape(false);
  holdsEscape_ = false;
  BlockCorvathThisFrame(false);
}

// `selected` counts from 1 and the array from 0: with selected at 2, rows[1] gets sprite 1 and the
// others sprite 0. The rows passed must be image sets, not static images.
void RoboTankInterface::LightRows(const char* const* rows, int count) {
  for (int i = 0; i < count; ++i) {
    imageSetSetCurrent(rows[i], i + 1 == selected ? 1 : 0);
    siElementShow(rows[i]);
  }
}

// `row` picks one of the two box pairs and says nothing about the place, which the rectangle
// gives. On and off are separate elements, so one pair can show a ticked and an empty box at the
// same time.
void RoboTankInterface::ShowCheck(int row, bool on, float l, float t, float r, float b) {
  const char* name = on ? kCheckOn[row] : kCheckOff[row];
  siElementSetPosition(name, l, t, r, b);
  siElementShow(name);
}

// Starts from a blank screen on each call and shows just what the page needs, so elements of the
// previous page cannot linger. It reads the state and changes none of it.
void RoboTankInterface::DrawPage() {
  HideAll();
  auto show = [](int label) { siElementShow(kLabels[label]); };
  switch (page) {
    case MainPage: {
      siElementShow(kForms[0]);
      const char* rows[] = {kLabels[Adjustment], kLabels[Reload], kLabels[Destroy]};
      LightRows(rows, 3);
      break;
    }
    case AdjustmentPage: {
      siElementShow(kForms[0]);
      const char* rows[] = {kLabels[FireManaging], kLabels[WarningManaging], kLabels[MoveManaging]};
      LightRows(rows, 3);
      break;
    }
    case FireManagingPage: {
      siElementShow(kForms[1]);
      show(Groups);
      show(Enemy);
      const char* rows[] = {kLabels[AttackCase], kLabels[AttackMH]};
      LightRows(rows, 2);
      // The switch numbers run against the rows: the upper row, AttackCase, shows switches[3] and
      // the lower one, AttackMH, shows switches[2].
      ShowCheck(0, switches[3], kRow1.l, kRow1.t, kRow1.r, kRow1.b);
      ShowCheck(1, switches[2], kRow2.l, kRow2.t, kRow2.r, kRow2.b);
      break;
    }
    case WarningMessagePage:
      siElementShow(kForms[1]);
      show(CommandList);
      show(Active);
      show(Warning);
      ShowCheck(0, switches[1], kRow1.l, kRow1.t, kRow1.r, kRow1.b);
      break;
    case MoveManagingPage: {
      siElementShow(kForms[1]);
      show(CommandList);
      show(Active);
      const char* rows[] = {kLabels[Patrol], kLabels[Stay]};
      LightRows(rows, 2);
      // One switch drives two boxes, so exactly one is ticked: true puts the tick beside Stay in
      // the lower row, false beside Patrol in the upper one. Each branch uses a single pair, its
      // empty box on one row and its ticked box on the other.
      if (switches[0]) {
        ShowCheck(0, false, kRow1.l, kRow1.t, kRow1.r, kRow1.b);
        ShowCheck(0, true, kRow2.l, kRow2.t, kRow2.r, kRow2.b);
      } else {
        ShowCheck(1, true, kRow1.l, kRow1.t, kRow1.r, kRow1.b);
        ShowCheck(1, false, kRow2.l, kRow2.t, kRow2.r, kRow2.b);
      }
      break;
    }
    // Both confirmation pages look alike apart from the page number; Update tells them apart when
    // Enter is pressed.
    case ReloadPage:
    case DestroyPage: {
      siElementShow(kForms[2]);
      if (page == DestroyPage) {
        const Rect& at = kLabelTable[Yes].at;
        siElementSetPosition(kLabels[Yes], at.l, at.t, at.r, at.b);
      }
      show(Yes);
      ShowCheck(0, confirmed, kConfirm.l, kConfirm.t, kConfirm.r, kConfirm.b);
      break;
    }
    default:
      break;
  }
}

// A key counts only once repeatTimer has run down to zero or below; a key still held after that is
// taken again, which gives a repeat. Asking has a side effect, since a taken key calls Reset, so
// call this just where the key is really acted on.
bool RoboTankInterface::Take(int action) {
  if (repeatTimer > 0 || !IsActionDown(action)) return false;
  Reset();
  return true;
}

// `command` is written only for a request: 2 for Escape on the main page, 3 for a confirmed reload
// and 1 for a confirmed destroy. Otherwise it keeps the caller's value, so the caller must set it
// to something neutral beforehand.
void RoboTankInterface::Update(float dt, int32_t& command) {
  DisableMenuEscape(true);
  holdsEscape_ = true;
  // Set again each frame because the block is meant for the current frame.
  BlockCorvathThisFrame(true);
  repeatTimer -= dt;
  DrawPage();

  // Must match the number of rows DrawPage lights on the page, or the selection could stand on a
  // row that is not there. The pages that do not call upDown ignore it.
  const int rows = page == MainPage || page == AdjustmentPage ? 3 : 2;
  auto upDown = [&] {
    if (Take(kUp)) {
      --selected;
      Play(moveSound);
    }
    if (Take(kDown)) {
      ++selected;
      Play(moveSound);
    }
    // Wraps around at both ends: on a page of three rows, Up from row 1 gives 0 and then 3, and
    // Down from row 3 gives 4 and then 1.
    if (selected < 1) selected = rows;
    if (selected > rows) selected = 1;
  };
  // Going down into a page starts at row 1, so a selection of 3 never reaches a page with two
  // rows. Clearing `confirmed` makes each reload or destroy be ticked anew. Going back with Escape
  // skips this and keeps the selected row.
  auto open = [&](int32_t next) {
    page = next;
    selected = 1;
    confirmed = false;
  };

  switch (page) {
    case MainPage:
      if (Take(kEscape)) {
        command = 2;
        Play(closeSound);
        // Returns at once so that no further key is handled on a screen that has asked to be
        // closed.
        return;
      }
      upDown();
      if (Take(kEnter)) {
        Play(closeSound);
        // The choice follows the row order drawn by DrawPage: row 1 opens the adjustments, row 2
        // the reload question and row 3 the destroy question.
        open(selected == 1 ? AdjustmentPage : selected == 2 ? ReloadPage : DestroyPage);
      }
      break;
    case AdjustmentPage:
      upDown();
      if (Take(kEscape)) {
        page = MainPage;
        Play(moveSound);
      }
      if (Take(kEnter)) {
        Play(closeSound);
        open(selected == 1 ? FireManagingPage : selected == 2 ? WarningMessagePage : MoveManagingPage);
      }
      break;
    case FireManagingPage:
      if (Take(kEscape)) {
        page = AdjustmentPage;
        Play(closeSound);
      }
      upDown();
      // Enter flips both switches whichever row is lit. Two that differ therefore keep differing,
      // as true and false become false and true, and the tick moves to the other row.
      if (Take(kEnter)) {
        Play(checkBoxSound);
        switches[2] = !switches[2];
        switches[3] = !switches[3];
      }
      break;
    case WarningMessagePage:
      if (Take(kEscape)) {
        page = AdjustmentPage;
        Play(closeSound);
      }
      // With a single row there is nothing to select, so Enter simply toggles the switch.
      if (Take(kEnter)) {
        Play(checkBoxSound);
        switches[1] = !switches[1];
      }
      break;
    case MoveManagingPage:
      if (Take(kEscape)) {
        page = AdjustmentPage;
        Play(moveSound);
      }
      upDown();
      if (Take(kEnter)) {
        Play(checkBoxSound);
        // The lit row sets the value instead of toggling it, so pressing Enter again on the same
        // row changes nothing.
        switches[0] = selected == 2;
      }
      break;
    case ReloadPage:
    case DestroyPage:
      // Up toggles the tick here, as there are no rows to move between, and Down does nothing.
      if (Take(kUp)) {
        confirmed = !confirmed;
        Play(checkBoxSound);
      }
      // Enter without the tick goes back to the main page and leaves `command` alone. The command
      // must be chosen before `page` is overwritten, since the page is what tells reload from
      // destroy.
      if (Take(kEnter)) {
        Play(closeSound);
        if (confirmed) command = page == ReloadPage ? 3 : 1;
        page = MainPage;
      }
      if (Take(kEscape)) page = MainPage;
      break;
    default:
      // DrawPage draws nothing for an unknown page number; this brings the screen back to the main
      // page, which appears on the next frame.
      page = MainPage;
      break;
  }
}
