#pragma once
// The hero's handheld device: six item lists (files, weapons, enemies, rings,
// tasks, photos), the data containers placed in the level, the screen holder
// with the menus and the two HUD icons, and the marker that points at open
// tasks. Every frame it is closed (its icon shows, a container in reach opens
// its panel), open on its menus (keypad Enter opens it), or at a container
// (hold keypad Enter to play its lock game, then to download its items).
#include <cstdint>
#include <string>
#include <vector>

#include "Corvath/CorvathCameraMenu.h"
#include "Corvath/CorvathFileMenu.h"
#include "Corvath/CorvathInfoMenu.h"
#include "Corvath/CorvathListItem.h"
#include "Corvath/CorvathMainMenu.h"
#include "Corvath/CorvathTasksMenu.h"
#include "Control/EntityMgr.h"
#include "Misc/HandheldLinks.h"
#include "Misc/Vec3.h"

class DataContainer;
class InterfaceData;
class TextDataBackground;
class TaskTargetMarker;

// The screen holder: the main menu and its five sub-menus, their fonts, the
// closed device's two icons and the close and new-task sounds.
class CorvathFrame {
 public:
  enum Screen : int32_t {
    MainMenu = 0, FilesMenu = 1, InfoMenu = 2, RingsMenu = 3, CameraMenu = 4, TasksMenu = 5,
    MainMenuClosing = 6, Closed = 7
  };
  CorvathFrame();
  ~CorvathFrame();
  CorvathFrame(const CorvathFrame&) = delete;
  CorvathFrame& operator=(const CorvathFrame&) = delete;

  void SwitchTo(int32_t target);
  void OpenMainMenu() { SwitchTo(MainMenu); }
  // One frame of the open device; true with code 1 once the main menu's hide
  // animation has ended (the device is closed).
  bool UpdateOpen(float dt, int32_t& code);
  // The closed device's icon: the inactive one, or both swapping every 0.3 s
  // while a new task waits (with the new-task sound).
  void UpdateClosed(bool newTask, float dt);
  void HideIcons();
  bool IsTasksScreen() const { return screen == TasksMenu; }
  void PlayCloseSound() const;
  int32_t GetItemFont() const { return itemFont; }
  void SetFilesList(const CorvathItemList* list) { files->SetItems(list); }
  void SetRingsList(const CorvathItemList* list) { rings->SetItems(list); }
  void SetInfoLists(const CorvathItemList* weapons, const CorvathItemList* enemies);
  void SetTasksList(const CorvathItemList* list) { tasks->SetItems(list); }
  void SetPhotosList(std::vector<InterfaceData*>* list) { camera->SetPhotos(list); }

  static constexpr const char* kActiveIcon = "CorvathActiveIcon";
  static constexpr const char* kInactiveIcon = "CorvathUnActiveIcon";

  int32_t screen = Closed;
  CorvathMainMenu* mainMenu = nullptr;
  CorvathFileMenu* files = nullptr;
  CorvathInfoMenu* info = nullptr;
  CorvathFileMenu* rings = nullptr;
  CorvathTasksMenu* tasks = nullptr;
  CorvathCameraMenu* camera = nullptr;
  int32_t itemFont = -1, listFont = -1;
  float blinkTimer = 0;
  int32_t closeSound = -1, newTaskSound = -1;
};

// What a data item is made from (the script functions fill it).
struct InterfaceDataDesc {
  std::string name;
  int32_t type = 0;
  std::string file;
  int32_t nameLine = 0;
  int32_t list = 0;
  bool background = false;
  std::string pictureFile;
  float target[3] = {0, 0, 0};
};

// Makes the item a description names (null for a type no item has).
InterfaceData* MakeInterfaceData(const InterfaceDataDesc& desc);

class CorvathInterface : public HandheldDevice {
 public:
  enum State : int32_t { Closed = 0, Open = 1, AtContainer = 2 };
  static constexpr int kLists = 6;
  static constexpr float kContainerReach = 200.0f;

  CorvathInterface();
  ~CorvathInterface() override;
  CorvathInterface(const CorvathInterface&) = delete;
  CorvathInterface& operator=(const CorvathInterface&) = delete;

  void Update(float dt) override;
  void UpdateTaskMarkers(float dt) override;
  void HideIcons() override;
  bool IsClosed() const override { return state == Closed; }
  void SetAlarmLock(const std::string& settingsName) override { alarmLock = settingsName; }
  void SetPhotoTaken(bool on) override { photoTaken = on; }
  int32_t GetItemFont() const override;
  // The device's archive in the hero state's file: its state, the frame with
  // its menus, the six lists and the containers, each item and container as a
  // kind number and its values (a container's lock game after a presence
  // byte, its items and a task's target after the rest). Load reads the whole
  // archive into new items, containers and menu records first; a damaged one
  // is refused (false, logged) and the device stays as it was. What a load
  // replaces is deleted. The fonts and sounds stay this run's.
  bool Save(std::ostream& out) const override;
  bool Load(std::istream& in) override;

