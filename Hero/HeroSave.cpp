// The hero state's file of a saved game (".mhsav"): the hero state's values,
// then the handheld, the ability set and the game mode's own part, each nested
// part as a byte flag (where it may be absent) and a length before its own
// archive, so that a reader without that part skips it. Last comes the hero's
// movement record (crouch and water-zone flags) as a length and its bytes; a
// file that ends before it (an older save) leaves them as they are. Reading
// takes the whole file apart before it changes anything; a damaged file is
// refused.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <memory>
#include <sstream>

#include "Hero/HeroAltFrame.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/CheckedArchive.h"
#include "Misc/HandheldLinks.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Hero/HeroController.h"
#include "tools/WeaponSlots.h"

namespace {

// The order in which the abilities are stored.
constexpr int kSavedIds[] = {ABILITY_MAD_WAVE, ABILITY_FLASH_SPEED, ABILITY_TIME_UP, ABILITY_XRAY};

struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class A>
void Ability(A& ar, BaseAbility* a) {
  switch (a->abilityId) {
    case ABILITY_FLASH_SPEED: static_cast<FlashSpeedAbility*>(a)->Serialize(ar); break;
    case ABILITY_TIME_UP: static_cast<TimeUpAbility*>(a)->Serialize(ar); break;
    default: a->Serialize(ar); break;
  }
}

BaseAbility* NewAbility(int id, MutantAbilities* owner) {
  switch (id) {
    case ABILITY_FLASH_SPEED: return new FlashSpeedAbility(owner);
    case ABILITY_XRAY: return new XRayAbility(owner);
    case ABILITY_TIME_UP: return new TimeUpAbility(owner);
    default: return new MadWaveAbility(owner);
  }
}

template <class A, class S>
void SetValues(A& ar, S& s) {
  for (float* f : {&s.energy, &s.maxEnergy, &s.regenAccumulator, &s.regenInterval, &s.regenStep, &s.useCost,
                   &s.drainCost, &s.lockRange})
    ar&* f;
  ar& s.specActiveFlag;
  ar& s.handsToolId;
  ar& s.attackMotion;
  ar& s.sinceLastAttack;
  ar& s.reloadMotion;
  ar& s.secondMotion;
  ar& s.lockEnabled;
  ar& s.draining;
  ar& s.drainTarget;
  for (float& f : s.reserved) ar& f;
  ar& s.lockedTarget;
  ar& s.drainTime;
  ar& s.weaponEntry;
  ar& s.weaponGroup;
}

template <class A, class H>
void HeroValues(A& ar, H& h, float& exposure, int32_t& gameWord) {
  ar& h.handsDisabled;
  ar& h.moveDisabled;
  ar& h.yawLimit;
  ar& h.pitchLimit;
  ar& h.disabledRotYaw;
  ar& h.disabledRotPitch;
  ar& h.attachedToMover;
  ar& h.moverId;
  ar& h.attachOffset.x;
  ar& h.attachOffset.y;
  ar& h.attachOffset.z;
  ar& h.attachRotX;
  ar& h.attachRotY;
  ar& h.reserved1;
  ar& h.reserved2;
  ar& h.reservedFlag;
  ar& h.dontCrouch;
  ar& exposure;
  ar& gameWord;
  ar& h.corvathBlocked;
  ar& h.dontLeaveVehicle;
}

// A nested part: its length, then its bytes.
void WritePart(boost::archive::binary_oarchive& ar, const std::string& bytes) {
  uint32_t n = uint32_t(bytes.size());
  ar << n;
  if (n) ar.save_binary(bytes.data(), n);
}

std::string ReadPart(CheckedBinaryIArchive& ar) {
  uint32_t n = 0;
  ar >> n;
  if (n > ar.BytesLeft()) throw Damaged("a part longer than the file");
  std::string bytes(n, '\0');
  if (n) ar.load_binary(bytes.data(), n);
  return bytes;
}

// The hero's movement record: the crouch flag, the crouch blend, the landing
// dip and the water zone's flags of this and the last frame, packed.
struct MovementRecord {
  uint8_t crouching = 0;
  float crouchBlend = 0;
  uint8_t landing = 0, inZone5 = 0, wasInZone5 = 0;
};
constexpr size_t kMovementRecordSize = 8;

std::string PackMovement(const MovementRecord& m) {
  std::string b(kMovementRecordSize, '\0');
  b[0] = char(m.crouching);
  std::memcpy(&b[1], &m.crouchBlend, 4);
  b[5] = char(m.landing);
  b[6] = char(m.inZone5);
  b[7] = char(m.wasInZone5);
  return b;
}

// A record longer than ours (a later writer) is read as far as we know it.
MovementRecord UnpackMovement(const std::string& b) {
  if (b.size() < kMovementRecordSize) throw Damaged("a movement record of " + std::to_string(b.size()) + " bytes");
  MovementRecord m;
  m.crouching = uint8_t(b[0]);
  std::memcpy(&m.crouchBlend, &b[1], 4);
  m.landing = uint8_t(b[5]);
  m.inZone5 = uint8_t(b[6]);
  m.wasInZone5 = uint8_t(b[7]);
  for (uint8_t flag : {m.crouching, m.landing, m.inZone5, m.wasInZone5})
    if (flag > 1) throw Damaged("a movement flag other than 0 and 1");
  if (!(m.crouchBlend >= 0.0f && m.crouchBlend <= 1.0f)) throw Damaged("a crouch blend outside 0 to 1");
  return m;
}

bool Finite(std::initializer_list<float> values) {
  for (float f : values)
    if (!std::isfinite(f)) return false;
  return true;
}

}  // namespace

