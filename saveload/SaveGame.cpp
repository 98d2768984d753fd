// The save and load flows of saved games.
#include "saveload/SaveGame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/ReportToUser.h"
#include "Platform/DataPath.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Render/FrameRender.h"
#include "Sound/Music.h"
#include "load3d/LoadLevel.h"
#include "saveload/KeyFile.h"
#include "saveload/LevelState.h"
#include "saveload/SaveSlots.h"

namespace fs = std::filesystem;

namespace {

// The folder without its closing "/".
fs::path FolderPath(const std::string& folder) { return fs::path(folder.substr(0, folder.size() - 1)); }

// Makes what was written to `path` (a file or a folder's entries) durable.
bool SyncPath(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Every file of the new slot folder, then the folder itself, on the disk.
bool SyncFolder(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code fileEc;
    if (it->is_directory(fileEc)) {
      if (!SyncPath(it->path(), true)) return false;
    } else if (it->is_regular_file(fileEc) && !SyncPath(it->path(), false)) {
      return false;
    }
  }
  return !ec && SyncPath(folder, true);
}

SaveStepCheck g_stepCheck;

// Whether the save goes on after `step` (a test stops it there, as a kill would).
bool Continue(SaveStep step) { return !g_stepCheck || g_stepCheck(step); }

// Puts the complete new folder in the slot's place. The previous slot is kept
// as "<slot>_old" until the new one is in place, and the saves folder is made
// durable after each rename, so that a kill at any instant leaves either slot
// whole on the disk (RepairSaveSlots puts a half-swapped one right).
bool SwapIn(const fs::path& fresh, const fs::path& slot, bool& stopped) {
  std::error_code ec;
  const fs::path old = slot.string() + "_old";
  const fs::path saves = slot.parent_path().empty() ? fs::path(".") : slot.parent_path();
  if (!SyncFolder(fresh)) {
    LOG_MSG(3, "SaveGame: " + fresh.string() + " cannot be written to the disk");
    return false;
  }
  if ((stopped = !Continue(SaveStep::Synced))) return false;
  fs::remove_all(old, ec);
  if (fs::exists(slot, ec)) {
    fs::rename(slot, old, ec);
    if (ec) return false;
    SyncPath(saves, true);
  }
  if ((stopped = !Continue(SaveStep::OldSetAside))) return false;
  fs::rename(fresh, slot, ec);
  if (ec) {
    std::error_code back;
    fs::rename(old, slot, back);
    return false;
  }
  SyncPath(saves, true);
  if ((stopped = !Continue(SaveStep::NewInPlace))) return false;
  fs::remove_all(old, ec);
  SyncPath(saves, true);
  return true;
}

}  // namespace

void SaveMusicPositions() {
  SaveMusicPosition();
  SaveAmbientMusicPosition();
}

bool SaveGame(int destination, int source) {
  const fs::path slot = FolderPath(SlotFolder(destination));
  const std::string freshFolder = slot.string() + "_new/";
  std::error_code ec;
  fs::remove_all(FolderPath(freshFolder), ec);
  fs::create_directories(freshFolder, ec);
  if (ec) {
    LOG_MSG(3, "SaveGame: " + freshFolder + " cannot be made");
    return false;
  }
  CopySaveFolder(freshFolder, SlotFolder(source));
  StartupLog("SaveGame Start");
  bool ok = SaveSerializedEntities(freshFolder);
  StartupLog("SaveGame Ok");
  bool stopped = false;
  if (ok && (stopped = !Continue(SaveStep::FilesWritten))) return false;
  const KeyFile key = CaptureKeyFile();
  ok = ok && WriteWholeFile(freshFolder + "last.sav", std::vector<uint8_t>(key.bytes.begin(), key.bytes.end()));
  if (ok && (stopped = !Continue(SaveStep::KeyWritten))) return false;
  ok = ok && SwapIn(FolderPath(freshFolder), slot, stopped);
  if (stopped) return false;
  if (!ok) {
    LOG_MSG(3, "SaveGame: slot " + std::to_string(destination) + " is not saved; its previous save stays");
    fs::remove_all(FolderPath(freshFolder), ec);
  }
  return ok;
}

void SetSaveStepCheck(SaveStepCheck check) { g_stepCheck = std::move(check); }

