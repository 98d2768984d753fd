/*
 * Runs the hero's handheld device and the text hints placed in the world. CorvathInterface::Update
 * follows `state`: closed, it shows the icon and looks for a container in reach; open, it hands
 * the frame to CorvathFrame, which moves between a main menu and its sub-screens; at a container,
 * it steps through showing, unlocking, downloading and hiding. Items belong to a device list or to
 * a container until moved or deleted. Hints share one background panel and block the device while
 * on screen; DropOrphanedHints brings panel and Escape back in line after a load.
 */
#include "Corvath/Corvath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Corvath/DataContainer.h"
#include "Corvath/InterfaceData.h"
#include "Corvath/Lock.h"
#include "Corvath/TaskTargetMarker.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Render/Camera.h"
#include "Render/GameFont.h"
#include "Render/ImagesAhead.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"

namespace {

constexpr int kOpenAction = 80;

int32_t LoadDeviceSound(const char* file) {
  const Vec3 origin(0, 0, 0);
  return LoadSound(file, 10, 5000, 0, true, &origin, 0, false, true);
}

Vec3 HeroPosition() {
  // Without a main hero this gives the world origin, so container and hint distances are then
  // measured from there.
  const Person* hero = GetPerson(MainHeroIndex);
  return hero ? hero->position : Vec3(0, 0, 0);
}

void PlayAtHero(int32_t sound) {
  if (sound == -1 || !GameConfig.soundOn) return;
  const Vec3 at = HeroPosition();
  PlaySound3D(CheckSoundIndex(sound), 0, false, &at);
}

void MakeIcon(const char* element, const char* sprite, const char* texture) {
  addScriptSprite(sprite, texture, 0, 0, 64, 64);
  addStaticImage(element, sprite, "");
  siElementSetBlendType(element, 1);
  siElementSetPosition(element, 0, 0, 0.05f, 0.0625f);
  siElementHide(element);
}

}  // namespace

// ---- CorvathFrame -----------------------------------------------------------------------------

namespace {

// A negative index from addGameFont means the face could not be had. PrepareHandheld passes false
// so that the fallback is logged only when the device itself is built.
int32_t ItemFont(bool report) {
  int32_t font = addGameFont("arial.ttf", 10, 1, 0);
  if (font < 0) {
    // A game folder without the item face shows the items in the game's own.
    if (report) LOG_MSG(1, "handheld: no arial.ttf in the game folder, the items use font.ttf");
    font = addGameFont("font.ttf", 10, 1, 0);
  }
  return font;
}

int32_t ListFont() { return addGameFont("font.ttf", 12, 0, 0); }

// The sheets the device's frame, menus and task marker take their sprites from.
constexpr const char* kHandheldSheets[] = {
    "textures/corvath/activeIcon.dds",    "textures/corvath/unactiveIcon.dds", "TEXTURES/corvath/layer_00.dds",
    "TEXTURES/corvath/cells.dds",         "TEXTURES/corvath/layer_03.dds",     "TEXTURES/corvath/titles.dds",
    "TEXTURES/corvath/files_00.dds",      "TEXTURES/corvath/infoMenu.dds",     "TEXTURES/corvath/textBackground.dds",
    "TEXTURES/corvath/lens.dds",          "TEXTURES/corvath/UnlockGame2.dds",  "textures/corvath/taskMarker.dds"};

}  // namespace

void PrepareHandheld() {
  // The sheets are decoded on worker threads while the fonts are built.
  const TexturesDecodedAhead ahead(std::vector<std::string>(std::begin(kHandheldSheets), std::end(kHandheldSheets)));
  ItemFont(false);
  ListFont();
  // `ahead` is a named local so that it lives through this loop, which uses the sheets it had
  // decoded.
  for (const char* sheet : kHandheldSheets) MakeScriptTexture(sheet);
}

