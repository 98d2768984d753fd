/*
 * Keeps timed tool effects in a table of slots and runs the one that is current. StartToolEffect
 * copies a tool's effect fields into a free slot and makes it current if no other is;
 * UpdateToolEffects then regenerates the hero's values each frame, checks the effect's time and
 * energy limits and applies the steps tied to its tool id. Everything shares g_ToolEffects. On
 * each way an effect ends, its sound is stopped before the current tool is set to 0, because the
 * sound is found through that id.
 */
#include "tools/ToolEffects.h"

#include <algorithm>
#include <cmath>

#include "Misc/BehaviourLog.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/HeroRecords.h"
#include "Render/Camera.h"
#include "Sound/Sound.h"
#include "tools/ToolTable.h"

ToolEffectState g_ToolEffects;

bool ToolEffectSlot::operator==(const ToolEffectSlot& o) const {
  return inUse == o.inUse && toolId == o.toolId && startTime == o.startTime && duration == o.duration &&
         value == o.value && reserved == o.reserved && energy == o.energy && valueC == o.valueC &&
         drainRate == o.drainRate && flagB == o.flagB && endsByTime == o.endsByTime && drains == o.drains &&
         flagA == o.flagA;
}

namespace {

constexpr float DEFAULT_FOV = 70.0f;
// The hero's box limits an effect may have changed, as the hero controller
// starts them: the box's lower corner, its upper corner standing and crouched.
constexpr float kHeroBoxLimits[9] = {-30, 0, -30, 30, 180, 30, 30, 100, 30};

// Only the upper corner depends on the stance: its height is 180 standing and 100 crouched.
void ResetHeroBoxLimits() {
  const float* v = kHeroBoxLimits;
  g_Hero.boxMin = D3DXVECTOR3(v[0], v[1], v[2]);
  g_Hero.boxMax = g_Hero.crouching ? D3DXVECTOR3(v[6], v[7], v[8]) : D3DXVECTOR3(v[3], v[4], v[5]);
}

// Leaves currentTool set, since the callers may still need it to choose the tool's own reset and
// to find its sound. A second call in the same frame changes nothing more.
void EndEffect() {
  ToolEffectState& s = g_ToolEffects;
  s.active = 0;
  s.personMarkers = 0;
  GameFov = DEFAULT_FOV;
}

// The current effect's sound slot, or null.
SoundSlot* EffectSoundSlot() {
  const ToolDesc* t = FindTool(g_ToolEffects.currentTool);
  if (!t || t->effectSound < 0 || size_t(t->effectSound) >= SoundSlotTable.size()) return nullptr;
  return SoundSlotTable[size_t(t->effectSound)];
}

void StopEffectSound() {
  const ToolDesc* t = FindTool(g_ToolEffects.currentTool);
  if (t && t->effectSound >= 0) StopSound(t->effectSound);
  if (SoundSlot* slot = EffectSoundSlot()) slot->active = false;
}

}  // namespace

void ResetToolEffects() { g_ToolEffects = ToolEffectState(); }

int32_t ToolEffectCurrentTool() { return g_ToolEffects.currentTool; }

void StartToolEffect(int32_t toolId, float now) {
  const ToolDesc* t = FindTool(toolId);
  if (!t || !t->u8(tool::TimedEffect)) return;
  ToolEffectState& s = g_ToolEffects;
  for (const ToolEffectSlot& slot : s.slots)
    if (slot.inUse && slot.toolId == toolId) return;
  // With all slots in use the new effect is dropped without a message.
  auto free = std::find_if(s.slots.begin(), s.slots.end(), [](const ToolEffectSlot& e) { return !e.inUse; });
  if (free == s.slots.end()) return;
  ToolEffectSlot& e = *free;
  e.inUse = 1;
  e.toolId = toolId;
  e.duration = float(t->u32(tool::EffectDuration));
  e.value = t->i32(tool::EffectValue);
  e.valueC = t->f32(tool::EffectValueC);
  e.drainRate = t->f32(tool::EffectDrainRate);
  e.reserved = 0;
  e.energy = 100;
  e.flagA = t->u8(tool::EffectFlagA);
  e.flagB = t->u8(tool::EffectFlagB);
  e.endsByTime = t->u8(tool::EffectEndsByTime);
  e.drains = t->u8(tool::EffectDrains);
  if (!s.active) {
    s.currentSlot = int32_t(free - s.slots.begin());
    s.currentTool = toolId;
    s.active = 1;
    e.startTime = now;
    NoteBehaviourStarted("effect", std::to_string(toolId));
    // An effect whose flag A is set shows the radar while it is current.
    s.personMarkers = e.flagA;
  }
}

