#pragma once
// A data container: a named place in the level holding handheld data items
// for the hero to download, optionally locked by a numeric code. Its panel
// grows out of the top-left corner when the hero comes near, with the lock
// caption (locked) or the link caption; a locked one is opened with the
// lock-code game; the download blinks the load caption for 3 seconds; the
// panel shrinks away. The device drives the steps and takes the items over;
// the container never owns them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Misc/Vec3.h"

class InterfaceData;
class UnlockGame;

class DataContainer {
 public:
  // A code of 0 makes an unlocked container.
  DataContainer(const std::string& name, float x, float y, float z, uint32_t code);
  // For loading: no elements (they come back with the script interface's
  // save), no game, no items.
  DataContainer() = default;
  ~DataContainer();
  DataContainer(const DataContainer&) = delete;
  DataContainer& operator=(const DataContainer&) = delete;

  std::string GetName() const { return name; }
  Vec3 GetPosition() const { return position; }
  // After every item already under that list index (0 to 5).
  void AddData(InterfaceData* item, int32_t listIndex);
  // The items of a list index, in order (they stay in the container); false for none.
  bool GetItems(int32_t listIndex, std::vector<InterfaceData*>& out) const;
  bool IsLocked() const { return unlockGame != nullptr; }
  // Puts the lock-code game back into its starting phase.
  void StartUnlock();
  bool IsUnlocking() const { return unlocking; }
  // Opens the panel (true once open); while unlocking, shrinks it and then
  // runs the game (true on the frame the code is entered).
  bool ShowStep(float dt);
  // Blinks the load caption; true once more than 3 s were downloaded.
  bool DownloadStep(float dt);
  // Stops a running game and shrinks the panel; true once it is gone.
  bool HideStep(float dt);
  void Unlock();

  std::unique_ptr<UnlockGame> unlockGame;
  Vec3 position{0, 0, 0};
  std::string name;
  std::string backgroundElement, loadTextElement, lockTextElement, linkTextElement;
  bool unlocking = false;
  float loadTime = 0;
  std::multimap<int32_t, InterfaceData*> items;

 private:
  // The panel's size factor, read back from its right edge.
  float Factor() const;
  void Place(float factor);
  void HideCaptions();
};
