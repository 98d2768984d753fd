// The trigger, zone and sector functions of the script API, meshes hung on a
// person's bones, sphereZone's person methods, and the queries that hand their
// lists to the script as a global table ("personsTable", "nakModelsTable",
// "pathTable").
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PersonControllers/PersonControllers.h"
#include "PersonControllers/PersonMotionScript.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptSettings.h"
#include "LUA/WorldScripts.h"
#include "PhysX/BodyServices.h"
#include "PhysX/PhysX.h"
#include "load3d/PropertyZone.h"
#include "load3d/Triggers.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonSector.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "ragdoll/Ragdoll.h"

using namespace worldscript;

namespace {

constexpr float kDegrees = 57.295776f;

// D and V convert between the script's vector type and the D3DX one, component by component with
// no scaling; stored positions and script points therefore share the same units.
D3DXVECTOR3 D(const vector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
vector3 V(const D3DXVECTOR3& v) { return vector3(v.x, v.y, v.z); }

// The count is clamped to the table size, so the loops over persons stay inside the table even if
// g_Persons.count is negative or too large.
int32_t PersonCount() { return std::clamp(g_Persons.count, 0, PERSON_TABLE_SIZE); }
// The id is unsigned, so one upper bound is enough: -1 converted to uint32_t becomes 4294967295
// and gives a null pointer.
Person* PersonAt(uint32_t id) { return id < uint32_t(PersonCount()) ? GetPerson(int32_t(id)) : nullptr; }
// The id >= 0 test matters while MainHeroIndex is negative: an id of -1 would otherwise compare
// equal and pass as the hero.
bool IsHero(int32_t id) { return id >= 0 && id == MainHeroIndex; }
// The hero belongs to the party by index alone, whether or not its heroBody is set.
bool InParty(int32_t id, const Person& p) { return IsHero(id) || p.heroBody; }
bool Drawn(const Person& p) { return !p.hidden; }
// Loaded, enabled and drawn, and outside the party unless it is the main hero.
bool PassesFilter(int32_t id, const Person& p) {
  return p.slotUsed && !p.disabled && Drawn(p) && (!p.heroBody || IsHero(id));
}

// Writes *out only when it returns true. Callers join it to their test with &&, so an unset hero
// vector is never read; keep that order.
bool HeroPosition(vector3* out) {
  const Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return false;
  *out = V(hero->position);
  return true;
}

// Must be checked before indexing g_Triggers or casting the index to int32_t. The predicates that
// use it answer -1 for a bad index, which keeps it apart from 0 for "not inside".
bool ValidTrigger(uint32_t t) { return t < g_Triggers.size(); }
bool ValidZone(uint32_t z) { return z < PropertyZones.size(); }

// The first person (id order) that `pass` accepts: 1 and its id, else 0.
template <class Pass>
int FirstPerson(int32_t& found, Pass pass) {
  // `found` is written only on a match and keeps its old value otherwise. A caller that needs a
  // known value on a miss sets it first, as PartyPersonInCube does with -1. The lowest matching id
  // wins, not the nearest person.
  for (int32_t id = 0; id < PersonCount(); ++id) {
    const Person* p = GetPerson(id);
    if (p && pass(id, *p)) {
      found = id;
      return 1;
    }
  }
  return 0;
}

// ---- triggers -------------------------------------------------------------------------

int isMainHeroInTrigger(uint32_t t) {
  // Only a bad trigger index gives -1. A hero that cannot be found gives 0, the same answer as a
  // hero standing outside.
  if (!ValidTrigger(t)) return -1;
  vector3 hero;
  return HeroPosition(&hero) && PointInTrigger(D(hero), int32_t(t)) ? 1 : 0;
}

int isPersonInTrigger(uint32_t t, uint32_t id) {
  const Person* p = PersonAt(id);
  if (!ValidTrigger(t) || !p) return -1;
  return PointInTrigger(p->position, int32_t(t)) ? 1 : 0;
}

int isAnyPersonInTrigger(uint32_t t, int32_t& found) {
  if (!ValidTrigger(t)) return -1;
  // The hidden flag is the only filter here, so disabled persons and party members can be reported
  // too. This is wider than PassesFilter, which the list version getAllPersonInTrigger uses.
  return FirstPerson(found, [&](int32_t, const Person& p) { return Drawn(p) && PointInTrigger(p.position, int32_t(t)); });
}

int isNakModelInTrigger(uint32_t model, uint32_t t) {
  const NakModel* m = Nak(model);
  if (!m || !ValidTrigger(t)) return -1;
  // Tests the position field stored in the model, whereas the box functions below ask
  // NakCurrentPosition.
  return PointInTrigger(m->position, int32_t(t)) ? 1 : 0;
}

int isPointInTrigger(uint32_t t, const vector3& point) {
  if (!ValidTrigger(t)) return -1;
  return PointInTrigger(D(point), int32_t(t)) ? 1 : 0;
}

// The segment against the trigger's own box (its half size about the box's
// centre), turned about Y by the trigger's angle.
bool segmentTriggerIntersect(const vector3& p0, const vector3& p1, uint32_t t) {
  if (!g_Physics || !ValidTrigger(t)) return false;
  const Trigger& tr = g_Triggers[t];
  // Builds a turn about Y. At a yaw of 90 degrees c is 0 and s is 1, so local +X (1,0,0) maps to
  // (0,0,-1) and local +Z (0,0,1) maps to (1,0,0).
  const float c = std::cos(tr.yaw), s = std::sin(tr.yaw);
  NxMat33 rot;
  rot.setRow(0, NxVec3(c, 0, s));
  rot.setRow(1, NxVec3(0, 1, 0));
  rot.setRow(2, NxVec3(-s, 0, c));
  // The bounds need not be symmetric about tr.centre, so their midpoint is turned by the yaw and
  // added to it. For bounds of -100 to 300 on X the midpoint is 100 and the half size 200, which
  // become 1.0 and 2.0 after the 0.01 scale.
  const D3DXVECTOR3 localCentre = (tr.boundsMin + tr.boundsMax) * 0.5f;
  const NxVec3 centre = (NxVec3(tr.centre.x, tr.centre.y, tr.centre.z) +
                         rot * NxVec3(localCentre.x, localCentre.y, localCentre.z)) * 0.01f;
  const D3DXVECTOR3 half = (tr.boundsMax - tr.boundsMin) * 0.5f;
  // The absolute values keep the half sizes non-negative even if a minimum and maximum are
  // swapped.
  const NxVec3 extents = NxVec3(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)) * 0.01f;
  // Centre, extents and both end points all carry the factor 0.01 that turns world units into
  // physics units. Leaving it off one of them would compare lengths of different scales.
  // AnyHeavyBodyInBox makes the opposite step with 100.
  return NxSegmentOBBIntersect(NxVec3(p0.x, p0.y, p0.z) * 0.01f, NxVec3(p1.x, p1.y, p1.z) * 0.01f, centre, extents,
                               rot);
}

// ---- property zones -------------------------------------------------------------------

int isMainHeroInZoneProp(uint32_t z) {
  // Follows the trigger version: -1 for a bad zone, 0 for a missing hero or one outside.
  if (!ValidZone(z)) return -1;
  vector3 hero;
  return HeroPosition(&hero) && IsPointInPropertyZone(D(hero), int32_t(z)) ? 1 : 0;
}

int isPersonInZoneProp(uint32_t z, uint32_t id) {
  const Person* p = PersonAt(id);
  if (!ValidZone(z) || !p) return -1;
  return IsPointInPropertyZone(p->position, int32_t(z)) ? 1 : 0;
}

int isAnyPersonInZoneProp(uint32_t z, int32_t& found) {
  if (!ValidZone(z)) return -1;
  return FirstPerson(found,
                     [&](int32_t, const Person& p) { return Drawn(p) && IsPointInPropertyZone(p.position, int32_t(z)); });
}

int isNakModelInZoneProp(uint32_t model, uint32_t z) {
  const NakModel* m = Nak(model);
  if (!m || !ValidZone(z)) return -1;
  return IsPointInPropertyZone(m->position, int32_t(z)) ? 1 : 0;
}

int isPointInZoneProp(uint32_t z, const vector3& point) {
  if (!ValidZone(z)) return -1;
  return IsPointInPropertyZone(D(point), int32_t(z)) ? 1 : 0;
}

// A bad index yields the origin, which a script cannot tell from a zone that really lies at
// (0,0,0).
vector3 propertyZoneGetPosition(uint32_t z) { return ValidZone(z) ? V(PropertyZones[z].position) : vector3(0, 0, 0); }

int propertyZoneSetPosition(uint32_t z, const vector3& position) {
  if (!ValidZone(z)) return -1;
  PropertyZones[z].position = D(position);
  // The zone keeps a matrix derived from its position, so it has to be rebuilt after the new
  // position is stored, not before.
  UpdatePropertyZoneMatrix(int32_t(z));
  return 1;
}

void setPropertyVolumePositionAndOrientation(uint32_t z, const vector3& position, const vector3& angles) {
  if (!ValidZone(z)) return;
  PropertyZone& zone = PropertyZones[z];
  zone.position = D(position);
  // The angles go in as x = pitch, y = yaw, z = roll, with no unit conversion here. The matrix is
  // rebuilt once, after position and all three angles are in place.
  zone.pitch = angles.x;
  zone.yaw = angles.y;
  zone.roll = angles.z;
  UpdatePropertyZoneMatrix(int32_t(z));
}

// The zone's active byte, and the collision of the first object actor made for it.
int SetZoneActive(uint32_t z, bool on) {
  // Shared by the two script calls below and by worldscript::SetPropertyZoneActive. It returns 1
  // once the zone index is valid, even if physics is absent or no actor belongs to the zone,
  // because the active byte has been set by then.
  if (!ValidZone(z)) return -1;
  PropertyZone& zone = PropertyZones[z];
  zone.active = on ? 1 : 0;
  if (Physics* p = g_Physics) {
    for (NxActor* a : p->m_objectActors) {
      // The actor is recognised by userData holding the address of this very zone. The match
      // therefore depends on the element staying at the address it had when the actor was given
      // that pointer.
      if (!a || a->userData != &zone) continue;
      // The physics flag is a negative one: switching the zone on clears "disable collision",
      // switching it off raises it.
      if (on)
        a->clearActorFlag(NX_AF_DISABLE_COLLISION);
      else
        a->raiseActorFlag(NX_AF_DISABLE_COLLISION);
      break;
    }
  }
  return 1;
}
int propertyZoneEnable(uint32_t z) { return SetZoneActive(z, true); }
int propertyZoneDisable(uint32_t z) { return SetZoneActive(z, false); }

// ---- boxes around points, persons and placed models -----------------------------------

int isMainHeroInZone(const vector3& centre, float r) {
  vector3 hero;
  return HeroPosition(&hero) && InBox(hero, centre, r) ? 1 : 0;
}

int isPersonInZone(uint32_t id, const vector3& centre, float r) {
  const Person* p = PersonAt(id);
  if (!p) return -1;
  // A person that exists but fails the filter, for example a hidden or disabled one, gives 0; -1
  // is kept for an id without a person.
  return PassesFilter(int32_t(id), *p) && InBox(V(p->position), centre, r) ? 1 : 0;
}

int isAnyPersonInZone(const vector3& centre, float r, int32_t& found) {
  return FirstPerson(found, [&](int32_t id, const Person& p) {
    // Companions are passed over but the hero counts. Unlike PassesFilter, this does not look at
    // slotUsed or disabled.
    return Drawn(p) && (!p.heroBody || IsHero(id)) && InBox(V(p.position), centre, r);
  });
}

int isMainHeroInPersonZone(uint32_t id, float r) {
  const Person* p = PersonAt(id);
  if (!p) return -1;
  vector3 hero;
  return HeroPosition(&hero) && InBox(hero, V(p->position), r) ? 1 : 0;
}

int isPersonInPersonZone(uint32_t a, uint32_t b, float r) {
  const Person* pa = PersonAt(a);
  const Person* pb = PersonAt(b);
  if (!pa || !pb) return -1;
  // Adds a height limit of 90 units to the box, inclusive, so persons on different floors do not
  // match even with a large r. With one at height 100, the other passes at 190 and fails at 191.
  return InBox(V(pb->position), V(pa->position), r) && std::fabs(pb->position.y - pa->position.y) <= 90.0f ? 1 : 0;
}

int isAnyPersonInPersonZone(uint32_t id, float r, int32_t& found) {
  const Person* centre = PersonAt(id);
  if (!centre) return -1;
  const vector3 c = V(centre->position);
  return FirstPerson(found, [&](int32_t other, const Person& p) {
    // The centre person is skipped by id, since it would otherwise be found in the box around its
    // own position.
    return other != int32_t(id) && PassesFilter(other, p) && InBox(V(p.position), c, r);
  });
}

int isMainHeroInNakModelZone(uint32_t model, float r) {
  const NakModel* m = Nak(model);
  if (!m) return -1;
  vector3 hero;
  // Placed models are located through NakCurrentPosition here and in the other model boxes, rather
  // than by reading the position field.
  return HeroPosition(&hero) && InBox(hero, NakCurrentPosition(*m), r) ? 1 : 0;
}

int isPersonInNakModelZone(uint32_t model, uint32_t id, float r) {
  const NakModel* m = Nak(model);
  const Person* p = PersonAt(id);
  if (!m || !p) return -1;
  return InBox(V(p->position), NakCurrentPosition(*m), r) ? 1 : 0;
}

int isAnyPersonInNakModelZone(uint32_t model, float r, int32_t& found) {
  const NakModel* m = Nak(model);
  if (!m) return -1;
  const vector3 c = NakCurrentPosition(*m);
  return FirstPerson(found,
                     [&](int32_t id, const Person& p) { return PassesFilter(id, p) && InBox(V(p.position), c, r); });
}

int killAnyPersonInNakModelZone(uint32_t model, float r) {
  const NakModel* m = Nak(model);
  if (!m) return -1;
  const vector3 c = NakCurrentPosition(*m);
  for (int32_t id = 0; id < PersonCount(); ++id) {
    Person* p = GetPerson(id);
    // Party members are not exempt: whoever is loaded, enabled, drawn and in the box is hit. Only
    // the hero is spared, and only while GodMode is set.
    if (!p || !p->slotUsed || p->disabled || !Drawn(*p) || !InBox(V(p->position), c, r)) continue;
    if (IsHero(id) && GodMode) continue;
    // Death is requested by a negative health value; nothing else about the person changes here.
    // The loop goes on to the last person, and the result is 1 even if nobody was in the box.
    p->health = -1.0f;
  }
  return 1;
}

// A placed model's body that is dynamic, awake, heavy enough and in the box.
int AnyHeavyBodyInBox(const vector3& centre, float r, float minimumMass) {
  for (uint32_t i = 0; i < g_NakModels.models.size(); ++i) {
    NxActor* a = NakActor(i);
    // isDynamic comes first because sleep state and mass concern dynamic bodies. A body that comes
    // to rest stops counting once the engine puts it to sleep. The mass limit is inclusive: a body
    // of exactly minimumMass qualifies.
    if (!a || !a->isDynamic() || a->isSleeping() || a->getMass() < minimumMass) continue;
    // Physics units back to world units, so 1.5 becomes 150. Only the actor's origin is tested, so
    // a large body whose edge reaches into the box does not count.
    const NxVec3 p = a->getGlobalPosition() * 100.0f;
    if (InBox(vector3(p.x, p.y, p.z), centre, r)) return 1;
  }
  return 0;
}

int isAnyDynObjectMassInZone(const vector3& centre, float r, float minimumMass) {
  return AnyHeavyBodyInBox(centre, r, minimumMass);
}

int isAnyDynObjectMassInPersonZone(uint32_t id, float r, float minimumMass) {
  const Person* p = PersonAt(id);
  // The centre need only exist; its filter state is not examined. -1 means no such person, 0 no
  // matching body.
  return p ? AnyHeavyBodyInBox(V(p->position), r, minimumMass) : -1;
}

int isAnyDynObjectMassInNakModelZone(uint32_t model, float r, float minimumMass) {
  const NakModel* m = Nak(model);
  return m ? AnyHeavyBodyInBox(NakCurrentPosition(*m), r, minimumMass) : -1;
}

// All three flags must be set. The list queries further down test only active and drawFlag, so
// they can return models that this rejects.
bool Shown(const NakModel& m) { return m.active && m.visible && m.drawFlag; }

int isAnyNakModelInNakModelZone(uint32_t model, float r) {
  const NakModel* m = Nak(model);
  if (!m) return -1;
  const vector3 c = NakCurrentPosition(*m);
  for (const NakModel& other : g_NakModels.models)
    if (Shown(other) && InBox(NakCurrentPosition(other), c, r)) return 1;
  return 0;
}

int isNakModelInNakModelZone(uint32_t a, uint32_t b, float r) {
  const NakModel* ma = Nak(a);
  const NakModel* mb = Nak(b);
  // A model that exists but is not shown gives -1 as well, so here -1 covers both "missing" and
  // "not shown". Model a is the centre of the box and b the one looked for.
  if (!ma || !mb || !Shown(*ma) || !Shown(*mb)) return -1;
  return InBox(NakCurrentPosition(*mb), NakCurrentPosition(*ma), r) ? 1 : 0;
}

// ---- sectors ---------------------------------------------------------------------------

// The sector rules live with the persons (persons/PersonSector.h).
int getPersonTargetSector(uint32_t id, const vector3& target, float& angle) {
  return GetPersonTargetSector(id, D(target), angle);
}

int getNakModelTargetSector(uint32_t model, const vector3& localDirection, const vector3& target, float& angle) {
  const NakModel* m = Nak(model);
  // Returns 0 without writing angle, where most model queries in this group answer -1.
  if (!m) return 0;
  const D3DXMATRIX w = NakModelWorld(*m);
  D3DXVECTOR3 f;
  const D3DXVECTOR3 local = D(localDirection);
  // The direction is given in the model's own space. TransformNormal applies the rotation and
  // scale of the world matrix but not its translation, and the normalising step then removes the
  // scale, leaving a unit facing vector for TargetSector.
  D3DXVec3TransformNormal(&f, &local, &w);
  D3DXVec3Normalize(&f, &f);
  return TargetSector(f, D(NakCurrentPosition(*m)), D(target), angle);
}

// ---- meshes on a person's bones ------------------------------------------------------

int attachNakMeshToPersonMeshBone(uint32_t person, uint32_t model, uint32_t bone, const vector3& offset,
                                  const vector3& rotation, const vector3& scale) {
  const Person* p = PersonAt(person);
  const NakModel* m = Nak(model);
  // An index of -1 means no model is set. All checks come before attachedMeshes is touched, so a
  // failed call leaves the person's attachments as they were.
  if (!p || !m || p->modelIndex == -1 || m->model == -1) return -1;
  const Model* personModel = GetModel(p->modelIndex);
  if (!personModel || bone >= personModel->boneCount) return -1;
  PersonController* controller = FindPersonController(person);
  if (!controller) return -1;
  // The record is chosen by bone number, so a second mesh on the same bone replaces the first.
  AttachedMeshRecord& r = controller->attachedMeshes[int32_t(bone)];
  // Only the mesh number is taken from the placed model. Where that model stands plays no part;
  // the placement comes wholly from offset, rotation and scale.
  r.mesh = m->model;
  r.offset = Vec3(offset.x, offset.y, offset.z);
  r.rotation = Vec3(rotation.x, rotation.y, rotation.z);
  r.scale = Vec3(scale.x, scale.y, scale.z);
  return 1;
}


// ---- lists handed over as global tables ---------------------------------------------

// Builds the table {index, ..., n = count} under `global` when anything was
// found; returns the count.
int Publish(lua_State* L, const char* global, const std::vector<int32_t>& found) {
  // With nothing found the global is not touched, so a table from an earlier query is still there.
  // Scripts must look at the returned count before reading the table. Queries of the same kind
  // share one global, so each successful one replaces the last list.
  if (found.empty()) return 0;
  // Reserves one array slot per index and one named slot for "n". Ids 4 and 9 become {4, 9, n =
  // 2}.
  lua_createtable(L, int(found.size()), 1);
  for (size_t k = 0; k < found.size(); ++k) {
    lua_pushnumber(L, lua_Number(found[k]));
    // Lua lists start at 1, hence k + 1. The call pops the number just pushed, which leaves the
    // table on top for the next round; -2 is the table while the number lies above it.
    lua_rawseti(L, -2, int(k + 1));
  }
  lua_pushnumber(L, lua_Number(found.size()));
  lua_setfield(L, -2, "n");
  // Pops the table, so the Lua stack ends at the height it had on entry.
  lua_setglobal(L, global);
  return int(found.size());
}

template <class Pass>
std::vector<int32_t> Persons(Pass pass) {
  std::vector<int32_t> found;
  // Walks the ids upwards, so the published lists are in ascending id order.
  for (int32_t id = 0; id < PersonCount(); ++id)
    if (const Person* p = GetPerson(id); p && pass(id, *p)) found.push_back(id);
  return found;
}

std::string PersonName(const Person& p) {
  // strnlen stops at the end of the array, so a file name that fills it without a terminating zero
  // is still read within bounds.
  const std::string name(p.fileName, strnlen(p.fileName, sizeof p.fileName));
  const size_t slash = name.rfind('\\');
  // Keeps what follows the last backslash: "a\b\guard" gives "guard", and a name without a
  // backslash is returned whole. An extension, if there is one, stays part of the name.
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int getAllPersonInLevel(lua_State* L) {
  // InParty includes the hero, so this list holds neither hero nor companions. Hidden and disabled
  // persons remain in it.
  return Publish(L, "personsTable", Persons([](int32_t id, const Person& p) { return p.slotUsed && !InParty(id, p); }));
}

int getAllPersons(lua_State* L) {
  // Differs from getAllPersonInLevel in that the hero is listed; only the companions are left out.
  return Publish(L, "personsTable",
                 Persons([](int32_t id, const Person& p) { return p.slotUsed && (!p.heroBody || IsHero(id)); }));
}

int getAllPersonInZone(lua_State* L, const vector3& centre, float r) {
  return Publish(L, "personsTable", Persons([&](int32_t id, const Person& p) {
                   return PassesFilter(id, p) && InBox(V(p.position), centre, r);
                 }));
}

int getAllPersonInZoneRadius(lua_State* L, const vector3& centre, float r) {
  return Publish(L, "personsTable", Persons([&](int32_t id, const Person& p) {
                   // A sphere rather than a box, compared in squares to save the root. With r = 5
                   // the limit is 25, and a person exactly 5 units away is included.
                   return PassesFilter(id, p) && V(p.position).distSq(centre) <= r * r;
                 }));
}

int getAllPersonInNakModelZone(lua_State* L, uint32_t model, float r) {
  const NakModel* m = Nak(model);
  // A missing model gives 0, the same as an empty box, while the trigger lists answer -1 for a bad
  // index.
  if (!m) return 0;
  const vector3 c = NakCurrentPosition(*m);
  return Publish(L, "personsTable", Persons([&](int32_t id, const Person& p) {
                   return PassesFilter(id, p) && InBox(V(p.position), c, r);
                 }));
}

int getAllPersonInTrigger(lua_State* L, uint32_t t) {
  if (!ValidTrigger(t)) return -1;
  return Publish(L, "personsTable", Persons([&](int32_t id, const Person& p) {
                   return PassesFilter(id, p) && PointInTrigger(p.position, int32_t(t));
                 }));
}

int getAllPersonIDByName(lua_State* L, const std::string& name) {
  return Publish(L, "personsTable",
                 Persons([&](int32_t id, const Person& p) { return PassesFilter(id, p) && PersonName(p) == name; }));
}

int getPersonIDByName(const std::string& name) {
  for (int32_t id = 0; id < PersonCount(); ++id)
    if (const Person* p = GetPerson(id); p && PersonName(*p) == name) return id;
  return -1;
}

template <class Pass>
std::vector<int32_t> NakModels(Pass pass) {
  std::vector<int32_t> found;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (pass(g_NakModels.models[i])) found.push_back(int32_t(i));
  return found;
}

int getAllNakModelInZone(lua_State* L, const vector3& centre, float r) {
  return Publish(L, "nakModelsTable", NakModels([&](const NakModel& m) {
                   return m.active && m.drawFlag && InBox(NakCurrentPosition(m), centre, r);
                 }));
}

int getAllNakModelsInTrigger(lua_State* L, uint32_t t) {
  if (!ValidTrigger(t)) return -1;
  return Publish(L, "nakModelsTable", NakModels([&](const NakModel& m) {
                   return m.active && m.drawFlag && PointInTrigger(D(NakCurrentPosition(m)), int32_t(t));
                 }));
}

int getAllAttachedToNakModel(lua_State* L, uint32_t model) {
  if (!Nak(model)) return 0;
  std::vector<int32_t> found;
  for (int s = 0; s < kJointSlots; ++s) {
    const JointSlot slot = ReadJointSlot(int32_t(model), s);
    // A slot counts only if it is in use, links to an existing model and is not tied to the world.
    // The range check comes first because the linked number is handed to the script as a model
    // index. Two joints to the same model list it twice.
    if (slot.used && slot.linked >= 0 && size_t(slot.linked) < g_NakModels.models.size() && !slot.world)
      found.push_back(slot.linked);
  }
  return Publish(L, "nakModelsTable", found);
}

int getPathPointsChain(lua_State* L, const vector3& from, const vector3& to, float radius) {
  int32_t a = -1, b = -1;
  // Both ends need a waypoint within the search; otherwise the result is 0 and "pathTable" keeps
  // its earlier content.
  if (FindNearestWayPoints(Vec3(from.x, from.y, from.z), Vec3(to.x, to.y, to.z), radius, &a, &b, 0) != 1 || a < 0 ||
      b < 0)
    return 0;
  std::vector<int32_t> chain{a};
  const int next = GetNextWayPoint(a, b);
  // The chain is not the full route: it holds the start, the next waypoint from there, and the
  // end. With a = 4, next = 6 and b = 9 it is {4, 6, 9}; if next is -1 it is {4, 9}.
  if (next != -1) chain.push_back(next);
  chain.push_back(b);
  return Publish(L, "pathTable", chain);
}

}  // namespace

// SetZoneActive has internal linkage, so this wrapper is how code outside this file reaches it.
int worldscript::SetPropertyZoneActive(uint32_t zone, bool on) { return SetZoneActive(zone, on); }

int IsAnyPersonRagdollInNakModelZone(uint32_t model, float r, int32_t& found) {
  const NakModel* m = Nak(model);
  if (!m) return -1;
  const vector3 c = NakCurrentPosition(*m);
  return FirstPerson(found, [&](int32_t id, const Person& p) {
    Vec3 root;
    // Tests the ragdoll's root instead of the person's position. A person without a root position
    // fails before InBox runs, so root is read only once it is filled. Companions are not filtered
    // out.
    return p.slotUsed && !p.disabled && Drawn(p) && GetRagdollRootPosition(id, root) && InBox(V(root), c, r);
  });
}

int PartyPersonInCube(const vector3& centre, float r) {
  int32_t found = -1;
  FirstPerson(found, [&](int32_t id, const Person& p) { return InParty(id, p) && InBox(V(p.position), centre, r); });
  // Returns the id itself or -1, not the 1/0 of the script functions. Id 0 is a hit, so callers
  // must compare with -1 or test for >= 0.
  return found;
}

int AnyPersonInCube(const vector3& centre, float r) {
  int32_t found = -1;
  // No filter at all: hidden, disabled and party persons count alike. The result is an id or -1,
  // as in PartyPersonInCube.
  FirstPerson(found, [&](int32_t, const Person& p) { return InBox(V(p.position), centre, r); });
  return found;
}

int MainHeroInCube(const vector3& centre, float r) {
  vector3 hero;
  // Unlike the two functions above, this answers 1 or 0 rather than an id.
  return HeroPosition(&hero) && InBox(hero, centre, r) ? 1 : 0;
}

void RegisterZoneScriptFunctions(lua_State* L) {
  using namespace luabind;
  // pure_out_value takes the numbered C++ parameter out of the script's argument list and returns
  // it as an extra result: `hit, id = isAnyPersonInZone(centre, r)`. The number must follow the
  // parameter's position if a signature changes. A leading lua_State* is supplied by luabind and
  // is not an argument the script passes.
  module(L)[def("isNakModelInZoneProp", &isNakModelInZoneProp), def("isNakModelInTrigger", &isNakModelInTrigger),
            def("getNakModelTargetSector", &getNakModelTargetSector, pure_out_value(_4)),
            def("getPersonTargetSector", &getPersonTargetSector, pure_out_value(_3)),
            def("segmentTriggerIntersect", &segmentTriggerIntersect),
            def("isAnyPersonInZoneProp", &isAnyPersonInZoneProp, pure_out_value(_2)),
            def("isPersonInZoneProp", &isPersonInZoneProp), def("isMainHeroInZoneProp", &isMainHeroInZoneProp),
            def("isAnyPersonInTrigger", &isAnyPersonInTrigger, pure_out_value(_2)),
            def("isPersonInTrigger", &isPersonInTrigger), def("isMainHeroInTrigger", &isMainHeroInTrigger),
            def("propertyZoneSetPosition", &propertyZoneSetPosition),
            def("propertyZoneGetPosition", &propertyZoneGetPosition), def("propertyZoneDisable", &propertyZoneDisable),
            def("propertyZoneEnable", &propertyZoneEnable), def("isAnyDynObjectMassInZone", &isAnyDynObjectMassInZone),
            def("isAnyPersonInZone", &isAnyPersonInZone, pure_out_value(_3)),
            def("isNakModelInNakModelZone", &isNakModelInNakModelZone),
            def("isAnyNakModelInNakModelZone", &isAnyNakModelInNakModelZone),
            def("isAnyDynObjectMassInPersonZone", &isAnyDynObjectMassInPersonZone),
            def("isAnyDynObjectMassInNakModelZone", &isAnyDynObjectMassInNakModelZone),
            def("killAnyPersonInNakModelZone", &killAnyPersonInNakModelZone),
            def("isAnyPersonInPersonZone", &isAnyPersonInPersonZone, pure_out_value(_3)),
            def("isAnyPersonInNakModelZone", &isAnyPersonInNakModelZone, pure_out_value(_3)),
            def("isPersonInNakModelZone", &isPersonInNakModelZone),
            def("isMainHeroInNakModelZone", &isMainHeroInNakModelZone),
            def("attachNakMeshToPersonMeshBone", &attachNakMeshToPersonMeshBone),
            def("setPropertyVolumePositionAndOrientation", &setPropertyVolumePositionAndOrientation),
            def("isPersonInPersonZone", &isPersonInPersonZone), def("isMainHeroInPersonZone", &isMainHeroInPersonZone),
            // The lists.
            def("getPathPointsChain", &getPathPointsChain), def("getAllPersonInTrigger", &getAllPersonInTrigger),
            def("getAllNakModelInZone", &getAllNakModelInZone),
            def("getAllPersonInZoneRadius", &getAllPersonInZoneRadius),
            def("getAllPersonInZone", &getAllPersonInZone), def("getAllAttachedToNakModel", &getAllAttachedToNakModel),
            def("getAllPersonInLevel", &getAllPersonInLevel),
            def("getAllPersonInNakModelZone", &getAllPersonInNakModelZone)];
}

void RegisterZoneScriptFunctions2(lua_State* L) {
  using namespace luabind;
  // module(L) without a name puts these functions among the Lua globals, like the first group.
  // Both registration functions must run for a script to have the whole set.
  module(L)[def("isPointInTrigger", &isPointInTrigger), def("isPointInZoneProp", &isPointInZoneProp),
            def("isMainHeroInZone", &isMainHeroInZone), def("isPersonInZone", &isPersonInZone),
            def("getAllNakModelsInTrigger", &getAllNakModelsInTrigger), def("getAllPersons", &getAllPersons),
            def("getPersonIDByName", &getPersonIDByName), def("getAllPersonIDByName", &getAllPersonIDByName)];
}
