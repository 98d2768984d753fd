#pragma once
// The script factory: every script bound to a game object of the level, the
// cache of their texts, and the per-frame turn of each script. One factory per
// level, owned by the game manager (g_Game.scripts). Main thread only.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "load3d/Scene.h"  // LevelScriptOwners

// A named sound a script created; all but the name and handle are copies of the
// sound slot's state taken just before a save.
struct SoundPtr {
  std::string fileName;
  int32_t handle = -1;  // a sound slot index
  float minDistance = 0;
  float maxDistance = 0;
  float position[3] = {0, 0, 0};
  uint32_t status = 0;  // bit 0 playing, bit 2 looping
  uint8_t slotState[2] = {0, 0};
  uint32_t playPosition = 0;
  int32_t volume = 0;
};

// Script texts by file path. A text is the file's lines, each preceded by a line
// feed (so error line numbers are one higher than the file's); an empty text
// means there is no chunk.
class ScriptChunkCache {
 public:
  // Reads the file into the cache (once per path). False without a state, for an
  // empty path, a path outside the game folder, or an unreadable or empty file.
  bool LoadChunk(const std::string& path);
  // The cached text, or an empty one.
  const std::string& GetChunk(const std::string& path) const;
  // A number that changes whenever the path's text is read (0 for none): no
  // two reads, in any cache, give the same one, so a chunk compiled from a
  // text is known to be that text's by its number alone.
  uint64_t ChunkVersion(const std::string& path) const;
  // Reads every cached file again, in path order; stops at the first file that
  // now gives no text (it and the later ones keep their old text).
  void Reload();

  // The text as the cache keeps it ("" for a missing, unreadable or empty file).
  static std::string ReadChunkText(const std::string& path);

 private:
  struct Chunk {
    std::string text;
    uint64_t version = 0;
  };
  std::string empty_;
  std::map<std::string, Chunk> chunks_;
};

class GameScript {
 public:
  explicit GameScript(const std::string& scriptName);

  // The script's turn of this frame (frame time dt in seconds).
  void Update(float dt, const ScriptChunkCache& chunks);

  std::string name;               // the script's file path and chunk key
  uint8_t flags[3] = {0, 0, 1};   // saved with the script, no meaning at run time
  bool active = false;
  bool deletePending = false;
  int32_t ownerType = -1;
  int32_t ownerId = -1;
  int32_t lastLoadError = 0;  // not saved
  int32_t lastRunError = 0;   // not saved
  std::map<std::string, float> localVars;
  std::map<std::string, SoundPtr> sounds;
  bool waiting = false;
  float waitTime = 0;
  uint8_t frameCounter = 0;
  uint8_t frameDivider = 1;
};


class ScriptFactory {
 public:
  ScriptFactory();
  ~ScriptFactory();
  ScriptFactory(const ScriptFactory&) = delete;
  ScriptFactory& operator=(const ScriptFactory&) = delete;

  // Once per frame: the console's reload requests, then every script's turn in
  // key order (deleting those whose delete flag is set), timed.
  void Update(float dt);

  // Binds the script file under the key (inactive). Refused silently for an empty
  // key or file, a marker name ("navigation group", "lockcode", "cover", ".xml"),
  // a key already bound, or a file that gives no text.
  void BindScript(const std::string& key, const std::string& file, int32_t ownerType,
                  int32_t ownerId);
  void SetScriptEnabled(const std::string& key, bool enabled);
  // Deletes the script under the key. The script running at this moment is only
  // taken out of the map; its record lives until its turn is over.
  void DeleteScript(const std::string& key);

  // Writes the factory as one binary archive: the script map (key, then each
  // script in full), then the global variables, in an envelope that carries
  // its length and CRC-32. The script sounds' slot state is captured first.
  void Save(std::ostream& out);
  // Replaces every bound script by those of the archive, reloads their sounds
  // and their texts. A damaged or foreign
  // archive leaves the factory empty and returns false with the reason.
  bool Load(std::istream& in, std::string* error = nullptr);

  // The script whose turn runs now, or null outside a turn.
  GameScript* CurrentScript() const { return current_; }
  GameScript* FindScript(const std::string& key) const;

  std::map<std::string, float> globalVars;
  ScriptChunkCache chunks;
  std::map<std::string, std::unique_ptr<GameScript>> scripts;

 private:
  GameScript* current_ = nullptr;
  std::vector<std::unique_ptr<GameScript>> retired_;  // deleted while running
};

// Binds the level's scripts: the run script "Scripts/Run/run.script", then the
// placed models' (enabled), the triggers' (left inactive until their trigger
// enables them) and the persons' (enabled). `buildPhysics` builds the level's
// physics first when physics is on; `removeEmitters` empties the particle
// emitter factory. Binding runs nothing.
void RunLevelScripts(ScriptFactory& factory, const LevelScriptOwners& owners,
                     const std::function<void()>& buildPhysics = nullptr,
                     const std::function<void()>& removeEmitters = nullptr);

// Lets the game manager make, update and release the level's script factory
// (the services `createScripts`, `updateScripts`, `releaseScripts`) and the
// level loader run its script steps (`setFov`, `levelNameChanged`,
// `runLevelScripts`, `runStartupConfigScript`, `takePendingLevelChange`).
void WireScriptServices();
