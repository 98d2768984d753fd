#include "load3d/TriggerActions.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Effects/CameraShake.h"
#include "Effects/Emitters.h"
#include "Effects/Streaks.h"
#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Control/GameMgr.h"
#include "Misc/HeroRecords.h"
#include "Render/ScreenFade.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"
#include "Sound/Video.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "load3d/LevelSettings.h"
#include "load3d/Objectives.h"
#include "load3d/PropertyZone.h"
#include "load3d/Scene.h"
#include "load3d/TriggerPersonActions.h"
#include "load3d/Triggers.h"
#include "load3d/WorldView.h"
#include "load3d/ZonePortals.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

TriggerActionState g_TriggerActions;

namespace {

enum class Completion { Done, Wait, Yield, Leave };

// Per trigger: the start row was written (the end row is due), and the step
// whose row was written last (a waiting step is not logged again).
struct TriggerLogState {
  uint8_t started = 0;
  int32_t lastStep = -1;
};
std::vector<TriggerLogState> g_TriggerLog;

bool ValidTrigger(int32_t index) { return index >= 0 && size_t(index) < g_Triggers.size(); }
uint8_t LowByte(int32_t v) { return uint8_t(uint32_t(v) & 0xFF); }
float AsFloat(int32_t v) { return float(uint32_t(v)); }

// A percent draw: on when a draw of 0..100 is below `percent` (unsigned).
bool PercentDraw(int32_t percent) {
  const uint32_t r = uint32_t(float(ms_rand()) / 32767.0f * 100.0f);
  return r < uint32_t(percent);
}

// An action whose owner is not built here: logged once per code, the step is done.
void NotAvailable(int32_t code) {
  static std::set<int32_t> told;
  if (told.insert(code).second)
    LOG_MSG(2, "Trigger action " + std::to_string(code) + " has no owner in this build; its steps do nothing");
}

// The playing and start flags of a sound slot switched by a level sound or an emitter.
void SwitchSoundSlot(int32_t slot, uint8_t on, uint8_t startFlag) {
  if (slot < 0 || size_t(slot) >= SoundSlotTable.size() || !SoundSlotTable[size_t(slot)]) return;
  SoundSlot& s = *SoundSlotTable[size_t(slot)];
  s.active = on != 0;
  if (!s.loopFlags) s.restart = startFlag != 0;
}

void SetLevelSound(int32_t index, uint8_t on) {
  if (index < 0 || size_t(index) >= LevelSounds.size()) return;
  LevelSound& s = LevelSounds[size_t(index)];
  s.enabled = on;
  SwitchSoundSlot(s.slot, on, on);
}

// A level emitter of a parameter (below the table's count), or null.
EmitterInstance* LevelEmitter(int32_t index) {
  return index >= 0 && uint32_t(index) < EmitterCount ? GetEmitter(index) : nullptr;
}

// An emitter's sound follows its switch: with a sound slot and the emitter's
// sound flag set, the slot plays by `playing` and, unless it loops, starts
// over by the sound flag.
void SwitchEmitterSound(const EmitterInstance& e, uint8_t playing) {
  const uint8_t soundFlag = e.u8(emt::SoundOn);
  if (e.i32(emt::SoundHandle) == -1 || !soundFlag) return;
  SwitchSoundSlot(e.i32(emt::SoundHandle), playing, soundFlag);
}

void StartFade(uint32_t colour, uint32_t stepPerChannel, uint8_t direction, uint8_t mode) {
  g_ScreenFade.colour = colour;
  g_ScreenFade.step = stepPerChannel * 0x01010101u;
  g_ScreenFade.direction = direction;
  g_ScreenFade.mode = mode;
}

void StartCameraPath(int32_t path, uint8_t play) {
  g_TriggerActions.cameraPathOption = 0;
  g_CameraPlayback.playing = play != 0;
  g_CameraPlayback.paused = false;
  g_CameraPlayback.time = 0;
  g_CameraPlayback.keys.clear();
  g_TriggerActions.cameraPath = path;
  if (path < 0 || size_t(path) >= CameraTracks.size()) {
    g_CameraPlayback.playing = false;
    return;
  }
  const CameraTrack& track = CameraTracks[size_t(path)];
  const size_t n = std::min(track.keyPositions.size(), track.keyRotations.size());
  for (size_t k = 0; k < n; ++k) g_CameraPlayback.keys.push_back({track.keyPositions[k], track.keyRotations[k]});
}

bool CameraPathRunning() { return g_CameraPlayback.playing && !g_CameraPlayback.keys.empty(); }

// The end of a benchmark run: the results files (when a run was measured),
// then every sound muted, the credits and the menu.
void EndBenchmark() {
  std::string title = g_Level.currentLevelName;
  const size_t slash = title.find_last_of("/\\");
  if (slash != std::string::npos) title = title.substr(slash + 1);
  const size_t dot = title.rfind('.');
  if (dot != std::string::npos) title = title.substr(0, dot);
  EndBenchmarkRun(title);
  SetSoundsVolume(-10000);
  GameInProgress = 0;
  CallService(g_App.menus.showCredits);
  MenuPageNumber = 6;  // the credits page
}

// A placed model instance of a parameter, or null.
NakModel* Instance(int32_t index) {
  return index >= 0 && size_t(index) < g_NakModels.models.size() ? &g_NakModels.models[size_t(index)] : nullptr;
}

// The main hero's items (held, then carried) move into the instance's item
// list in order, as far as its 32 entries go.
void MoveHeroItemsInto(NakModel& m) {
  Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return;
  int32_t next = 0;
  auto take = [&](int32_t* entry) {
    if (next >= 32 || entry[0] == 0 || entry[1] == 0) return;
    m.items[next][0] = entry[0];
    m.items[next][1] = entry[1];
    entry[0] = entry[1] = 0;
    ++next;
  };
  for (auto& slot : hero->handSlots) take(slot);
  for (auto& row : hero->inventory)
    for (auto& entry : row) take(entry);
  if (next > 0) m.hasTools = 1;
}

// The first shown placed model (in index order) in damage state `state`
// whose physics position lies inside trigger `trigger`, or null.
NakModel* FirstNakModelInTrigger(int32_t trigger, int32_t state) {
  for (NakModel& m : g_NakModels.models) {
    if (!m.active || !m.hasModel || !m.enabled || m.specialPass || m.damageState != LowByte(state)) continue;
    const D3DXVECTOR3 at(m.physicsPosition.x, m.physicsPosition.y, m.physicsPosition.z);
    if (PointInTrigger(at, trigger)) return &m;
  }
  return nullptr;
}

// The placed model the main hero carries, or null (he carries nothing).
NakModel* HeroCarriedInstance() {
  const Person* hero = GetPerson(MainHeroIndex);
  if (!hero || !hero->carrying) return nullptr;
  for (NakModel& m : g_NakModels.models)
    if (m.carrier == MainHeroIndex) return &m;
  return nullptr;
}

// A level light's switch (the file's lights only).
void SwitchLevelLight(int32_t index, uint8_t on) {
  if (index < 0 || uint32_t(index) >= MainMap.lightCount || size_t(index) >= MainMap.lights.size()) return;
  if (LevelLight* l = MainMap.lights[size_t(index)].get()) l->setEnabled(on);
}

// A person spawner's switch: the on byte of its scene record.
void SwitchSpawner(int32_t index, uint8_t on) {
  if (index < 0 || size_t(index) >= g_Scene.spawners.size()) return;
  std::vector<uint8_t>& record = g_Scene.spawners[size_t(index)];
  if (record.size() > SPAWNER_ON_OFFSET) record[SPAWNER_ON_OFFSET] = on;
}

// The actions on placed model instances; false for other codes.
bool RunInstanceAction(int32_t code, int32_t a, int32_t b, int32_t c, Completion* out) {
  NakModel* m = Instance(a);
  switch (code) {
    case 5:
      if (!m) return true;
      m->enabled = m->active = LowByte(b);
      CallService(g_App.script.setNakDraw, uint32_t(a), b != 0);  // its body shown or gone with it
      return true;
    case 6:
      if (m) m->motion = b;
      return true;
    case 33:
      if (m) MoveHeroItemsInto(*m);
      return true;
    case 46:
      // The fuse byte: while set, showing the model does not bring its body back.
      if (m) m->damageArmed = LowByte(b);
      return true;
    case 52:
      if (m) StartNakModelAnimation(a, b);
      return true;
    case 53:
      if (m && !IsNakModelAtKey(a, b)) *out = Completion::Wait;
      return true;
    case 54:
      if (m) m->running = LowByte(b);
      return true;
    case 55:
      if (m) StartNakModelAnimation(a, -1);
      return true;
    case 56:
      if (m && !IsNakModelAtKey(a, -1)) *out = Completion::Wait;
      return true;
    case 94:
      if (!m) return true;
      m->hitPoints = AsFloat(b);
      if (m->hitPoints <= 0) CallService(g_App.combat.damageNakModel, a, 0.0f);
      return true;
    case 101:
      if (m) m->scrollSpeed[0] = float(b) / 1000.0f, m->scrollSpeed[1] = float(c) / 1000.0f;
      return true;
    case 133:
      if (m && (b == -1 || Instance(b))) m->carrier = b;
      return true;
    case 105: {
      // Waits for a shown model in damage state B inside trigger A; C hides it.
      if (!ValidTrigger(a)) return true;
      NakModel* found = FirstNakModelInTrigger(a, b);
      if (!found) *out = Completion::Wait;
      else if (c != 0) found->active = found->enabled = 0;
      return true;
    }
    case 108: {
      const NakModel* carried = HeroCarriedInstance();
      if (!carried || carried->damageState != LowByte(a)) *out = Completion::Wait;
      return true;
    }
    case 109:
      if (NakModel* carried = HeroCarriedInstance()) carried->active = carried->enabled = 0;
      return true;
    case 112: {
      Model* model = m ? GetModel(m->model) : nullptr;
      if (model && b >= 0 && b < COLLISION_BOX_COUNT) model->collisionBoxes[size_t(b)].used = LowByte(c);
      return true;
    }
    default:
      return false;
  }
}

// Runs the action of step s of trigger `self`.
Completion RunAction(int32_t self, Trigger& t, uint32_t s) {
  const int32_t code = t.actionCode[s], a = t.paramA[s], b = t.paramB[s], c = t.paramC[s];
  Completion instance = Completion::Done;
  if (RunInstanceAction(code, a, b, c, &instance)) return instance;
  switch (RunPersonTriggerAction(code, a, b, c, t.paramD[s])) {
    case PersonStep::Done: return Completion::Done;
    case PersonStep::Wait: return Completion::Wait;
    case PersonStep::NotPersonAction: break;
  }
  switch (code) {
    case 1:
      if (!ValidTrigger(a)) break;
      if (b != 0 && !CheckTriggerConditions(a)) break;
      if (!g_Triggers[a].running && b != 0) g_Triggers[a].step = 0;
      g_Triggers[a].running = LowByte(b);
      break;
    case 2:
      if (!ValidTrigger(a)) break;
      g_Triggers[a].volumeArmed = LowByte(b);
      g_Triggers[a].personInside = 0;
      break;
    case 8:
      t.waitStart = TriggerClockNow();
      t.waitLength = AsFloat(b);
      break;
    case 9:
      if (EmitterInstance* e = LevelEmitter(a)) {
        SwitchEmitter(a, b != 0);
        SwitchEmitterSound(*e, LowByte(b));
      }
      break;
    case 10: SetLevelSound(a, LowByte(b)); break;
    case 11:
      if (ValidTrigger(a)) g_Triggers[a].running = PercentDraw(b) ? 1 : 0;
      break;
    case 12:
      if (ValidTrigger(a)) g_Triggers[a].volumeArmed = PercentDraw(b) ? 1 : 0;
      break;
    case 13:
      if (EmitterInstance* e = LevelEmitter(a)) {
        if (PercentDraw(b)) {
          e->alive = 1;
          e->off = 0;
        } else {
          e->off = 1;
        }
        SwitchEmitterSound(*e, e->alive);
      }
      break;
    case 14: SetLevelSound(a, PercentDraw(b) ? 1 : 0); break;
    case 7: SwitchLevelLight(a, LowByte(b)); break;
    case 15: SwitchSpawner(a, LowByte(b)); break;
    case 16: SwitchSpawner(a, PercentDraw(b) ? 1 : 0); break;
    case 17: StartFade(0xFFFFFFFFu, 4, 1, FADE_ADD); break;
    case 18:
      // A streak source keeps an "off" byte: B switches it on.
      if (a >= 0 && size_t(a) < StreakSources.size()) StreakSources[size_t(a)].setU8(strk::Off, LowByte(b) ? 0 : 1);
      break;
    case 19: g_TriggerActions.backdropSwitch = b; break;
    case 21: SetLocalFlag(a, b); break;
    case 22: SetGlobalFlag(a, b); break;
    case 23: SetPortalOpen(a, b != 0); break;
    case 27:
      if (!ValidTrigger(a)) break;
      g_Triggers[a].step = uint32_t(b);
      if (a == self) return Completion::Wait;  // continues at step B next frame
      break;
    case 34:
      if (UsePortalFromTrigger(a)) return Completion::Leave;
      break;
    case 36:
      CutSceneBars = LowByte(b);
      if (b == 0) g_HeroControl.noclip = 0;
      break;
    case 41: g_TriggerActions.cutSceneCamera = LowByte(b); break;
    case 42: g_TriggerActions.cutSceneEyeZone = a; break;
    case 43: g_TriggerActions.cutSceneTargetZone = a; break;
    case 44:
      StartCameraPath(a, LowByte(b));
      CallService(g_App.tools.endHeroToolEffect);
      break;
    case 45:
      if (CameraPathRunning()) return Completion::Wait;
      break;
    // The full-screen pages: 57 the choice page, 58, 60 and 64 the keypads.
    case 47:
      if (a < 0 || size_t(a) >= PropertyZones.size()) break;
      PropertyZones[size_t(a)].active = LowByte(b);
      CallService(g_App.script.setPropertyZoneActive, uint32_t(a), b != 0);
      break;
    case 51: StartCameraShake(g_FrameTiming.gameTime, AsFloat(a), AsFloat(b)); break;
    case 57: CallService(g_App.menus.fullScreenLayout, 1, b); break;
    case 58: CallService(g_App.menus.fullScreenLayout, 2, b); break;
    case 60: CallService(g_App.menus.fullScreenLayout, 3, b); break;
    case 64: CallService(g_App.menus.fullScreenLayout, 4, b); break;
    // Dialog lines: 59 without a speaker, 134 with one (kept, not drawn); a
    // C of 0 makes the trigger's next turn wait for the line.
    case 59:
    case 134:
      t.waitDialog = c == 0 ? 1 : 0;
      g_TriggerActions.dialogSpeaker = code == 59 ? -1 : b;
      CallService(g_App.menus.playDialogLine, code == 59 ? b : a);
      g_TriggerActions.dialogStarter = self;
      return Completion::Yield;
    case 65: CallService(g_App.menus.showLevelHelp, a); break;
    case 67:
      if (g_TriggerActions.dialogStarter == a) CallService(g_App.menus.stopDialogLine);
      break;
    case 68: g_TriggerActions.turretsOff = LowByte(b); break;
    case 69: g_CameraPlayback.time = AsFloat(b); break;
    case 70:
      if (CameraPathRunning() && g_CameraPlayback.time < AsFloat(b)) return Completion::Wait;
      break;
    case 71: g_TriggerActions.cameraPathOption = LowByte(b); break;
    case 72:
    case 73:
      t.waitFade = LowByte(b);
      if (code == 72)
        StartFade(0xFFFFFFFFu, 4, 1, FADE_MULTIPLY);
      else
        StartFade(0, 6, 0, FADE_MULTIPLY);
      if (b != 0) {
        t.fadeTarget = code == 72 ? 0 : -1;
        return Completion::Yield;
      }
      break;
    case 76:
      if (t.touchedThisFrame) return Completion::Wait;
      break;
    // Videos: the two intro films and the numbered ones with their dialog
    // lines; the triggers rest while a video plays.
    case 81: StartPlayVideo("video/intro1.avi"); return Completion::Yield;
    case 82: StartPlayVideo("video/intro2.avi"); return Completion::Yield;
    case 115: PlayNumberedVideo(a); return Completion::Yield;
    case 86:
      if (a >= 0 && a < int32_t(MainMap.materialCount))
        SetMaterialScroll(MainMap, a, float(b) / 1000.0f, float(c) / 1000.0f);
      break;
    // The weapon table, the placed tools and the hero's values belong to the tools.
    case 32: case 62: case 63: case 98: case 99: case 100: case 103:
      if (!CallService(g_App.tools.runTriggerToolAction, code, a, b)) NotAvailable(code);
      break;
    case 77:
      EndBenchmark();
      return Completion::Leave;
    case 96: AddTriggerTimer(b, a, uint32_t(c), false); break;
    case 97: AddTriggerTimer(b, a, uint32_t(c), true); break;
    case 102:
      if (!ValidTrigger(a) || b < 0 || b > 31) break;
      g_TriggerActions.skipSet = true;
      g_TriggerActions.skipOwner = self;
      g_TriggerActions.skipTrigger = a;
      g_TriggerActions.skipStep = b;
      break;
    case 104: {
      if (!ValidTrigger(a)) break;
      const D3DXVECTOR3 body = g_Hero.position + D3DXVECTOR3(0, 10, 0);
      const bool eyeIn = PointInTrigger(g_Camera.eye, a);
      if (eyeIn || PointInTrigger(body, a)) return Completion::Wait;
      break;
    }
    case 106: AddLevelObjective(a); break;
    case 118:
      if (!t.scriptName.empty()) {
        char key[48];
        std::snprintf(key, sizeof key, "triggerScript%d", self);
        CallService(g_App.script.enableScript, key);
      }
      break;
    case 120: FovOverride = AsFloat(a); break;
    case 20: case 66: case 107: case 110: case 111: case 113: case 114:
      break;  // empty steps
    default:
      if (code >= 1 && code <= 137) NotAvailable(code);
      break;
  }
  return Completion::Done;
}

void LogStart(int32_t index) {
  if (g_TriggerLog.size() < g_Triggers.size()) g_TriggerLog.resize(g_Triggers.size());
  TriggerLogState& log = g_TriggerLog[size_t(index)];
  if (log.started) return;
  log = TriggerLogState{1, -1};
  LOG_MSG(1, "Trigger [" + std::to_string(index) + "] start");
}

void LogStep(int32_t index, const Trigger& t, uint32_t s) {
  TriggerLogState& log = g_TriggerLog[size_t(index)];
  if (t.actionCode[s] < 1 || t.actionCode[s] > 137 || log.lastStep == int32_t(s)) return;
  log.lastStep = int32_t(s);
  LOG_MSG(1, "Trigger [" + std::to_string(index) + "] step [" + std::to_string(s) + "] action [" +
                 std::to_string(t.actionCode[s]) + "] A [" + std::to_string(t.paramA[s]) + "] B [" +
                 std::to_string(t.paramB[s]) + "]",
          LogSource::Hidden);
}

void EndTrigger(int32_t index, Trigger& t) {
  t.running = 0;
  if (size_t(index) < g_TriggerLog.size() && g_TriggerLog[size_t(index)].started) {
    g_TriggerLog[size_t(index)] = TriggerLogState{};
    LOG_MSG(1, "Trigger [" + std::to_string(index) + "] end");
  }
}

// Steps 1-3: the dialog, fade and delay waits. False while the trigger waits.
bool WaitsOver(Trigger& t) {
  if (t.waitDialog) {
    if (CallService(g_App.menus.dialogLinePlaying)) return false;
    t.waitDialog = 0;
  }
  if (t.waitFade) {
    const bool target = g_ScreenFade.colour == uint32_t(t.fadeTarget);
    if (!target && g_ScreenFade.mode != FADE_NONE && !GameConfig.deffered) return false;
    t.waitFade = 0;
  }
  if (t.waitLength != 0) {
    if (TriggerClockNow() - t.waitStart < double(t.waitLength)) return false;
    t.waitLength = 0;
  }
  return true;
}

// One turn of a running trigger; false when RunTriggerAction must return.
bool RunTrigger(int32_t index) {
  Trigger& t = g_Triggers[size_t(index)];
  if (!WaitsOver(t)) return true;
  LogStart(index);
  uint32_t s = t.step;
  while (s < uint32_t(TRIGGER_STEP_COUNT)) {
    t.step = s;
    if (t.waitLength != 0 || !t.running) return true;
    if (t.delay[s] != 0) {
      t.waitStart = TriggerClockNow();
      t.waitLength = t.delay[s] >= 1000 ? float(t.delay[s] - 1000) / 10.0f : float(t.delay[s]);
    }
    LogStep(index, t, s);
    switch (RunAction(index, t, s)) {
      case Completion::Done: ++s; break;
      case Completion::Wait: return true;
      case Completion::Yield: t.step = s + 1; return true;
      case Completion::Leave: return false;
    }
    if (size_t(index) >= g_Triggers.size()) return false;  // a level change released the table
  }
  t.step = s;
  EndTrigger(index, t);
  return true;
}

}  // namespace

void RunTriggerAction() {
  for (size_t i = 0; i < g_Triggers.size(); ++i) {
    Trigger& t = g_Triggers[i];
    if (!t.running || t.disabled) {
      if (!t.running && i < g_TriggerLog.size() && g_TriggerLog[i].started) EndTrigger(int32_t(i), t);
      continue;
    }
    if (!RunTrigger(int32_t(i))) return;
  }
}

bool TriggerSkip() {
  TriggerActionState& st = g_TriggerActions;
  if (!st.skipSet || !(g_CameraPlayback.playing || st.cutSceneCamera)) return false;
  st.skipSet = false;
  for (Trigger& t : g_Triggers) t.running = 0;
  if (!ValidTrigger(st.skipTrigger)) return false;
  Trigger& target = g_Triggers[size_t(st.skipTrigger)];
  target.step = uint32_t(st.skipStep);
  target.waitLength = 0;
  target.running = 1;
  return true;
}

void ResetTriggerActionState() {
  g_TriggerActions = TriggerActionState{};
  CutSceneBars = 0;
  g_TriggerLog.clear();
}