CorvathFrame::CorvathFrame() {
  itemFont = ItemFont(true);
  listFont = ListFont();
  mainMenu = new CorvathMainMenu();
  files = new CorvathFileMenu(itemFont, listFont);
  rings = new CorvathFileMenu(itemFont, listFont);
  info = new CorvathInfoMenu();
  tasks = new CorvathTasksMenu(itemFont);
  camera = new CorvathCameraMenu(itemFont);
  MakeIcon(kActiveIcon, "CorvathActiveIconSprite", "textures/corvath/activeIcon.dds");
  MakeIcon(kInactiveIcon, "CorvathUnActiveIconSprite", "textures/corvath/unactiveIcon.dds");
  closeSound = LoadDeviceSound("SOUNDS/objects/corvath/closeCorvath.wav");
  newTaskSound = LoadDeviceSound("SOUNDS/objects/corvath/newTask.wav");
}

CorvathFrame::~CorvathFrame() {
  delete mainMenu;
  delete files;
  delete info;
  delete rings;
  delete tasks;
  delete camera;
}

void CorvathFrame::SetInfoLists(const CorvathItemList* weapons, const CorvathItemList* enemies) {
  info->SetEnemyItems(enemies);
  info->SetWeaponItems(weapons);
}

// Moves to another screen and opens or closes the menus involved. A sub-screen is opened only when
// coming from the main menu, and the main menu is opened afresh only from Closed; returning from a
// sub-screen just shows its elements again. From other screens only `screen` changes.
void CorvathFrame::SwitchTo(int32_t target) {
  switch (target) {
    case MainMenu:
      if (screen == Closed) {
        mainMenu->Open();
      } else if (screen >= FilesMenu && screen <= TasksMenu) {
        switch (screen) {
          case FilesMenu: files->Close(); break;
          case InfoMenu: info->Close(); break;
          case RingsMenu: rings->Close(); break;
          case CameraMenu: camera->Close(); break;
          case TasksMenu: tasks->Close(); break;
        }
        mainMenu->ShowElements();
      }
      screen = MainMenu;
      return;
    case FilesMenu:
    case InfoMenu:
    case RingsMenu:
    case CameraMenu:
    case TasksMenu:
      if (screen == MainMenu) {
        mainMenu->HideElements();
        switch (target) {
          case FilesMenu: files->Open(); break;
          case InfoMenu: info->Open(); break;
          case RingsMenu: rings->Open(); break;
          case CameraMenu: camera->Open(); break;
          case TasksMenu: tasks->Open(); break;
        }
      }
      screen = target;
      return;
    case MainMenuClosing:
      // The menu stays in use while it hides: UpdateOpen keeps updating it in this screen and sets
      // Closed once it reports that it is done.
      mainMenu->StartHide();
      screen = MainMenuClosing;
      return;
    case Closed:
      screen = Closed;
      return;
    default:
      return;
  }
}

// Returns true with code 1 in the one frame in which the closing main menu has finished hiding.
// Every other path returns false and leaves `code` untouched, so the caller must set it
// beforehand.
bool CorvathFrame::UpdateOpen(float dt, int32_t& code) {
  int result = 0;
  switch (screen) {
    case MainMenu:
      if (mainMenu->Update(dt, result)) {
        if (result == 1) {
          SwitchTo(MainMenuClosing);
          PlayCloseSound();
        } else if (result >= 2 && result <= 6) {
          // Results 2 to 6 pick the sub-screen by position: result 4 gives index 2, the rings
          // menu. Result 1 is the close choice and is handled above.
          static const int32_t kScreens[] = {FilesMenu, InfoMenu, RingsMenu, CameraMenu, TasksMenu};
          SwitchTo(kScreens[result - 2]);
        }
      }
      return false;
    case FilesMenu:
    case InfoMenu:
    case RingsMenu:
    case CameraMenu:
    case TasksMenu: {
      bool done = false;
      switch (screen) {
        case FilesMenu: done = files->Update(dt, result); break;
        case InfoMenu: done = info->Update(dt, result); break;
        case RingsMenu: done = rings->Update(dt, result); break;
        case CameraMenu: done = camera->Update(dt, result); break;
        default: done = tasks->Update(dt, result); break;
      }
      if (done && result == 1) SwitchTo(MainMenu);
      return false;
    }
    case MainMenuClosing:
      if (mainMenu->Update(dt, result)) {
        screen = Closed;
        code = 1;
        return true;
      }
      return false;
    default:
      return false;
  }
}