void MutantAbilities::Save(std::ostream& out) const {
  boost::archive::binary_oarchive ar(out);
  for (int id : kSavedIds) {
    BaseAbility* a = GetAbility(id);
    uint8_t present = a ? 1 : 0;
    ar << present;
    if (a) Ability(ar, a);
  }
  MutantAbilities& self = const_cast<MutantAbilities&>(*this);
  SetValues(ar, self);
  uint8_t hasSelected = selected ? 1 : 0;
  ar << hasSelected;
  if (selected) {
    int32_t id = IdOf(selected);
    ar << id;
  }
}

void MutantAbilities::Load(std::istream& in) {
  ClearAbilities();
  CheckedBinaryIArchive ar(in);
  for (int id : kSavedIds) {
    uint8_t present = 0;
    ar >> present;
    if (present > 1) throw Damaged("an ability flag other than 0 and 1");
    if (!present) continue;
    BaseAbility* a = NewAbility(id, this);
    Ability(ar, a);
    a->abilityId = id;
    a->owner = this;
    if (!Finite({a->energyPerSecond, a->timer, a->reactivateDelay})) throw Damaged("an ability's values");
  }
  SetValues(ar, *this);
  SetAbilityWeaponSlot(weaponGroup, weaponEntry);
  if (!Finite({energy, maxEnergy, regenAccumulator, regenInterval, regenStep, useCost, drainCost, lockRange,
               sinceLastAttack, drainTime}) ||
      maxEnergy < 0 || regenInterval <= 0)
    throw Damaged("the ability set's values");
  energy = std::clamp(energy, 0.0f, maxEnergy);
  uint8_t hasSelected = 0;
  ar >> hasSelected;
  selected = nullptr;
  if (hasSelected) {
    int32_t id = 0;
    ar >> id;
    selected = GetAbility(id);
  }
  if (!selected && !abilityMap.empty()) selected = abilityMap.begin()->second;
}

bool HeroStateAbilities::Save(std::ostream& out) const {
  boost::archive::binary_oarchive ar(out);
  HeroStateAbilities& self = const_cast<HeroStateAbilities&>(*this);
  float exposure = DamageZoneExposure;
  int32_t gameWord = GameInProgressWord;
  HeroValues(ar, self, exposure, gameWord);
  // The handheld device's own archive, as a part.
  uint8_t handheldFlag = handheld ? 1 : 0;
  ar << handheldFlag;
  bool deviceSaved = true;
  if (handheld) {
    std::ostringstream device;
    deviceSaved = handheld->Save(device);
    WritePart(ar, device.str());
  }
  uint8_t hasSet = abilities ? 1 : 0;
  ar << hasSet;
  if (abilities) {
    std::ostringstream set;
    abilities->Save(set);
    WritePart(ar, set.str());
  }
  // The game mode's own part (the help panel in mode 2, the tools in mode 4).
  if (GameMode == 2) {
    std::ostringstream panel;
    CallService(g_App.menus.saveHelpPanel, panel);
    WritePart(ar, panel.str());
  }
  if (GameMode == 4) {
    std::ostringstream tools;
    CallService(g_App.tools.saveToolsManager, tools);
    WritePart(ar, tools.str());
  }
  MovementRecord m;
  m.crouching = g_Hero.crouching;
  m.crouchBlend = g_Hero.crouchBlend;
  m.landing = g_Hero.landing;
  m.inZone5 = g_HeroAltFrame.inZone5;
  m.wasInZone5 = g_HeroAltFrame.wasInZone5;
  WritePart(ar, PackMovement(m));
  return deviceSaved && bool(out);
}

