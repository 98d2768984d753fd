#pragma once
// Saving a game into a slot and loading the last save of a slot.
#include <functional>
#include <string>

// Saves the running level into slot `destination`, taking the level states
// the `source` slot holds for other levels. Everything is written into a
// temporary folder beside the slot ("saves/saveNNN_new/") that replaces the
// slot only when every file is complete: a failing save keeps the previous
// slot whole (false).
// The folder's files are made durable before the swap; the previous slot is set
// aside as "saves/saveNNN_old/" until the new one is in place.
bool SaveGame(int destination, int source);
// The music's and the ambient music's positions kept before a save (a save
// from the menu or the quick save).
void SaveMusicPositions();

// The steps of a save after which a run may stop (a kill, a power cut).
enum class SaveStep { FilesWritten, KeyWritten, Synced, OldSetAside, NewInPlace };
// Called after each step; false stops the save right there, leaving the folders
// as a kill would (tests). Empty: every step goes on.
using SaveStepCheck = std::function<bool(SaveStep)>;
void SetSaveStepCheck(SaveStepCheck check);

// Puts right the slots of `savesFolder` that a stopped save left: a slot set
// aside ("saveNNN_old") whose new folder never took its place comes back, and
// the set-aside and unfinished ("saveNNN_new") folders of whole slots go.
// Returns how many leftovers were handled. Run at every start.
int RepairSaveSlots(const std::string& savesFolder);

// Loads the key file of the slot, its level and the level's saved state. A
// missing, refused or outside-leading key file, or a missing or damaged state
// file of its level, is logged and reported to the player, and the running game
// stays as it was (false). With `why` the cause is handed to the caller, which
// shows it, instead of being reported in a message box.
// The level goes through `loadLevel` (the level loader, which reads the
// level's saved state at its end); false too when it fails.
using SavedLevelLoader = std::function<bool(const std::string&)>;
bool LoadLastSave(int slot, const SavedLevelLoader& loadLevel, std::string* why = nullptr);
bool LoadLastSave(int slot);
// Whether the slot's key file and its level's state file pass the checks a
// load makes first (nothing is changed); `why` is the cause of a refusal.
bool SavedSlotLoadable(int slot, std::string& why);

// Loads a saved slot the way the player does (the quick load, the load menu):
// the slot's key file and level state are checked first, and only a slot that
// passes replaces the working slot (WORKING_SAVE_SLOT) and is loaded from
// there. A refused slot leaves the working slot and the running game as they
// were. The working slot itself is loaded in place. This is the loadLastSave
// service. False when the slot is refused (nothing changed) or its level fails
// to load; `why` as for LoadLastSave.
bool LoadSavedSlot(int slot, const SavedLevelLoader& loadLevel, std::string* why = nullptr);
bool LoadSavedSlot(int slot, std::string* why = nullptr);

// The saves services (slot operations, save, load, the music positions, the
// physics steps of the level) and the entity service loadSerializedEntities.
void WireSaveServices();
