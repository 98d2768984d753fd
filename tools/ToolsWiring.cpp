#include "tools/ToolsWiring.h"

#include <cstring>

#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/FrameTiming.h"
#include "load3d/Scene.h"
#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/LaserEdit.h"
#include "tools/PlacedTools.h"
#include "tools/ToolEffects.h"
#include "tools/ToolSave.h"
#include "tools/ToolTable.h"
#include "tools/ToolsMapping.h"
#include "tools/TriggerTools.h"
#include "tools/WeaponSlots.h"

namespace {

// The effect clock and the real frame step of the game step (1/30 s units,
// at most 2).
float EffectTime() { return g_FrameTiming.gameTime; }
float RealFrameStep() {
  const float f = InstantFrameStep;
  return f > 0 ? std::min(f, 2.0f) : 1.0f;
}

}  // namespace

void StartToolsTable() {
  InitToolsTable();
  ResetWeaponSlots();
  ResetToolEffects();
}

void WireToolServices() {
  SetService(g_App.tools.loadToolsMapping, LoadToolsMapping);
  SetService(g_App.tools.laserEditChar, LaserEditChar);
  SetService(g_App.tools.heroLaserDirection, HeroLaserDirection);
  SetService(g_App.tools.loadTool, [](int32_t id, uint8_t flag) { LoadTool(id, flag); });
  // The hold animation set and subset of the tool's texts.
  SetService(g_App.tools.toolAnimation, [](int32_t id, int32_t* set, int32_t* subset) {
    const ToolDesc* t = FindTool(id);
    if (!t) return false;
    *set = t->i32(tool::HoldAnimationSet);
    *subset = t->i32(tool::HoldAnimationSubset);
    return true;
  });
  // The model slot and the primary shot's range.
  SetService(g_App.tools.toolModel, [](int32_t id, int32_t* model, float* range) {
    const ToolDesc* t = FindTool(id);
    if (!t) return false;
    *model = t->modelSlot;
    *range = float(t->i32(tool::PrimaryShot + tool::ShotRange));
    return true;
  });
  // The entities' "activatetool" command names its tool.
  SetService(g_App.tools.toolIdByName, [](const std::string& name) { return GetToolId(name); });

  // Weapon slots, selection and ammunition.
  SetService(g_App.tools.applyWeaponList, ApplyWeaponList);
  SetService(g_App.tools.gatherAmmoToCurrentWeapon, GatherAmmoToCurrentWeapon);
  SetService(g_App.tools.selectFirstWeapon, SelectFirstWeapon);
  // The end of a reload motion: the hero's magazine lives in its weapon slot.
  SetService(g_App.tools.reloadPersWeapon, [](int32_t person, bool secondary) {
    if (person == MainHeroIndex)
      ReloadHeroWeapon(secondary);
    else
      ReloadPersWeapon(person, secondary);
  });
  // The frame's weapon steps: the set swap, the weapon list, the number and
  // next/previous keys, the pending slot applied and the change completed.
  SetService(g_App.tools.updateWeaponSelection, [] {
    // The actions pressed this frame, through the input's own query.
    uint8_t pressed[128] = {};
    for (int a = 0; a < 128; ++a) pressed[a] = CallService(g_App.app.actionPressed, a) ? 1 : 0;
    WeaponFrameInput in;
    in.pressed = pressed;
    in.partnerHeld = CallService(g_App.app.actionDown, 45);
    in.inPlay = MenuPageNumber == 0 && !VideoPlaying;
    in.gameTime = EffectTime();
    UpdateWeaponFrame(in);
  });
  SetService(g_App.tools.consumeHeroShotAmmo, ConsumeHeroShotAmmo);
  SetService(g_App.tools.consumePersShotAmmo, ConsumePersShotAmmo);
  SetService(g_App.tools.startPersReload, StartPersReload);
  SetService(g_App.tools.reloadHeroWeapon, ReloadHeroWeapon);
  // Inventories, placed tools and timed effects.
  SetService(g_App.tools.addPersonTool,
             [](int32_t person, int32_t tool, int32_t count) { AddPersTool(person, tool, count); });
  SetService(g_App.tools.findPersToolSlot, FindPersToolSlot);
  SetService(g_App.tools.dropPersTool, [](int32_t person, int32_t slot) { DropPersTool(person, slot); });
  SetService(g_App.tools.setupPlacedTools, [] { SetupPlacedTools(g_Scene.placedTools); });
  SetService(g_App.tools.drawPlacedTools, DrawPlacedTools);
  SetService(g_App.tools.clearPlacedToolActor, ClearPlacedToolActor);
  SetService(g_App.tools.setPlacedToolActor, SetPlacedToolActor);
  SetService(g_App.tools.pickUpNearbyTools, [](int32_t person) { PickUpNearbyTools(person, EffectTime()); });
  SetService(g_App.tools.createPlacedToolBodies, CreatePlacedToolBodies);
  SetService(g_App.tools.startToolEffect, [](int tool) {
    StartToolEffect(tool, EffectTime());
    return 0;
  });
  SetService(g_App.tools.updateToolEffects, [] { UpdateToolEffects(EffectTime(), RealFrameStep()); });
  // The level triggers' weapon-table, placed-tool and hero-value actions, and
  // the current timed effect the group relations ask for (818: a truce).
  SetService(g_App.tools.runTriggerToolAction, RunTriggerToolAction);
  SetService(g_App.tools.currentToolEffect, ToolEffectCurrentTool);
  // The interactive objects' tool test: the tool in the hero's hand, and the
  // name the tools mapping gives a tool id (empty for an unnamed one).
  SetService(g_App.tools.heroWeaponSlot, [](int32_t* group, int32_t* entry) {
    *group = g_WeaponSlots.currentGroup;
    *entry = g_WeaponSlots.currentEntry;
    return true;
  });
  SetService(g_App.tools.pickHeroAfterPortalLoad, PickHeroAfterPortalLoad);
  SetService(g_App.tools.heroCurrentTool, []() -> int32_t {
    Person* hero = GetPerson(MainHeroIndex);
    return hero ? PersonWeaponTool(*hero) : 0;
  });
  SetService(g_App.tools.toolName, [](int32_t id) -> std::string {
    for (const auto& [name, mapped] : ToolsMapping)
      if (mapped == id) return name;
    return {};
  });
  SetService(g_App.tools.saveWeaponTools, [](uint8_t* bytes) {
    KeyFile key;
    std::memcpy(key.bytes.data(), bytes, KEY_FILE_SIZE);
    SaveWeaponTools(key);
    std::memcpy(bytes, key.bytes.data(), KEY_FILE_SIZE);
  });
  SetService(g_App.tools.loadWeaponTools, [](const uint8_t* bytes) {
    KeyFile key;
    std::memcpy(key.bytes.data(), bytes, KEY_FILE_SIZE);
    return LoadWeaponTools(key);
  });

  // The hero's scripts: weapon slots, the weapon change and the ammunition of
  // a type; an AI person's dropped item; a scripted shot's bullet values.
  SetService(g_App.tools.startHeroWeaponChange, [](int group, int entry) { return int(StartHeroWeaponChange(group, entry)); });
  // A breaking placed model spills what it holds.
  SetService(g_App.combat.dropNakModelItems, [](int32_t nakModel) { SpillNakModelTools(nakModel); });
  SetService(g_App.tools.placeTool, [](int32_t id, const D3DXVECTOR3& at, const D3DXVECTOR3& scale) {
    PlaceTool(id, at, scale);
  });
  SetService(g_App.combat.toolBulletParams, ToolBulletParams);
  // The scripts' magazine size of a held weapon.
  SetService(g_App.tools.toolMagazineSize, [](int32_t id) {
    const ToolDesc* t = FindTool(id);
    return t && t->u8(tool::PrimaryUsesAmmo) ? t->i32(tool::MagazineSize) : int32_t(-1);
  });
  SetService(g_App.tools.placedToolRecords, [] {
    std::vector<std::vector<uint8_t>> records;
    for (const PlacedTool& r : g_PlacedTools.tools) records.push_back(WritePlacedToolRecord(r));
    return records;
  });
  SetService(g_App.tools.placedToolRecordSound, PlacedToolRecordSound);
  SetService(g_App.tools.restorePlacedTools, RestorePlacedTools);
  // A tool's melee blow, as the hero's hand hits take it: hit-point damage from
  // the primary shot block and the second damage from the damage value (whole
  // numbers in the tool file). The tool record holds no impulse or push force
  // for blows: both 0.
  SetService(g_App.tools.toolHitValues, [](int32_t id, float* values) {
    const ToolDesc* t = FindTool(id);
    if (!t) return false;
    values[0] = float(t->i32(tool::PrimaryShot + tool::ShotDamage));
    values[1] = float(t->i32(tool::DamageValue));
    values[2] = values[3] = 0.0f;
    return true;
  });
  // The hero's death ends the current timed tool effect.
  SetService(g_App.tools.endHeroToolEffect, StopToolEffect);
}