void CorvathFrame::UpdateClosed(bool newTask, float dt) {
  if (!newTask) {
    siElementShow(kInactiveIcon);
    siElementHide(kActiveIcon);
    return;
  }
  PlayAtHero(newTaskSound);
  // The icons swap once the summed time passes 0.3, and the rest is dropped. With dt 0.125 the
  // timer reads 0.125, 0.25, 0.375, so the swap comes on every third frame.
  blinkTimer += dt;
  if (blinkTimer > 0.3f) {
    blinkTimer = 0;
    // Just one of the two icons is shown after a swap. If HideIcons has hidden both, the first
    // swap brings back the inactive one.
    if (siElementIsVisible(kInactiveIcon)) {
      siElementHide(kInactiveIcon);
      siElementShow(kActiveIcon);
    } else {
      siElementShow(kInactiveIcon);
      siElementHide(kActiveIcon);
    }
  }
}

void CorvathFrame::HideIcons() {
  siElementHide(kInactiveIcon);
  siElementHide(kActiveIcon);
}

void CorvathFrame::PlayCloseSound() const { PlayAtHero(closeSound); }

// ---- items ------------------------------------------------------------------------------------

InterfaceData* MakeInterfaceData(const InterfaceDataDesc& d) {
  // Picks the variant with a background panel where the type has one; a task has none and ignores
  // the flag. The caller owns the new item. An unknown type gives null, which AddData and
  // AddDataToContainer turn into false.
  const bool bg = d.background;
  switch (d.type) {
    case InterfaceData::Text:
      return bg ? new TextDataBackground(d.name, d.file, d.nameLine) : new TextData(d.name, d.file, d.nameLine);
    case InterfaceData::Sound:
      return bg ? new SoundDataBackground(d.name, d.file, d.nameLine) : new SoundData(d.name, d.file, d.nameLine);
    case InterfaceData::Picture:
      return bg ? new PictureDataBackground(d.name, d.file, d.nameLine)
                : new PictureData(d.name, d.file, d.nameLine);
    case InterfaceData::Info:
      return bg ? new InfoDataBackground(d.name, d.file, d.pictureFile, d.nameLine)
                : new InfoData(d.name, d.file, d.pictureFile, d.nameLine);
    case InterfaceData::Task:
      return new TaskData(d.name, d.file, d.nameLine, d.target[0], d.target[1], d.target[2]);
    default:
      return nullptr;
  }
}

// ---- CorvathInterface -------------------------------------------------------------------------

CorvathInterface::CorvathInterface() {
  // One load of the device's menus, pictures and sounds: the many sprites
  // that share a picture look for its file once.
  const DataLookupsKept lookups;
  frame = new CorvathFrame();
  taskMarker = new TaskTargetMarker();
  openSound = LoadDeviceSound("SOUNDS/objects/corvath/openCorvath.wav");
}

CorvathInterface::~CorvathInterface() {
  // The frame goes before the items: SetState gave its menus pointers to these lists, and Clear
  // deletes what the lists hold.
  delete frame;
  Clear();
  delete taskMarker;
}

void CorvathInterface::Clear() {
  for (CorvathItemList& list : lists) {
    for (CorvathListItem* item : list) delete item;
    list.clear();
  }
  for (InterfaceData* item : photos) delete item;
  photos.clear();
  // Containers still in the level take their undownloaded items with them.
  std::vector<InterfaceData*> items;
  for (DataContainer* c : containers) {
    // A lock game on screen stops its looping digit sound and hides its cells.
    if (c->unlocking && c->unlockGame) c->unlockGame->Stop();
    for (int i = 0; i < kLists; ++i)
      if (c->GetItems(i, items))
        for (InterfaceData* item : items) delete item;
    // Deleting a container leaves its items alive, which ContainerStep relies on after a download.
    // That is why the items still inside are deleted by hand just before.
    delete c;
  }
  containers.clear();
}

