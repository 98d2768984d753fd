// The save and load flows of saved games.
#include "saveload/SaveGame.h"

#include <filesystem>
#include <system_error>

#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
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

// Puts the complete new folder in the slot's place.
bool SwapIn(const fs::path& fresh, const fs::path& slot) {
  std::error_code ec;
  const fs::path old = slot.string() + "_old";
  fs::remove_all(old, ec);
  if (fs::exists(slot, ec)) {
    fs::rename(slot, old, ec);
    if (ec) return false;
  }
  fs::rename(fresh, slot, ec);
  if (ec) {
    std::error_code back;
    fs::rename(old, slot, back);
    return false;
  }
  fs::remove_all(old, ec);
  return true;
}

void LoadDefaultLevel(const SavedLevelLoader& loadLevel) {
  const std::string level = DefaultLevelChoice();
  if (level.empty()) {
    LOG_MSG(3, "LoadLastSave: the game folder has no level to load");
    return;
  }
  loadLevel(level);
}

}  // namespace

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
  const KeyFile key = CaptureKeyFile();
  ok = ok && WriteWholeFile(freshFolder + "last.sav", std::vector<uint8_t>(key.bytes.begin(), key.bytes.end()));
  ok = ok && SwapIn(FolderPath(freshFolder), slot);
  if (!ok) {
    LOG_MSG(3, "SaveGame: slot " + std::to_string(destination) + " is not saved; its previous save stays");
    fs::remove_all(FolderPath(freshFolder), ec);
  }
  return ok;
}

void LoadLastSave(int slot) {
  LoadLastSave(slot, [](const std::string& level) { return LoadLevel(level, 0); });
}

void LoadLastSave(int slot, const SavedLevelLoader& loadLevel) {
  StopMusicStreams();
  CurrentSaveSlot = slot;
  const std::string path = SlotFolder(slot) + "last.sav";
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    LOG_MSG(2, "LoadLastSave: " + path + " is missing; the first level loads");
    LoadDefaultLevel(loadLevel);
    return;
  }
  KeyFile key;
  std::string error;
  if (!CheckKeyFile(bytes.data(), bytes.size(), key, error)) {
    LOG_MSG(3, "LoadLastSave: " + path + " is refused (" + error + "); the first level loads");
    LoadDefaultLevel(loadLevel);
    return;
  }
  ApplyKeyFileBeforeLevel(key);
  SavedGameLoading = true;
  const bool loaded = loadLevel(key.text(keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE));
  SavedGameLoading = false;
  if (loaded) ApplyKeyFileAfterLevel(key);
}

void WireSaveServices() {
  SetService(g_App.saves.deleteSaveSlot, [](int slot) { DeleteSaveSlot(slot); });
  SetService(g_App.saves.copySaveSlot, [](int d, int s) { CopySaveSlot(d, s); });
  SetService(g_App.saves.saveGame, SaveGame);
  SetService(g_App.saves.loadLastSave, [](int slot) { LoadLastSave(slot); });
  SetService(g_App.saves.saveMusicPositions, [] {
    SaveMusicPosition();
    SaveAmbientMusicPosition();
  });
  SetService(g_App.saves.physicsStepsInLevel, [] { return int(PhysicsUpdateCount); });
  SetService(g_App.entity.loadSerializedEntities, LoadSerializedEntities);
}
