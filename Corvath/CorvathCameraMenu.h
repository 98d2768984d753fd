#pragma once
// The handheld's camera: a panel listing the photos (the device's list 5) by
// title with a preview of the selected one, from which the player opens a
// photo full size, deletes one after a confirmation, or switches to the lens
// view, where keypad Enter takes a photo of the game view three updates later
// (a 512 x 512 DDS "scripts/corvath/screenN.dds" that becomes a picture item
// with a background). At most 8 photos. Not saved.
#include <cstdint>
#include <string>
#include <vector>

class InterfaceData;

enum CameraMenuState : int32_t { List = 0, StartingCamera = 1, ViewingPhoto = 2, Camera = 3, DeleteDialog = 4 };

class CorvathCameraMenu {
 public:
  static constexpr int kMaxPhotos = 8;

  explicit CorvathCameraMenu(int32_t listFont);
  void SetPhotos(std::vector<InterfaceData*>* list) { items = list; }
  void Open();
  void Close();
  // True with result 1 on the frame the player leaves the menu.
  bool Update(float dt, int32_t& result);
  void Redraw();
  void ShowDeleteDialog();
  void TakePhoto();

  float stateTime = 0;
  int32_t firstVisible = 0;
  int32_t selected = 1;
  float repeatDelay = 0.3f;
  float repeatTimer = 0.3f;
  int32_t listFont = 0;
  // A new menu goes on from the first photo number whose file does not exist yet.
  int32_t photoCounter = 0;
  int32_t shutterFrames = -1;
  bool deleteConfirmed = false;
  int32_t state = List;
  std::vector<InterfaceData*>* items = nullptr;
  int32_t moveSound = -1, closeSound = -1, openSound = -1, photoSound = -1, deleteSound = -1, checkBoxSound = -1;

  static const char* const kElements[13];

 private:
  int32_t Count() const { return items ? int32_t(items->size()) : 0; }
  // A held key, taken while the timer is at most 0 (or below 0 when `strict`).
  bool Take(int action, bool strict);
  void Play(int32_t sound, bool restart = false) const;
  void DeleteSelected();
};

// "scripts/corvath/screenN.dds".
std::string PhotoFileName(int32_t n);