size_t CorvathInterface::Count(int list) const {
  // Index 5 stands for the photos, which are kept in a list of their own; 0 to 4 are the item
  // lists. Any other index counts as empty.
  if (list == 5) return photos.size();
  return list >= 0 && list < 5 ? lists[list].size() : 0;
}

InterfaceData* CorvathInterface::Item(int list, size_t k) const {
  // Neither index is checked here: `list` must be 0 to 5 and `k` below Count(list).
  if (list == 5) return photos[k];
  return static_cast<InterfaceData*>(lists[list][k]);
}

void CorvathInterface::Append(int list, InterfaceData* item) {
  if (list == 5)
    photos.push_back(item);
  else
    lists[list].push_back(item);
}

int32_t CorvathInterface::GetItemFont() const { return frame->GetItemFont(); }

void CorvathInterface::HideIcons() { frame->HideIcons(); }

// Opening works only from Closed, so a request while the hero is at a container does nothing.
// Other states are set as they come, with both icons hidden.
void CorvathInterface::SetState(int32_t next) {
  if (next == Open) {
    if (state != Closed) return;
    frame->HideIcons();
    state = Open;
    // This fixes what each list index means for the whole device: 0 files, 1 weapons, 2 enemies, 3
    // rings, 4 tasks. The menus get pointers, so items appended later need no new call.
    frame->SetFilesList(&lists[0]);
    frame->SetInfoLists(&lists[1], &lists[2]);
    frame->SetRingsList(&lists[3]);
    frame->SetTasksList(&lists[4]);
    frame->SetPhotosList(&photos);
    frame->OpenMainMenu();
    return;
  }
  frame->HideIcons();
  state = next;
}

void CorvathInterface::PlayOpenSound() const { PlayAtHero(openSound); }

void CorvathInterface::Update(float dt) {
  // Both values last one frame: whatever was set since the previous Update is cleared before this
  // frame's work.
  photoTaken = false;
  alarmLock.clear();
  // This stands before the switch, so a device opened by the key already runs its Open step in the
  // same frame. Escape is taken from the game menu here and given back when UpdateOpen reports the
  // end.
  if (IsActionPressed(kOpenAction) && state == Closed) {
    SetState(Open);
    PlayOpenSound();
    heroscript::DisableMenuEscape(true);
  }
  switch (state) {
    case Closed:
      frame->UpdateClosed(newTask, dt);
      if (state == Closed) CheckContainers();
      break;
    case Open: {
      // Having the tasks screen up counts as having seen the new task, which ends the blinking of
      // the icon after closing.
      if (frame->IsTasksScreen()) newTask = false;
      int32_t code = 0;
      if (frame->UpdateOpen(dt, code) && code == 1) {
        frame->HideIcons();
        state = Closed;
        heroscript::DisableMenuEscape(false);
      }
      break;
    }
    case AtContainer:
      ContainerStep(dt);
      break;
  }
}

float CorvathInterface::DistanceToContainer(const DataContainer& c) const {
  return (c.GetPosition() - HeroPosition()).Length();
}

// Takes the first container in list order that is in reach, not the nearest one. Both download
// flags start afresh here, so a download broken off earlier has to be asked for again.
void CorvathInterface::CheckContainers() {
  for (size_t k = 0; k < containers.size(); ++k) {
    if (DistanceToContainer(*containers[k]) < kContainerReach) {
      containerIndex = uint32_t(k);
      downloadRequested = downloadDone = false;
      frame->HideIcons();
      state = AtContainer;
      return;
    }
  }
}