int RepairSaveSlots(const std::string& savesFolder) {
  std::error_code ec;
  int repaired = 0;
  std::vector<fs::path> leftovers;
  for (const auto& e : fs::directory_iterator(savesFolder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == 11 && name.compare(0, 4, "save") == 0 &&
        (name.compare(7, 4, "_old") == 0 || name.compare(7, 4, "_new") == 0))
      leftovers.push_back(e.path());
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const fs::path& left : leftovers) {
    const std::string name = left.filename().string();
    const fs::path slot = left.parent_path() / name.substr(0, 7);
    std::error_code step;
    if (name.compare(7, 4, "_old") == 0 && !fs::exists(slot, step)) {
      // Stopped between the two renames: the previous save comes back.
      fs::rename(left, slot, step);
      if (step) {
        LOG_MSG(3, "The save slot " + slot.string() + " could not be put back from " + left.string() + ": " +
                       step.message());
        continue;
      }
      LOG_MSG(2, "The save slot " + slot.string() + " was left half replaced; its previous save is back");
    } else {
      // A slot that is whole makes the set-aside or unfinished folder useless.
      fs::remove_all(left, step);
    }
    ++repaired;
  }
  if (repaired) SyncPath(savesFolder, true);
  return repaired;
}

bool LoadLastSave(int slot) {
  return LoadLastSave(slot, [](const std::string& level) { return LoadLevel(level, 0); });
}

namespace {

// A save that cannot be loaded leaves the running game as it is and says why.
bool RefuseSave(const std::string& why, std::string* whyOut) {
  LOG_MSG(3, "LoadLastSave: " + why + "; the game goes on as it was");
  if (whyOut) {
    *whyOut = why;  // the caller shows it
    return false;
  }
  ReportToUser(("The saved game cannot be loaded: " + why).c_str(), "Load game", MB_ICONWARNING);
  return false;
}

// Reads and checks the slot's key file and its level's state file; on a
// refusal the cause, and nothing changed.
bool CheckSavedSlot(int slot, KeyFile& key, std::string& level, std::string& why) {
  const std::string path = SlotFolder(slot) + "last.sav";
  std::vector<uint8_t> bytes;
  if (!ResolvesInsideGameFolder(path)) return why = path + " leads outside the game folder", false;
  if (!ReadWholeFile(path, bytes)) return why = path + " is missing", false;
  std::string error;
  if (!CheckKeyFile(bytes.data(), bytes.size(), key, error)) return why = path + " is refused (" + error + ")", false;
  level = key.text(keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE);
  const std::string state = StateFilePath(SlotFolder(slot), level);
  std::vector<uint8_t> image;
  if (state.empty()) return why = path + " names no level that can be loaded (" + level + ")", false;
  if (!RleFileUnpack(state, image)) return why = state + (fs::exists(state) ? " is damaged" : " is missing"), false;
  return true;
}

}  // namespace

bool SavedSlotLoadable(int slot, std::string& why) {
  KeyFile key;
  std::string level;
  return CheckSavedSlot(slot, key, level, why);
}

bool LoadLastSave(int slot, const SavedLevelLoader& loadLevel, std::string* why) {
  KeyFile key;
  std::string level, refusal;
  if (!CheckSavedSlot(slot, key, level, refusal)) return RefuseSave(refusal, why);
  StopMusicStreams();
  CurrentSaveSlot = slot;
  ApplyKeyFileBeforeLevel(key);
  SavedGameLoading = true;
  const bool loaded = loadLevel(level);
  SavedGameLoading = false;
  if (loaded) ApplyKeyFileAfterLevel(key);
  return loaded;
}

bool LoadSavedSlot(int slot, const SavedLevelLoader& loadLevel, std::string* why) {
  if (slot != WORKING_SAVE_SLOT) {
    KeyFile key;
    std::string level, refusal;
    if (!CheckSavedSlot(slot, key, level, refusal)) return RefuseSave(refusal, why);
    DeleteSaveSlot(WORKING_SAVE_SLOT);
    CopySaveSlot(WORKING_SAVE_SLOT, slot);
  }
  return LoadLastSave(WORKING_SAVE_SLOT, loadLevel, why);
}

bool LoadSavedSlot(int slot, std::string* why) {
  return LoadSavedSlot(slot, [](const std::string& level) { return LoadLevel(level, 0); }, why);
}

void WireSaveServices() {
  SetService(g_App.saves.deleteSaveSlot, [](int slot) { DeleteSaveSlot(slot); });
  SetService(g_App.saves.copySaveSlot, [](int d, int s) { CopySaveSlot(d, s); });
  SetService(g_App.saves.saveGame, SaveGame);
  SetService(g_App.saves.loadLastSave, [](int slot) { LoadSavedSlot(slot); });
  SetService(g_App.saves.saveMusicPositions, SaveMusicPositions);
  SetService(g_App.saves.physicsStepsInLevel, [] { return int(PhysicsUpdateCount); });
  SetService(g_App.entity.loadSerializedEntities, LoadSerializedEntities);
  // A run stopped in the middle of a slot replacement left it half swapped.
  RepairSaveSlots("saves");
}
