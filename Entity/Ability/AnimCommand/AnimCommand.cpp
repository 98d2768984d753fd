/*
 * Turns attribute name/value pairs into commands tied to animation frames and carries them out as
 * playback passes those frames. Add splits a value into words and files the command under the
 * frame in word 0; ShiftFrames can then move the frames, and Run takes a stretch of playback and
 * hands the commands inside it to Execute. Execute reaches the person through the list's entity
 * and passes the work to a helper, which reads its arguments from the words by position. Run
 * checks the word count first, so the helpers read their required words directly and give defaults
 * only for optional ones.
 */
#include "Entity/Ability/AnimCommand/AnimCommand.h"

#include "persons/HeldWeaponPlacement.h"

#include <algorithm>
#include <cstdlib>

#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Entity.h"
#include "Entity/Misc/EntitySound.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Conversions.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/StringUtils.h"
#include "PhysicsLevel/DynamicBody.h"
#include "Platform/MathHelpers.h"
#include "Sound/Sound.h"
#include "load3d/LevelCollision.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "persons/PersonSounds.h"
#include "Render/TextTables.h"
#include "Platform/MsRand.h"

namespace {

// The bone a held mesh hangs from.
constexpr const char* kHandBone = "Bip01 R Finger22";


float WordFloat(const AnimCommand& c, int i, float def) { return i < c.wordCount ? ToFloatDef(c.words[i], def) : def; }
int32_t WordInt(const AnimCommand& c, int i, int32_t def) { return i < c.wordCount ? ToIntDef(c.words[i], def) : def; }

int32_t HandBone(const Person& p) { return FindBoneByName(kHandBone, GetModel(p.modelIndex)); }

// Word 1 is the tool's name and word 2 the value stored as its presence. A missing word 2 reads as
// -1, and -1 leaves the current tool untouched.
void ActivateTool(Person& p, int32_t index, const AnimCommand& c) {
  const std::string& name = c.words[1];
  const int32_t value = WordInt(c, 2, -1);
  if (name.empty() || value == -1) return;
  const int32_t id = g_App.tools.toolIdByName ? g_App.tools.toolIdByName(name) : -1;
  if (id < 0) return;
  CallService(g_App.tools.loadTool, id, uint8_t(1));
  int32_t set = -1, oldSounds = -1, newSounds = -1;
  // The old tool's sound set has to be read before PersonWeaponTool is overwritten below. Both
  // sets start at -1, so without an answer from the service no sounds are loaded.
  CallService(g_App.tools.toolAnimation, PersonWeaponTool(p), &set, &oldSounds);
  CallService(g_App.tools.toolAnimation, id, &set, &newSounds);
  PersonWeaponTool(p) = id;
  PersonWeaponPresent(p) = value;
  if (newSounds != oldSounds && newSounds != -1) LoadWeaponSounds(index, newSounds);
  // Nine words also place the tool in the hand: words 3 to 5 its offset,
  // words 6 to 8 its turn (degrees).
  if (c.wordCount >= 9)
    if (HeldWeaponPlacement* w = WeaponPlacementOf(index)) {
      w->offset = D3DXVECTOR3(WordFloat(c, 3, 0), WordFloat(c, 4, 0), WordFloat(c, 5, 0));
      w->rotation = D3DXVECTOR3(WordFloat(c, 6, 0), WordFloat(c, 7, 0), WordFloat(c, 8, 0));
    }
}

// Where a step lands: under the lower of the skeleton's two feet (the one set
// down), at the height of the person's position; the person's position itself
// when its skeleton gives no foot.
D3DXVECTOR3 FootPoint(const Person& p) {
  D3DXVECTOR3 foot(p.position.x, p.position.y, p.position.z);
  const PersAnimController* controller = p.animController;
  if (!controller) return foot;
  bool found = false;
  float lowest = 0;
  for (const char* bone : {"Bip01 L Foot", "Bip01 R Foot"}) {
    D3DXMATRIX m;
    // _42 is the height in the bone's translation row. On equal heights the left foot stays
    // chosen, because it is tested first.
    if (!controller->GetBoneState(bone, &m) || (found && m._42 >= lowest)) continue;
    found = true;
    lowest = m._42;
    foot.x = m._41, foot.z = m._43;
  }
  return foot;
}

void Footstep(const Person& p, const AnimCommand& c) {
  if (!GameConfig.soundOn) return;
  const float volume = c.wordCount >= 3 ? WordFloat(c, 2, 1.0f) : 1.0f;
  D3DXVECTOR3 foot = FootPoint(p);
  // The probe starts from the chosen foot's x and z, while the sound below is played at the
  // person's own position. The material picks a step sound number, and that number picks the row
  // of the person's stepSounds.
  const uint8_t material = ProbeGroundByRay(&foot);
  if (material > 63) return;
  int row = SoundMaterialOf(material).stepSoundNumber;
  row = std::clamp(row, 0, 63);
  const int index = CheckSoundIndex(p.stepSounds[row][0]);
  if (index < 0 || size_t(index) >= SoundSlotTable.size() || !SoundSlotTable[size_t(index)]) return;
  PlayEntitySound(SoundSlotTable[size_t(index)]->fileName, p.position, 2000.0f, volume);
}

void AttachMesh(Person& p, const AnimCommand& c) {
  const int32_t bone = HandBone(p);
  if (bone < 0 || bone >= 128) return;
  // The mesh is loaded only once a hand bone is known; if loading fails, whatever the hand already
  // holds stays.
  const int32_t mesh = LoadMeshSlot(c.words[2].c_str(), 0, 0);
  if (mesh < 0) return;
  p.attachedModels[bone] = mesh;
}

void DetachMesh(Person& p) {
  const int32_t bone = HandBone(p);
  if (bone >= 0 && bone < 128) p.attachedModels[bone] = -1;
}

// The mesh in the hand is thrown at the perception's target: a copy of it
// leaves the hand point toward the target (lifted a little), at `force` (word
// 2, physics units) and spinning at random; the mesh stays in the hand.
void ThrowMesh(const Person& p, CEntity& e, const AnimCommand& c) {
  const int32_t bone = HandBone(p);
  if (bone < 0 || bone >= 128 || p.attachedModels[bone] < 0) return;
  const auto* perception = e.Ability<CPerceptionAb>(SLOT_PERCEPTION);
  const Person* target = perception && perception->target ? perception->target->GetPers() : nullptr;
  D3DXMATRIX hand;
  if (!target || !p.animController || !p.animController->GetBoneState(kHandBone, &hand)) return;
  const D3DXVECTOR3 at(hand._41, hand._42, hand._43);
  D3DXVECTOR3 direction = Unit(D3DXVECTOR3(target->position.x, target->position.y, target->position.z) - at);
  // The lift is added to a unit vector, so it doesn't depend on distance: a level direction (1, 0,
  // 0) becomes (1, 0.3, 0), then about (0.96, 0.29, 0), some 17 degrees upward. The second Unit
  // keeps the launch speed equal to `force`.
  direction.y += 0.3f;
  direction = Unit(direction);
  const float force = WordFloat(c, 2, 0.0f);
  // Uniform in [-15, 15): the game's fifteen-bit generator.
  auto spin = [] { return float(ms_rand()) / 32768.0f * 30.0f - 15.0f; };
  // Separate initialisers draw the random numbers in x, y, z order; calls placed inside one
  // argument list would have no fixed order.
  const float sx = spin(), sy = spin(), sz = spin();
  if (ThrowMeshBody(p.attachedModels[bone], at, direction * force, D3DXVECTOR3(sx, sy, sz)))
    NoteBehaviourStarted("effect", "throwphysmesh");
}

}  // namespace

