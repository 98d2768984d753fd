#pragma once
// The situational sound sets: per entity name, groups of sound files (attack,
// backup, patrol, pain, death ...) with a weight each, read from the "Sound"
// node of the description. A group plays one of its files, picked by weight, at
// the entity's person; positioned requests are spaced by one shared timer.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"

class CEntity;
class ConfigNode;

class AudioHelper {
 public:
  struct Entry {
    std::string file;
    int32_t weight = 0;
  };
  using SoundSet = std::map<int32_t, std::vector<Entry>>;

  // The instance, made on first use.
  static AudioHelper* Get();
  // Deletes the instance with every set (the entity manager's end).
  static void Destroy();

  // The entity's set from the root's "Sound" child; an entity whose name has a
  // set already keeps it.
  void LoadSoundSet(const CEntity* entity, const ConfigNode* root);
  // The group id of a word, without regard to case; -1 for an unknown word.
  int32_t GroupIdByName(const std::string& word) const;
  const SoundSet* FindSoundSet(const CEntity* entity) const;
  // One file of the group, by weight, at the entity's person (2000 units
  // range); every sound played restarts the shared timer (2 s).
  void PlayForEntity(const CEntity* entity, int32_t groupId);
  // Plays only when forced or once the shared timer has run out (5000 units range).
  void PlayAtPosition(const std::string& file, const Vec3& position, bool force);

  CAlarmTimer sharedTimer;

 private:
  AudioHelper();
  void Play(const std::string& file, const Vec3& at, float maxDistance);
  std::map<std::string, SoundSet> sets_;
  std::map<std::string, int32_t> groupIds_;
};