void ResetGameSpeed() {
  SpeedFactor = TOOL_EFFECT_GAME_SPEED;
  GameSpeedPercent = int32_t(std::lround(TOOL_EFFECT_GAME_SPEED * 100.0f));
}

void UpdateToolEffects(float now, float realStep) {
  ToolEffectState& s = g_ToolEffects;
  // If the clock has gone back, the last tick is pulled back with it; otherwise regeneration would
  // wait until the clock caught up.
  if (s.tickTime > now) s.tickTime = now;
  const bool tick = now - s.tickTime >= 1.0f;
  if (tick) s.tickTime = now;
  if (tick) {
    if (GameMode == 1) {
      s.heroHealth = std::min(s.heroHealth + 1, 100.0f);
      s.heroStamina = std::min(s.heroStamina + 2, 100.0f);
    } else if (GameMode >= 3) {
      // While action 35 is reported, stamina gains nothing, but the third value still rises.
      if (!CallService(g_App.app.actionDown, 35)) s.heroStamina += 2;
      s.heroStamina = std::min(s.heroStamina, 100.0f);
      s.heroThird = std::min(s.heroThird + 2, 100.0f);
    }
  }
  if (!s.active || s.currentSlot < 0 || s.currentSlot >= TOOL_EFFECT_SLOTS) return;
  ToolEffectSlot& e = s.slots[size_t(s.currentSlot)];
  if (e.endsByTime && now - e.startTime > e.duration) EndEffect();
  if (e.drains) {
    // At 30 frames a second realStep is 1, so a drain rate of 1 takes 0.1 a frame, and 100 energy
    // lasts about 33 seconds. The cap of 2 keeps one long frame from draining more than two steps'
    // worth.
    e.energy -= std::min(realStep, 2.0f) * e.drainRate * 0.1f;
    if (e.energy <= 0) {
      e.energy = 0;
      EndEffect();
    }
  }
  // The effect's sound plays at the camera while the effect lasts.
  if (SoundSlot* slot = EffectSoundSlot()) {
    slot->position = Vec3(g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z);
    slot->active = true;
  }
  switch (s.currentTool) {
    case 801:
      if (tick && s.heroHealth < 200) s.heroHealth += 1;
      break;
    case 814:
      if (tick && s.heroSecondHealth < 200) s.heroSecondHealth += 1;
      break;
    case 806:
      // An inactive effect has returned above, so active is 0 here only when the limits checked in
      // this same call ended it.
      if (!s.active) ResetHeroBoxLimits();
      break;
    case 809:
      if (!s.active) ResetGameSpeed();
      break;
    default:
      break;
  }
  if (s.active) return;
  StopEffectSound();
  s.currentTool = 0;
}

void EndCurrentToolEffect() {
  ToolEffectState& s = g_ToolEffects;
  if (!s.active) return;
  // As the effect ends by its time: its tool's own end steps, its sound
  // stopped, no current tool.
  EndEffect();
  if (s.currentTool == 806) ResetHeroBoxLimits();
  if (s.currentTool == 809) ResetGameSpeed();
  StopEffectSound();
  s.currentTool = 0;
}

void StopToolEffect() {
  ToolEffectState& s = g_ToolEffects;
  if (!s.active) return;
  // Box and speed are both reset whichever tool is current, unlike in EndCurrentToolEffect.
  ResetHeroBoxLimits();
  ResetGameSpeed();
  StopEffectSound();
  s.currentTool = 0;
  EndEffect();
}