  void SetState(int32_t next);
  void PlayOpenSound() const;
  bool AddData(const InterfaceDataDesc& desc);
  bool AddDataToContainer(const std::string& container, const InterfaceDataDesc& desc);
  void AddDataContainer(const std::string& name, const Vec3& position, uint32_t code);
  DataContainer* FindDataContainer(const std::string& name) const;
  bool IsDataContainerLocked(const std::string& name) const;
  bool SetTaskExecuted(const std::string& name, bool executed);
  bool HasNotViewedData() const;
  std::string GetAlarmLock() const { return alarmLock; }
  bool IsPhotoTaken() const { return photoTaken; }

  // List i's items (the photos of list 5 included).
  size_t Count(int list) const;
  InterfaceData* Item(int list, size_t k) const;
  void Append(int list, InterfaceData* item);
  // Deletes every item and container.
  void Clear();

  CorvathFrame* frame = nullptr;
  int32_t state = Closed;
  // Lists 0 to 4 as the menus list them; list 5 (the photos) as the camera
  // menu keeps it. Every item is an InterfaceData owned by the device.
  CorvathItemList lists[5];
  std::vector<InterfaceData*> photos;
  int32_t openSound = -1;
  std::vector<DataContainer*> containers;
  bool containerShown = false;
  uint32_t containerIndex = 0;
  bool downloadDone = false;
  bool downloadRequested = false;
  bool newTask = false;
  bool photoTaken = false;
  TaskTargetMarker* taskMarker = nullptr;
  std::string alarmLock;

 private:
  void CheckContainers();
  void ContainerStep(float dt);
  void TakeContainerData();
  float DistanceToContainer(const DataContainer& c) const;
};

// The hero's device, null while he has none.
CorvathInterface* GetCorvath();

// A hint in the world: when the hero first comes within 200 units of its
// point, the handheld's text panel grows over one second in the top left
// corner, stays until Escape is held, shrinks over one second, and the game
// manager deletes the hint. While on screen it holds the device's input.
class Helper : public UpdatableEntity, public SelfRemovableEntity {
 public:
  enum State : int32_t { Waiting = 0, Shown = 1, Opening = 2, Closing = 3 };
  // The panel stands right of the objectives tab (18 of the 1024 design
  // units wide, from 64 of 768 down) with its top level with the tab's, under
  // the subtitle band at the top of the screen; its right edge stays at 0.4 of
  // the width, left of the level's panel at the top middle.
  static constexpr float kReach = 200.0f, kLeft = 18.0f / 1024.0f, kTop = 64.0f / 768.0f, kRight = 0.4f,
                         kWidth = kRight - kLeft, kHeight = 0.3681640625f;
  // The panel placed at a fraction of its full size, grown from its top left
  // corner; at 0 it is put away at no size in the screen's corner.
  static void PlacePanel(TextDataBackground& text, float fraction);

  Helper(float x, float y, float z, const std::string& file);
  ~Helper() override;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  void Update(float dt) override;
  bool IsFinished() override { return finished; }
  void PlayOpenSound() const;
  void PlayCloseSound() const;

  int32_t state = Waiting;
  TextDataBackground* text = nullptr;
  Vec3 position{0, 0, 0};
  bool finished = false;
  int32_t openSound = -1, closeSound = -1;
};

// Hints are in no saved file, but the script interface's file keeps their
// panel and text as they stood. After a saved game's device has been read
// (`savedGameLoaded`, the interface read before it), a hint still on screen is
// of the game before the load: it is put away and finished. Then the text of
// every hint that no live hint has on screen is hidden, the shared panel too
// (at no size, so the next hint grows it from nothing) unless a live hint is
// on screen or the loaded device is open on its items, a live hint standing
// shown shows its panel again, and an Escape hold of a hint no longer on
// screen is given back. The game's draw pass (with the dialogs) runs the
// second form, which acts without `savedGameLoaded` once for every new level
// interface, so a game saved without a device is tidied up as well.
// What building the device makes that outlives it (its fonts, its menus'
// sprite sheets), made ahead: the load calls it for a level whose scripts
// activate the device, so that their first turn builds it without reading.
void PrepareHandheld();

void DropOrphanedHints(bool savedGameLoaded);
void DropOrphanedHintsOfANewInterface();

// The scripts' "addHelper": a hint at the point with the text of the file, in
// the device's item font while the hero has a device; true when it was made.
bool AddHelper(const Vec3& at, const std::string& file);