// The word may stand anywhere in the name, in any letter case, so "PlaySound2" is a playsound. The
// table's order decides when several fit: "footstepscript" gives script, which comes before
// footstep.
int32_t AnimCommandKindOf(const std::string& attributeName) {
  static const struct {
    const char* word;
    int32_t kind;
  } kWords[] = {{"playsound", ANIMCMD_PLAYSOUND},   {"activatetool", ANIMCMD_ACTIVATETOOL},
                {"script", ANIMCMD_SCRIPT},         {"footstep", ANIMCMD_FOOTSTEP},
                {"attachmesh", ANIMCMD_ATTACHMESH}, {"detachmesh", ANIMCMD_DETACHMESH},
                {"throwphysmesh", ANIMCMD_THROWPHYSMESH}};
  const std::string name = Lower(attributeName);
  for (const auto& w : kWords)
    if (name.find(w.word) != std::string::npos) return w.kind;
  return -1;
}

// The count includes the frame in word 0. An unknown kind gets one more than a command can hold,
// so it can't pass Run's test.
int32_t AnimCommandWordsNeeded(int32_t kind) {
  static const int32_t kNeeded[] = {4, 3, 0, 2, 3, 2, 3};
  return kind >= 0 && kind <= ANIMCMD_THROWPHYSMESH ? kNeeded[kind] : ANIMCMD_MAX_WORDS + 1;
}

