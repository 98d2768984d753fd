// The shared animation sets and the bone and track maps of the persons playing them.
#include "persons/AnimationSets.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Misc/LogMgr.h"
#include "file_system/file_system.h"
#include "persons/AnimationFile.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"

AnimationSetTable g_AnimationSets;

// The pointer stays valid as the table grows, because push_back moves the unique_ptrs and not the
// sets they own.
AnimationSet* GetAnimationSet(int32_t index) {
  if (index < 0 || size_t(index) >= g_AnimationSets.sets.size()) return nullptr;
  return g_AnimationSets.sets[size_t(index)].get();
}

std::string AnimationSetFileName(const std::string& modelAnimationFile, int32_t setNumber) {
  std::string base = modelAnimationFile.empty() ? BASE_ANIMATION_FILE : modelAnimationFile;
  const size_t dot = base.find('.');
  // The search for the folder ends at the first dot, so slashes after the extension don't count.
  // "models/a/00.anm" with set 7 gives "models/a/07.anm"; a name without a folder gives "07.anm".
  const size_t slash = base.find_last_of("/\\", dot == std::string::npos ? std::string::npos : dot);
  char file[32];
  std::snprintf(file, sizeof file, "%2.2d.anm", setNumber);
  return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + file;
}

namespace {

// Ignores case, so a file asked for with other capitals is found here and not loaded a second
// time.
int32_t FindSet(const std::string& name) {
  for (size_t i = 0; i < g_AnimationSets.sets.size(); ++i) {
    const std::string& n = g_AnimationSets.sets[i]->name;
    if (n.size() == name.size() && strcasecmp(n.c_str(), name.c_str()) == 0) return int32_t(i);
  }
  return -1;
}

// Reads a set file; -1 when it is missing or refused, or the table is full.
int32_t LoadSetFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!ResReadFile(name.c_str(), bytes)) return -1;
  // Tested after the read, so a missing file returns without this message even when the table is
  // full.
  if (g_AnimationSets.sets.size() >= ANIMATION_SET_TABLE_SIZE) {
    LOG_MSG(3, "animation set [" + name + "] not loaded: the set table is full", LogSource::Hidden);
    return -1;
  }
  // The set is built outside the table and added only once it has been read in full. FindSet
  // relies on this, as it follows each entry without a null test.
  auto set = std::make_unique<AnimationSet>();
  std::string error;
  if (!ReadAnimationFile(bytes.data(), bytes.size(), *set, error)) {
    LOG_MSG(3, "animation set [" + name + "] refused: " + error, LogSource::Hidden);
    return -1;
  }
  // The name is kept cut after its extension.
  const size_t dot = name.find('.');
  // The 4 covers the dot and three letters: "a/07.anm_x" has its dot at 4 and is kept as its first
  // 8 characters, "a/07.anm".
  set->name = dot != std::string::npos && dot + 4 < name.size() ? name.substr(0, dot + 4) : name;
  g_AnimationSets.sets.push_back(std::move(set));
  return int32_t(g_AnimationSets.sets.size() - 1);
}

int32_t TrackOfBone(const AnimationSet& set, const std::string& bone) {
  for (size_t t = 0; t < set.tracks.size(); ++t) {
    const std::string& n = set.tracks[t].boneName;
    if (n.size() == bone.size() && strcasecmp(n.c_str(), bone.c_str()) == 0) return int32_t(t);
  }
  return -1;
}

}  // namespace

// A bad person index still loads the set and only leaves out the maps. Weapon sounds are loaded
// only when a shared set was found.
int32_t LoadPersonAnimations(int32_t modelIndex, int32_t setNumber, int32_t weaponSoundId, int32_t personIndex) {
  const Model* main = GetModel(modelIndex);
  if (!main) return -1;
  const std::string name = AnimationSetFileName(main->animationFileName, setNumber);
  int32_t index = FindSet(name);
  if (index == -1) index = LoadSetFile(name);
  Person* p = GetPerson(personIndex);
  // The models of the person: the main model, then its further models.
  std::vector<int32_t> models = {modelIndex};
  // Starts at 1 because modelIndex already fills slot 0. Position i in `models` is therefore also
  // the slot in the person's maps, and the PERSON_LOD_SLOTS limit keeps it in range.
  if (p)
    for (uint32_t i = 1; i < p->lodCount && i < uint32_t(PERSON_LOD_SLOTS); ++i) models.push_back(p->lodModels[i]);

  if (index == -1) {
    // The mesh's own set has one track per bone of the main model.
    if (p)
      for (size_t i = 0; i < models.size(); ++i) {
        const Model* m = GetModel(models[i]);
        if (!m) continue;
        // Tracks here are numbered like the main model's bones, so a further model's bone maps to
        // the main bone of the same name, or to -1.
        for (size_t b = 0; b < m->bones.size() && b < size_t(PERSON_BONE_SLOTS); ++b)
          p->boneTrackMaps[i][b] = GetBoneIndex(m->bones[b].name.c_str(), *main);
      }
    return -1;
  }
  const AnimationSet& set = *g_AnimationSets.sets[size_t(index)];
  if (p)
    for (size_t i = 0; i < models.size(); ++i) {
      const Model* m = GetModel(models[i]);
      if (!m) continue;
      // The two maps run in opposite directions: lodBoneMaps goes from a main model bone to this
      // model's bone, boneTrackMaps from this model's bone to a track of the set. Either holds -1
      // where no name matches.
      for (size_t b = 0; b < main->bones.size() && b < size_t(PERSON_BONE_SLOTS); ++b)
        p->lodBoneMaps[i][b] = GetBoneIndex(main->bones[b].name.c_str(), *m);
      for (size_t b = 0; b < m->bones.size() && b < size_t(PERSON_BONE_SLOTS); ++b)
        p->boneTrackMaps[i][b] = TrackOfBone(set, m->bones[b].name);
    }
  LoadWeaponSounds(personIndex, weaponSoundId);
  return index;
}
