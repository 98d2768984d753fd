/*
 * Maps situation words to group ids, loads weighted sound files under each entity's name, and
 * plays one at the person or a named file at a position. Loading must come before PlayForEntity,
 * which stays silent for an entity without a set. Both ways of playing end in Play, so they share
 * one timer.
 */
#include "Entity/Misc/AudioHelper/AudioHelper.h"

#include "Entity/Entity.h"
#include "Entity/Misc/EntitySound.h"
#include "Entity/Misc/WeightedPick.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "Misc/StringUtils.h"
#include "Platform/MathHelpers.h"
#include "persons/Person.h"

namespace {
AudioHelper* g_Audio = nullptr;

}  // namespace

AudioHelper* AudioHelper::Get() {
  if (!g_Audio) g_Audio = new AudioHelper();
  return g_Audio;
}

void AudioHelper::Destroy() {
  delete g_Audio;
  g_Audio = nullptr;
}

AudioHelper::AudioHelper() {
  static const char* const kWords[] = {"attackingenemy", "needbackup",   "patroling",    "undangerous", "dangerous",
                                       "enemyspoted",    "nothingfound", "losttarget",   "foundtarget", "targethide",
                                       "motionsound",    "searchtarget", "wondering",    "pain",        "death",
                                       "fear",           "foundcorpse"};
  // A word's id is its index in kWords ("attackingenemy" is 0, "pain" is 13), so reordering the
  // list changes the ids. The words must stay lower-case because lookups lower their argument
  // first.
  for (int32_t i = 0; i < int32_t(sizeof kWords / sizeof kWords[0]); ++i) groupIds_[kWords[i]] = i;
  sharedTimer.updateOnQuery = true;
  sharedTimer.Start(0);
}

int32_t AudioHelper::GroupIdByName(const std::string& word) const {
  auto it = groupIds_.find(Lower(word));
  return it == groupIds_.end() ? -1 : it->second;
}

void AudioHelper::LoadSoundSet(const CEntity* entity, const ConfigNode* root) {
  if (!entity || !root) return;
  const ConfigNode* sound = root->GetChild("Sound");
  if (!sound || sets_.count(entity->name)) return;
  SoundSet& set = sets_[entity->name];
  for (const ConfigNode* group : sound->children) {
    // Unknown group names all map to -1, so their files gather in one list.
    std::vector<Entry>& entries = set[GroupIdByName(group->name)];
    for (const ConfigNode* c : group->children) {
      Entry e;
      if (const ConfigAttribute* name = c->GetAttribute("name")) e.file = name->value;
      // An entry without "prob" keeps weight 0, not 1.
      if (const ConfigAttribute* prob = c->GetAttribute("prob")) e.weight = ToIntDef(prob->value, 1);
      entries.push_back(e);
    }
  }
}

const AudioHelper::SoundSet* AudioHelper::FindSoundSet(const CEntity* entity) const {
  if (!entity) return nullptr;
  auto it = sets_.find(entity->name);
  return it == sets_.end() ? nullptr : &it->second;
}

void AudioHelper::Play(const std::string& file, const Vec3& at, float maxDistance) {
  // A request that no sound object took leaves the timer alone, so it does not hold back the next
  // positioned sound.
  if (PlayEntitySound(file, at, maxDistance, 1.0f)) sharedTimer.Start(2.0f);
}

// Does not wait for the shared timer, yet a successful play restarts it and so delays unforced
// positioned sounds.
void AudioHelper::PlayForEntity(const CEntity* entity, int32_t groupId) {
  const SoundSet* set = FindSoundSet(entity);
  const Person* p = entity ? entity->GetPers() : nullptr;
  if (!set || !p) return;
  auto group = set->find(groupId);
  // The pick indexes the list directly, so an empty group has to leave here.
  if (group == set->end() || group->second.empty()) return;
  const std::vector<Entry>& entries = group->second;
  const Entry& chosen = entries[PickWeighted(entries.size(), [&](size_t i) { return int64_t(entries[i].weight); })];
  Play(chosen.file, p->position, 2000.0f);
}

void AudioHelper::PlayAtPosition(const std::string& file, const Vec3& position, bool force) {
  if (!force && !sharedTimer.IsExpired()) return;
  Play(file, position, 5000.0f);
}