void AnimCommandList::Add(const std::string& name, const std::string& value) {
  AnimCommand c;
  c.kind = AnimCommandKindOf(name);
  if (c.kind < 0) return;
  // A script's words are Lua text and keep their letter case.
  const std::string text = c.kind == ANIMCMD_SCRIPT ? value : Lower(value);
  size_t at = 0;
  while (c.wordCount < ANIMCMD_MAX_WORDS) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    const size_t end = text.find(' ', at);
    c.words[c.wordCount++] = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // After the last word `at` becomes npos, and the next search then finds nothing and ends the
    // loop. Words past ANIMCMD_MAX_WORDS are dropped.
    at = end;
  }
  const int32_t frame = c.wordCount > 0 ? ToIntDef(c.words[0], 0) : 0;
  // Commands of one frame share a group and keep the order they were added in; groups stand in
  // order of first appearance, not sorted by frame.
  auto group = std::find_if(groups.begin(), groups.end(), [frame](const FrameGroup& g) { return g.frame == frame; });
  if (group == groups.end()) group = groups.insert(groups.end(), FrameGroup{frame, {}});
  group->commands.push_back(std::move(c));
}

// Only the groups' frames move; word 0 of each command keeps the original number. A later Add
// compares its unshifted frame with the shifted ones.
void AnimCommandList::ShiftFrames(int32_t offset) {
  for (FrameGroup& g : groups) g.frame += offset;
}

// The two positions may come in either order, so backward playback works too. Both ends count:
// Run(10, 12.5) reaches frames 10, 11 and 12. A stretch of practically no length runs nothing, so
// a paused animation doesn't repeat its commands.
void AnimCommandList::Run(float a, float b) {
  const float lo = std::min(a, b), hi = std::max(a, b);
  if (hi - lo < 2.3841858e-7f) return;
  for (const FrameGroup& g : groups) {
    if (!(lo <= float(g.frame) && float(g.frame) <= hi)) continue;
    for (const AnimCommand& c : g.commands)
      if (c.wordCount >= AnimCommandWordsNeeded(c.kind)) Execute(c);
  }
}

void AnimCommandList::Execute(const AnimCommand& c) {
  // Scripts are handled before the person is looked up, so they run even without an entity. Only
  // word 1 is passed on, so the chunk must contain no spaces.
  if (c.kind == ANIMCMD_SCRIPT) {
    CallService(g_App.script.runScriptChunk, c.words[1]);
    return;
  }
  Person* p = entity ? entity->GetPers() : nullptr;
  if (!p) return;
  switch (c.kind) {
    case ANIMCMD_PLAYSOUND:
      PlayEntitySound(c.words[1], p->position, WordFloat(c, 2, 100.0f), WordFloat(c, 3, 1.0f));
      break;
    case ANIMCMD_ACTIVATETOOL:
      ActivateTool(*p, entity->GetPersIndex(), c);
      break;
    case ANIMCMD_FOOTSTEP:
      Footstep(*p, c);
      break;
    case ANIMCMD_ATTACHMESH:
      AttachMesh(*p, c);
      break;
    case ANIMCMD_DETACHMESH:
      DetachMesh(*p);
      break;
    case ANIMCMD_THROWPHYSMESH:
      ThrowMesh(*p, *entity, c);
      break;
    default:
      break;
  }
}
