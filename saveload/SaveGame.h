#pragma once
// Saving a game into a slot and loading the last save of a slot.
#include <functional>
#include <string>

// Saves the running level into slot `destination`, taking the level states
// the `source` slot holds for other levels. Everything is written into a
// temporary folder beside the slot ("saves/saveNNN_new/") that replaces the
// slot only when every file is complete: a failing save keeps the previous
// slot whole (false).
bool SaveGame(int destination, int source);

// Loads the key file of the slot, its level and the level's saved state. A
// missing or refused key file is logged and the default first level loads.
// The level goes through `loadLevel` (the level loader, which reads the
// level's saved state at its end).
using SavedLevelLoader = std::function<bool(const std::string&)>;
void LoadLastSave(int slot, const SavedLevelLoader& loadLevel);
void LoadLastSave(int slot);

// The saves services (slot operations, save, load, the music positions, the
// physics steps of the level) and the entity service loadSerializedEntities.
void WireSaveServices();