// One frame at a container. The stages run in order and each returns until its step function
// reports that it is done: show, unlock if locked, wait for the key, download, hide and take the
// items. Walking out of reach comes before all of them.
void CorvathInterface::ContainerStep(float dt) {
  // The containers can have been emptied by Clear since the index was stored; the device then just
  // closes.
  if (containerIndex >= containers.size()) {
    state = Closed;
    return;
  }
  DataContainer& c = *containers[containerIndex];
  // The container stays current until its hiding has finished, so a hero who comes back sooner
  // carries on where he was. CheckContainers tests for less than the reach and this line for more,
  // so at exactly that distance a container already in use stays in use.
  if (DistanceToContainer(c) > kContainerReach) {
    if (c.HideStep(dt)) {
      containerShown = downloadDone = false;
      frame->HideIcons();
      state = Closed;
    }
    return;
  }
  if (!containerShown) {
    if (c.ShowStep(dt)) containerShown = true;
    return;
  }
  if (c.IsLocked()) {
    if (IsActionDown(kOpenAction)) c.StartUnlock();
    // While unlocking, ShowStep runs the lock's turn and its true result means solved. The
    // download starts in a later frame, since this branch always returns.
    if (c.IsUnlocking() && c.ShowStep(dt)) c.Unlock();
    return;
  }
  // Until the key is pressed ShowStep must report done before the key is looked at. After the
  // request it is skipped, so that only DownloadStep and HideStep drive the container.
  if (!downloadRequested && !c.ShowStep(dt)) return;
  if (IsActionDown(kOpenAction)) downloadRequested = true;
  if (!downloadRequested) return;
  if (!downloadDone) {
    if (c.DownloadStep(dt)) downloadDone = true;
    return;
  }
  // The items change hands only after the container has been hidden completely. A hero who leaves
  // before that, and stays away until it is hidden, leaves them all in the container.
  if (c.HideStep(dt)) {
    TakeContainerData();
    // `c` refers to the container object, not to the vector's slot, so it stays valid after the
    // erase. The items have to be taken first because TakeContainerData finds the container by the
    // same index.
    containers.erase(containers.begin() + containerIndex);
    // Its items now belong to the device.
    delete &c;
    containerShown = downloadDone = false;
    frame->HideIcons();
    state = Closed;
  }
}

void CorvathInterface::TakeContainerData() {
  DataContainer& c = *containers[containerIndex];
  std::vector<InterfaceData*> items;
  for (int i = 0; i < kLists; ++i) {
    if (!c.GetItems(i, items)) continue;
    for (InterfaceData* item : items) Append(i, item);
    // Having task items in the download starts the icon blinking, just as AddData does for a task
    // given directly.
    if (i == 4) newTask = true;
  }
}

// Aims the marker at an unexecuted task that lies within 15 degrees of the camera's view
// direction, the direction to it being taken from the hero. If several qualify, the last in the
// list makes the final SetTarget call.
void CorvathInterface::UpdateTaskMarkers(float dt) {
  taskMarker->Update(dt);
  Vec3 view(g_Camera.target.x - g_Camera.eye.x, g_Camera.target.y - g_Camera.eye.y,
            g_Camera.target.z - g_Camera.eye.z);
  view.Normalize();
  const Vec3 hero = HeroPosition();
  for (CorvathListItem* entry : lists[4]) {
    auto* item = static_cast<InterfaceData*>(entry);
    if (item->GetType() != InterfaceData::Task) continue;
    auto* task = static_cast<TaskData*>(item);
    if (task->executed) continue;
    Vec3 to = task->target - hero;
    to.Normalize();
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN
    // and the test below would fail for a target dead ahead.
    const float cosine = std::max(-1.0f, std::min(1.0f, to.Dot(view)));
    // With the camera looking along the line ahead, a target 10 units ahead and 2 to the side is
    // about 11.3 degrees off and is marked; at 3 to the side it is about 16.7 degrees off and is
    // not.
    if (std::acos(cosine) * 57.29578f < 15.0f) taskMarker->SetTarget(task->target.x, task->target.y, task->target.z);
  }
}

