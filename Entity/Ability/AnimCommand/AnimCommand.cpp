#include "Entity/Ability/AnimCommand/AnimCommand.h"

#include "persons/HeldWeaponPlacement.h"

#include <algorithm>

#include "Entity/Entity.h"
#include "Entity/Misc/EntitySound.h"
#include "Misc/Conversions.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/StringUtils.h"
#include "Platform/MathHelpers.h"
#include "Sound/Sound.h"
#include "load3d/LevelCollision.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/PersonSounds.h"
#include "Render/TextTables.h"

namespace {

// The bone a held mesh hangs from.
constexpr const char* kHandBone = "Bip01 R Finger22";


float WordFloat(const AnimCommand& c, int i, float def) { return i < c.wordCount ? ToFloatDef(c.words[i], def) : def; }
int32_t WordInt(const AnimCommand& c, int i, int32_t def) { return i < c.wordCount ? ToIntDef(c.words[i], def) : def; }

int32_t HandBone(const Person& p) { return FindBoneByName(kHandBone, GetModel(p.modelIndex)); }

void ActivateTool(Person& p, int32_t index, const AnimCommand& c) {
  const std::string& name = c.words[1];
  const int32_t value = WordInt(c, 2, -1);
  if (name.empty() || value == -1) return;
  const int32_t id = g_App.tools.toolIdByName ? g_App.tools.toolIdByName(name) : -1;
  if (id < 0) return;
  CallService(g_App.tools.loadTool, id, uint8_t(1));
  int32_t set = -1, oldSounds = -1, newSounds = -1;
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

void Footstep(const Person& p, const AnimCommand& c) {
  if (!GameConfig.soundOn) return;
  const float volume = c.wordCount >= 3 ? WordFloat(c, 2, 1.0f) : 1.0f;
  D3DXVECTOR3 foot(p.position.x, p.position.y, p.position.z);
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
  const int32_t mesh = LoadMeshSlot(c.words[2].c_str(), 0, 0);
  if (mesh < 0) return;
  p.attachedModels[bone] = mesh;
}

void DetachMesh(Person& p) {
  const int32_t bone = HandBone(p);
  if (bone >= 0 && bone < 128) p.attachedModels[bone] = -1;
}

}  // namespace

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
    at = end;
  }
  const int32_t frame = c.wordCount > 0 ? ToIntDef(c.words[0], 0) : 0;
  auto group = std::find_if(groups.begin(), groups.end(), [frame](const FrameGroup& g) { return g.frame == frame; });
  if (group == groups.end()) group = groups.insert(groups.end(), FrameGroup{frame, {}});
  group->commands.push_back(std::move(c));
}

void AnimCommandList::ShiftFrames(int32_t offset) {
  for (FrameGroup& g : groups) g.frame += offset;
}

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
    default:
      // A mesh is thrown at the perception ability's current target; no
      // entity of this build holds one, so the command has nothing to aim at.
      break;
  }
}