bool HeroStateAbilities::Load(std::istream& in) {
  // Everything is read into copies first.
  struct Values {
    uint8_t handsDisabled, moveDisabled;
    float yawLimit, pitchLimit, disabledRotYaw, disabledRotPitch;
    uint8_t attachedToMover;
    int32_t moverId;
    D3DXVECTOR3 attachOffset;
    float attachRotX, attachRotY;
    uint32_t reserved1, reserved2;
    uint8_t reservedFlag, dontCrouch, corvathBlocked, dontLeaveVehicle;
  } v{};
  float exposure = 0;
  int32_t gameWord = 0;
  std::unique_ptr<MutantAbilities> set;
  std::string toolsPart, panelPart, devicePart;
  bool hasDevice = false;
  bool hasMovement = false;
  MovementRecord movement;
  // A saved TimeUp restores the slow-time state as it is read.
  const uint8_t slowMo = SlowMo, combatSlow = CombatSlow;
  const float combatFactor = CombatSlowFactor, heroSpeed = HeroSpeedFactor;
  try {
    CheckedBinaryIArchive ar(in);
    HeroValues(ar, v, exposure, gameWord);
    if (!Finite({v.yawLimit, v.pitchLimit, v.disabledRotYaw, v.disabledRotPitch, v.attachOffset.x, v.attachOffset.y,
                 v.attachOffset.z, v.attachRotX, v.attachRotY, exposure}))
      throw Damaged("the hero state's values");
    uint8_t handheldFlag = 0;
    ar >> handheldFlag;
    if (handheldFlag == 1) {
      devicePart = ReadPart(ar);
      hasDevice = true;
    } else if (handheldFlag != 0) {
      throw Damaged("a handheld flag other than 0 and 1");
    }
    uint8_t hasSet = 0;
    ar >> hasSet;
    if (hasSet > 1) throw Damaged("an ability-set flag other than 0 and 1");
    if (hasSet) {
      std::istringstream part(ReadPart(ar));
      set = std::make_unique<MutantAbilities>();
      set->Load(part);
    }
    if (GameMode == 2) panelPart = ReadPart(ar);
    if (GameMode == 4) toolsPart = ReadPart(ar);
    if (ar.BytesLeft() > 0) {
      movement = UnpackMovement(ReadPart(ar));
      hasMovement = true;
    }
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("The hero state cannot be loaded: ") + e.what());
    if (set) set->draining = 0;  // nothing was started: no cancel to post
    SlowMo = slowMo, CombatSlow = combatSlow, CombatSlowFactor = combatFactor, HeroSpeedFactor = heroSpeed;
    return false;
  }
  handsDisabled = v.handsDisabled;
  moveDisabled = v.moveDisabled;
  yawLimit = v.yawLimit;
  pitchLimit = v.pitchLimit;
  disabledRotYaw = v.disabledRotYaw;
  disabledRotPitch = v.disabledRotPitch;
  attachedToMover = v.attachedToMover;
  moverId = v.moverId;
  attachOffset = v.attachOffset;
  attachRotX = v.attachRotX;
  attachRotY = v.attachRotY;
  reserved1 = v.reserved1;
  reserved2 = v.reserved2;
  reservedFlag = v.reservedFlag;
  dontCrouch = v.dontCrouch;
  corvathBlocked = v.corvathBlocked;
  dontLeaveVehicle = v.dontLeaveVehicle;
  DamageZoneExposure = exposure;
  GameInProgressWord = gameWord;
  // The crouch and the water zone as they were saved: a crouched hero stays
  // crouched, and the first frame after the load in the water is no entry
  // and sounds no leaving.
  if (hasMovement) {
    g_Hero.crouching = movement.crouching;
    g_Hero.crouchBlend = movement.crouchBlend;
    g_Hero.landing = movement.landing;
    g_HeroAltFrame.inZone5 = movement.inZone5;
    g_HeroAltFrame.wasInZone5 = movement.wasInZone5;
  }
  // The handheld device: the one the level's scripts made, or a new one when
  // they made none (their guards come back with the saved game and would not
  // make it again). A refused device archive is logged and leaves the device
  // as it was.
  if (hasDevice) {
    if (!handheld) ActivateCorvath(true);
    if (handheld) {
      std::istringstream device(devicePart);
      handheld->Load(device);
    } else {
      LOG_MSG(1, "The hero state: no handheld device can be made for the saved one");
    }
  }
  // Game mode 4: the tools manager's record (a refused one leaves it fresh).
  if (GameMode == 4) {
    std::istringstream tools(toolsPart);
    CallService(g_App.tools.loadToolsManager, tools);
  }
  if (set && GameMode == 2 && PhysicsOn) {
    CreateMutantAbilities(true);
    delete abilities;
    abilities = set.release();
  }
  // Game mode 2: the help panel, after the ability set that picks its layout
  // (a refused part is logged and leaves the panel empty; an empty part, as
  // older saves have, leaves it as the level made it).
  if (GameMode == 2 && !panelPart.empty()) {
    std::istringstream panel(panelPart);
    CallService(g_App.menus.loadHelpPanel, panel);
  }
  return true;
}