bool CorvathInterface::AddData(const InterfaceDataDesc& desc) {
  if (desc.type == InterfaceData::Task) newTask = true;
  InterfaceData* item = MakeInterfaceData(desc);
  if (!item) return false;
  // Append and the containers take the index as it is, so it is checked here while the item can
  // still be deleted.
  if (desc.list < 0 || desc.list >= kLists) {
    LOG_MSG(1, "error add data " + desc.name + ": no list " + std::to_string(desc.list));
    delete item;
    return false;
  }
  item->SetFont(GetItemFont());
  Append(desc.list, item);
  return true;
}

bool CorvathInterface::AddDataToContainer(const std::string& container, const InterfaceDataDesc& desc) {
  // The container is looked up before the item is made, so this failure leaves nothing to free.
  DataContainer* c = FindDataContainer(container);
  if (!c) {
    LOG_MSG(1, "error add data to container. Not found data container " + container);
    return false;
  }
  InterfaceData* item = MakeInterfaceData(desc);
  if (!item) return false;
  if (desc.list < 0 || desc.list >= kLists) {
    LOG_MSG(1, "error add data " + desc.name + " to container " + container + ": no list " +
                   std::to_string(desc.list));
    delete item;
    return false;
  }
  c->AddData(item, desc.list);
  return true;
}

void CorvathInterface::AddDataContainer(const std::string& name, const Vec3& position, uint32_t code) {
  containers.push_back(new DataContainer(name, position.x, position.y, position.z, code));
}

DataContainer* CorvathInterface::FindDataContainer(const std::string& name) const {
  for (DataContainer* c : containers)
    if (c->GetName() == name) return c;
  return nullptr;
}

bool CorvathInterface::IsDataContainerLocked(const std::string& name) const {
  const DataContainer* c = FindDataContainer(name);
  // An unknown name counts as locked, so a caller cannot tell a missing container from a closed
  // one by this result.
  return !c || c->IsLocked();
}

bool CorvathInterface::SetTaskExecuted(const std::string& name, bool executed) {
  // Changes only the first task with that name; items of other types that share the name are
  // passed over. An executed task is no longer marked by UpdateTaskMarkers.
  for (CorvathListItem* entry : lists[4]) {
    auto* item = static_cast<InterfaceData*>(entry);
    if (item->dataName != name || item->GetType() != InterfaceData::Task) continue;
    static_cast<TaskData*>(item)->SetExecuted(executed);
    return true;
  }
  return false;
}

bool CorvathInterface::HasNotViewedData() const {
  // Looks at lists 0 to 3 only: unread tasks, which have `newTask`, and photos do not count.
  for (int i = 0; i < 4; ++i)
    for (CorvathListItem* entry : lists[i])
      if (!static_cast<InterfaceData*>(entry)->viewed) return true;
  return false;
}

CorvathInterface* GetCorvath() {
  // Null without a hero state, without a handheld, or when the handheld in use is of another
  // class, so callers must test the result.
  return g_HeroState ? dynamic_cast<CorvathInterface*>(g_HeroState->handheld) : nullptr;
}

// ---- Helper -----------------------------------------------------------------------------------

namespace {

const std::string kHintDataPrefix = "CorvathHelper";

// The hints alive in this run, and whether one of them holds the game menu's
// Escape (set while a hint stands shown, cleared when one gives it back).
std::vector<Helper*>& LiveHints() {
  static std::vector<Helper*> hints;
  return hints;
}
bool hintHoldsEscape = false;

void HintHoldEscape(bool on) {
  hintHoldsEscape = on;
  heroscript::DisableMenuEscape(on);
}

bool OnScreen(const Helper& h) {
  // The `finished` test is needed because a hint that has closed by itself keeps the state Closing
  // until it is deleted.
  return !h.finished && (h.state == Helper::Opening || h.state == Helper::Shown || h.state == Helper::Closing);
}

}  // namespace

Helper::Helper(float x, float y, float z, const std::string& file) : position(x, y, z) {
  text = new TextDataBackground(kHintDataPrefix + file, file, 1);
  openSound = LoadDeviceSound("SOUNDS/objects/corvath/helper.wav");
  closeSound = LoadDeviceSound("SOUNDS/objects/corvath/helper.wav");
  LiveHints().push_back(this);
}

Helper::~Helper() {
  auto& live = LiveHints();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // A hint deleted while on screen gives Escape back to the game menu.
  if (state == Shown || state == Closing) HintHoldEscape(false);
  delete text;
}

// With `savedGameLoaded` the hints on screen are ended. Without it they are kept and put back on
// the loaded interface, and only leftovers that no live hint accounts for are hidden. In both
// cases the texts come first, then the shared panel, then Escape.
void DropOrphanedHints(bool savedGameLoaded) {
  std::set<std::string> shownFiles;
  bool dropped = false;
  for (Helper* h : LiveHints()) {
    if (!OnScreen(*h)) continue;
    if (savedGameLoaded) {
      // A hint on screen belongs to the game before the load (the loaded one
      // has no hints): it is put away at once and the registry deletes it.
      h->text->ShowBackground(0, 0, 0, 0, false);
      h->text->Hide();
      h->state = Helper::Waiting;  // holds nothing more; finished, it never triggers again
      h->finished = true;
      dropped = true;
      continue;
    }
    shownFiles.insert(h->text->textElement);
    // The loaded interface may have the panel away: a hint standing shown
    // shows it again, whole, and keeps Escape; one opening or closing places
    // it every frame from its size.
    if (h->state == Helper::Shown)
      h->text->Show(Helper::kLeft, Helper::kTop, Helper::kRight, Helper::kTop + Helper::kHeight);
    if (h->state == Helper::Shown || h->state == Helper::Closing) HintHoldEscape(true);
  }
  // The texts of hints the loaded game has none of on screen: every hint's
  // text item leaves its list title "CorvathHelper<file>Sprite" in the
  // interface, and its text element is named by the file.
  std::vector<std::string> orphans;
  ScripInterfaceManager* si = GetScriptInterface();
  // Only elements the interface has are asked about (a missing one is logged as an error).
  auto exists = [&](const std::string& name) { return si && (si->elements.count(name) || si->texts.count(name)); };
  if (si) {
    const std::string suffix = "Sprite";
    auto collect = [&](const std::string& name) {
      // The length test comes first so that the subtractions below cannot wrap; a name with
      // nothing between prefix and suffix is passed over as well.
      if (name.size() <= kHintDataPrefix.size() + suffix.size() || name.compare(0, kHintDataPrefix.size(), kHintDataPrefix) != 0 ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
      // "CorvathHelperintro.txtSprite" has 28 characters: without the 13 of the prefix and the 6
      // of the suffix, the 9 of "intro.txt" remain, which is the name of the text element.
      const std::string file = name.substr(kHintDataPrefix.size(), name.size() - kHintDataPrefix.size() - suffix.size());
      if (!shownFiles.count(file)) orphans.push_back(file);
    };
    for (const auto& e : si->elements) collect(e.first);
    for (const auto& t : si->texts) collect(t.first);
  }
  const CorvathInterface* device = GetCorvath();
  // An open device may be showing an item through the same elements, so while it is open neither
  // texts nor panel are touched.
  const bool deviceShowsItems = device && device->state == CorvathInterface::Open;
  if (!deviceShowsItems)
    for (const std::string& file : orphans)
      if (exists(file) && siElementIsVisible(file) == 1) {
        siElementHide(file);
        dropped = true;
      }
  // The shared panel: no hint on screen and no open device showing an item on
  // it, so the next hint grows it from nothing.
  const std::string& panel = TextDataBackground::backgroundElement;
  if (shownFiles.empty() && !deviceShowsItems) {
    if (exists(panel) && siElementIsVisible(panel) == 1) {
      siElementSetPosition(panel, 0, 0, 0, 0);
      siElementHide(panel);
      dropped = true;
    }
  }
  if (dropped) LOG_MSG(2, "handheld: a hint panel the loaded game has no hint for is put away");
  // Escape held by a hint that is no longer on screen goes back to the game
  // menu (the loaded device open holds it for itself).
  if (hintHoldsEscape && shownFiles.empty()) {
    // Only the flag is dropped: HintHoldEscape(false) would also enable the game menu's Escape
    // under the open device.
    if (deviceShowsItems)
      hintHoldsEscape = false;
    else
      HintHoldEscape(false);
  }
}

void DropOrphanedHintsOfANewInterface() {
  static uint64_t seen = 0;
  const ScripInterfaceManager* si = GetScriptInterface();
  // Runs the cleanup once for each new generation of the script interface, so it can be called
  // often. `seen` starts at 0, so an interface of generation 0 is taken as known.
  if (!si || si->generation == seen) return;
  seen = si->generation;
  DropOrphanedHints(false);
}

void Helper::PlayOpenSound() const { PlayAtHero(openSound); }
void Helper::PlayCloseSound() const { PlayAtHero(closeSound); }

// The stages are tested in the order Shown, Opening, Closing. A hint triggered now starts growing
// in this call and one dismissed now starts shrinking in it, while one that has just finished
// opening is first handled as Shown in the next frame.
void Helper::Update(float dt) {
  if (finished) return;
  // A hint stands still, at whatever size it has reached, while the device is in use or blocked.
  if (g_HeroState && g_HeroState->handheld && !g_HeroState->handheld->IsClosed()) return;
  if (g_HeroState && g_HeroState->corvathBlocked) return;
  const float d = (position - HeroPosition()).Length();
  // The distance matters only for the trigger: once opening, a hint runs on even if the hero walks
  // away.
  if (state == Waiting && d < kReach) {
    state = Opening;
    PlayOpenSound();
  }
  if (state == Shown) {
    BlockCorvathThisFrame(true);
    // Escape is held from the first Shown frame and through the closing, and is given back when
    // the panel is gone. While the panel is still growing it is not held.
    HintHoldEscape(true);
    if (IsActionDown(63)) {
      state = Closing;
      PlayCloseSound();
    }
  }
  const std::string& panel = TextDataBackground::backgroundElement;
  // How far the shared panel stands grown (a fresh one is at no size).
  auto grown = [&] {
    // The panel's own width is the only record of progress. At a quarter of kWidth and with dt
    // 0.05, k becomes 0.3, PlacePanel stores that as the new width and the next frame reads 0.3
    // back.
    float l = 0, t = 0, r = 0, b = 0;
    siElementGetPosition(panel, l, t, r, b);
    return std::max(0.0f, r - l) / kWidth;
  };
  if (state == Opening) {
    BlockCorvathThisFrame(true);
    const float k = grown() + dt;
    if (k > 1.0f) {
      text->Show(kLeft, kTop, kRight, kTop + kHeight);
      state = Shown;
    } else {
      PlacePanel(*text, k);
    }
  }
  if (state == Closing) {
    BlockCorvathThisFrame(true);
    const float k = grown() - dt;
    // The last step goes below zero: from 0.02 with dt 0.05, k is -0.03, and the panel is put away
    // at no size so that the next hint grows from nothing.
    if (k < 0) {
      PlacePanel(*text, 0);
      text->Hide();
      finished = true;
      HintHoldEscape(false);
    } else {
      PlacePanel(*text, k);
    }
  }
}

void Helper::PlacePanel(TextDataBackground& text, float fraction) {
  if (fraction <= 0) {
    text.ShowBackground(0, 0, 0, 0, false);
    return;
  }
  // Width and height both grow from the fixed top left corner, so at 0.5 the panel covers a
  // quarter of its full area.
  text.ShowBackground(kLeft, kTop, kLeft + kWidth * fraction, kTop + kHeight * fraction, false);
}

bool AddHelper(const Vec3& at, const std::string& file) {
  // The pointer is not kept here, because the constructor has already put the hint in LiveHints.
  // Without a device the text keeps the font it was made with.
  auto* hint = new Helper(at.x, at.y, at.z, file);
  if (CorvathInterface* device = GetCorvath()) hint->text->SetFont(device->GetItemFont());
  return hint != nullptr;
}
