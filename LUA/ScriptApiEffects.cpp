// The emitter, shot, explosion and decal functions of the script API. What
// goes through the services table (the emitters of the effects code above this
// library) logs an unset entry's name once and returns its failure value; the
// bullets, the blasts, the explosion objects, the decals and the tools' shot
// values are called directly.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Combat/Bullets.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Explosions.h"
#include "EffectsWorld/BurningPersons.h"
#include "EffectsWorld/Decals.h"
#include "EffectsWorld/TracerSourceModel.h"
#include "Effects/Streaks.h"
#include "LUA/ScriptBinding.h"
#include "LUA/WorldScripts.h"
#include "Misc/UpwardCall.h"
#include "PhysX/PhysX.h"
#include "Platform/MathHelpers.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "tools/ToolTable.h"
#include "Platform/MsRand.h"

using namespace worldscript;

namespace {

// Carries script calls into the effects and combat code. Calls that read or set an emitter's
// fields take its name and pass through a few shared accessors, which refuse an empty name, hand a
// field number to one services entry and turn the answer into a bool, a number or a vector. The
// shot functions work out a starting point from a model's physics body and meet in Shoot, which
// rolls the tool's spreads and spawns the bullet. Explosions, decals and tracer sources convert
// their arguments and call the world code directly.
D3DXVECTOR3 D(const vector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

constexpr const char* kTracerSourceMesh = "models/effect/shotfire/plasma_sp.msh";
vector3 V(const D3DXVECTOR3& v) { return vector3(v.x, v.y, v.z); }

// ---- particle emitters -----------------------------------------------------------------

// The fields of the emitter entries (Misc/Services.h).
enum EmitterFlag { kActive = 0, kOnlyPosUpdate = 1 };
// The numbers go to the services entry as plain ints, so they must stay in step with the code that
// answers there.
enum EmitterFloat { kLifeTime = 0, kSize = 1, kStartAlpha = 2, kEndAlpha = 3, kAutoUnbindTime = 4 };
enum EmitterVector { kRelPos = 0, kGlobalPos = 1, kDir = 2, kVolumeSize = 3 };

// The entry's third argument is 1 for on, 0 for off and, in GetFlag, -1 to ask; just an answer of
// exactly 1 counts as true.
bool SetFlag(const std::string& name, EmitterFlag field, bool on) {
  return !name.empty() && CallUpwardOnce(g_App.effects.scriptEmitterFlag, name, int(field), on ? 1 : 0) == 1;
}
bool GetFlag(const std::string& name, EmitterFlag field) {
  return !name.empty() && CallUpwardOnce(g_App.effects.scriptEmitterFlag, name, int(field), -1) == 1;
}

// The last argument picks the direction: false has the entry fill v, true in SetFloat has it take
// v. A failed read gives 0, which a script cannot tell from a stored 0.
float GetFloat(const std::string& name, EmitterFloat field) {
  float v = 0;
  if (name.empty() || !CallUpwardOnce(g_App.effects.scriptEmitterFloat, name, int(field), &v, false)) return 0;
  return v;
}
bool SetFloat(const std::string& name, EmitterFloat field, float v) {
  return !name.empty() && CallUpwardOnce(g_App.effects.scriptEmitterFloat, name, int(field), &v, true);
}

// v starts as the caller's value and is copied back only after a successful read, so a failure
// leaves out as it was.
bool GetVector(const std::string& name, EmitterVector field, vector3& out) {
  D3DXVECTOR3 v = D(out);
  if (name.empty() || !CallUpwardOnce(g_App.effects.scriptEmitterVector, name, int(field), &v, false)) return false;
  out = V(v);
  return true;
}
bool SetVector(const std::string& name, EmitterVector field, const vector3& value) {
  D3DXVECTOR3 v = D(value);
  return !name.empty() && CallUpwardOnce(g_App.effects.scriptEmitterVector, name, int(field), &v, true);
}

// Written as v >= 0 so that a NaN fails the test and becomes 0, as a negative number does.
float NotNegative(float v) { return v >= 0 ? v : 0.0f; }
// Holds alpha to a 0 to 255 scale: 300 becomes 255 and -5 becomes 0.
float Alpha(float v) { return std::clamp(v, 0.0f, 255.0f); }

void createREmitter(const std::string& name, const vector3& position, const vector3& velocity) {
  CallUpwardOnce(g_App.effects.startRigidEmitter, name, D(position), D(velocity));
}
// An explosion object of a settings type at a point, without an owner.
void addSphericalExplosion(const vector3& position, const std::string& type) {
  CreateExplosion(type, D(position), -1, EXPLOSION_SPHERICAL);
}
bool createPEmitter(const std::string& name, const std::string& file) {
  return !name.empty() && CallUpwardOnce(g_App.effects.createScriptEmitter, name, file);
}
bool bindPEToObject(const std::string& name, int32_t kind, int32_t index) {
  return !name.empty() && CallUpwardOnce(g_App.effects.bindScriptEmitter, name, kind, index);
}
bool unbindPE(const std::string& name) {
  return !name.empty() && CallUpwardOnce(g_App.effects.removeScriptEmitter, name);
}
bool isPEActive(const std::string& name) { return GetFlag(name, kActive); }
bool activatePE(const std::string& name, bool on) { return SetFlag(name, kActive, on); }
// The one-argument form switches the emitter on.
bool activatePEOn(const std::string& name) { return SetFlag(name, kActive, true); }
bool setOnlyPosUpdate(const std::string& name, bool on) { return SetFlag(name, kOnlyPosUpdate, on); }

bool getPERelPos(const std::string& name, vector3& out) { return GetVector(name, kRelPos, out); }
bool setPERelPos(const std::string& name, const vector3& v) { return SetVector(name, kRelPos, v); }
bool getPEGlobalPos(const std::string& name, vector3& out) { return GetVector(name, kGlobalPos, out); }
bool setPEGlobalPos(const std::string& name, const vector3& v) { return SetVector(name, kGlobalPos, v); }
bool getPEDir(const std::string& name, vector3& out) { return GetVector(name, kDir, out); }
bool setPEDir(const std::string& name, const vector3& v) { return SetVector(name, kDir, v); }
// Returns the size by value and not through an out argument, so a failure shows as a zero vector
// instead of false.
vector3 getPEVolumeSize(const std::string& name) {
  vector3 v(0, 0, 0);
  return GetVector(name, kVolumeSize, v) ? v : vector3(0, 0, 0);
}
bool setPEVolumeSize(const std::string& name, const vector3& v) { return SetVector(name, kVolumeSize, v); }

float getPEAutoUnbindTime(const std::string& name) { return GetFloat(name, kAutoUnbindTime); }
bool setPEAutoUnbindTime(const std::string& name, float s) { return SetFloat(name, kAutoUnbindTime, NotNegative(s)); }
float getPSize(const std::string& name) { return GetFloat(name, kSize); }
bool setPSize(const std::string& name, float s) { return SetFloat(name, kSize, NotNegative(s)); }
float getPLifeTime(const std::string& name) { return GetFloat(name, kLifeTime); }
bool setPLifeTime(const std::string& name, float s) { return SetFloat(name, kLifeTime, NotNegative(s)); }
float getPStartAlpha(const std::string& name) { return GetFloat(name, kStartAlpha); }
float getPEndAlpha(const std::string& name) { return GetFloat(name, kEndAlpha); }
bool setPStartAlpha(const std::string& name, float a) { return SetFloat(name, kStartAlpha, Alpha(a)); }
bool setPEndAlpha(const std::string& name, float a) { return SetFloat(name, kEndAlpha, Alpha(a)); }

// ---- shots ----------------------------------------------------------------------------

// A random value in [-0.5, 0.5].
float R() { return float(ms_rand() - ms_rand()) / 65534.0f; }

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &v);
  return n;
}

// The bullet values of a tool: speed base and spread, damage base and spread,
// aim spread (per mille), the bullet's last value.
struct ToolShot {
  float speed = 0, speedSpread = 0, damage = 0, damageSpread = 0, aimSpread = 0, last = 0;
};
// The six values are taken by position, so the order of ToolShot's fields must match the order
// ToolBulletParams writes. On false *t keeps its old contents.
bool ReadTool(int32_t tool, ToolShot* t) {
  float v[6] = {0, 0, 0, 0, 0, 0};
  if (!ToolBulletParams(tool, v)) return false;
  *t = ToolShot{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

// Fires a bullet of the tool from `start` along `direction` with the tool's
// spread; 0 for an unknown tool (nothing is spawned), else 1.
int Shoot(uint32_t model, int32_t tool, D3DXVECTOR3 start, const D3DXVECTOR3& direction, float spreadFactor,
          int32_t owner) {
  ToolShot t;
  if (!ReadTool(tool, &t)) return 0;
  // Normalized before the offsets are added, so that a spread has the same effect whatever length
  // the script's direction has.
  D3DXVECTOR3 d = Normalized(direction);
  // An aimSpread of 40 with a factor of 1 gives 0.04; R() is at most 0.5 in size, so each
  // component moves by up to 0.02. A factor of 0 removes the spread.
  const float aim = t.aimSpread / 1000.0f * spreadFactor;
  d.x += R() * aim;
  d.y += R() * aim;
  d.z += R() * aim;
  // Doubling R() stretches its range to the full spread either way: damage 50 with spread 10 lands
  // between 40 and 60, more often near 50 because R() is the difference of two draws.
  const float damage = t.damage + R() * t.damageSpread * 2.0f;
  const float speed = t.speed + R() * t.speedSpread * 2.0f;
  // The offsets changed the length, so d is made a unit vector again and the speed stays a
  // separate value.
  d = Normalized(d);
  SpawnBullet(start, d, speed, damage, owner, uint8_t(0), nullptr, tool, 0.0f, t.last);
  CallUpwardOnce(g_App.hero.showScriptShot, int32_t(model), tool, start);
  return 1;
}

// A point fixed to the model's body: the local offset (world units) through
// the body's pose.
D3DXVECTOR3 BodyPoint(const NxActor& a, const vector3& offset) {
  // One physics unit is 100 world units, so the offset is scaled down before the pose turns and
  // moves it, and the result is scaled back up. Offset (50, 0, 0) on an unrotated body at x = 2
  // gives 0.5, then 2.5, then 250.
  const NxVec3 p = a.getGlobalPose() * (NxVec3(offset.x, offset.y, offset.z) * 0.01f) * 100.0f;
  return D3DXVECTOR3(p.x, p.y, p.z);
}

int addShoot(uint32_t model, int32_t tool, const vector3& direction, float distance, float spreadFactor) {
  NxActor* a = NakActor(model);
  if (!a) return 0;
  const NxVec3 p = a->getGlobalPosition() * 100.0f;
  // The direction counts at its given length here: (0, 0, 2) with a distance of 50 starts 100
  // units from the body's position. Shoot normalizes it for the flight alone.
  const D3DXVECTOR3 start(p.x + direction.x * distance, p.y + direction.y * distance, p.z + direction.z * distance);
  return Shoot(model, tool, start, D(direction), spreadFactor, MainHeroIndex);
}

// The offset turns with the body, while the direction is passed on unturned. The bullet's owner is
// the main hero; addShoot3 lets the script name another.
int addShoot2(uint32_t model, int32_t tool, const vector3& offset, const vector3& direction, float spreadFactor) {
  NxActor* a = NakActor(model);
  if (!a) return 0;
  return Shoot(model, tool, BodyPoint(*a, offset), D(direction), spreadFactor, MainHeroIndex);
}

int addShoot3(uint32_t model, int32_t tool, int32_t owner, const vector3& offset, const vector3& direction,
              float spreadFactor) {
  NxActor* a = NakActor(model);
  if (!a) return 0;
  return Shoot(model, tool, BodyPoint(*a, offset), D(direction), spreadFactor, owner);
}

// ---- explosions, decals, blasts ------------------------------------------------------

int Boom(const vector3& position, float radius, float duration, float damage, bool fragments) {
  // The damage is converted with saturation, since a plain cast of a float outside the int32 range
  // is undefined in C++.
  AddExplosion(D(position), radius, SaturatingInt32(damage), duration, int32_t(-1), 0xFFFFFFFFu, uint8_t(0),
               uint8_t(fragments ? 1 : 0), 0.0f);
  return 1;
}
int createBoom(const vector3& p, float radius, float duration, float damage) {
  return Boom(p, radius, duration, damage, true);
}
int createBoomNoFrag(const vector3& p, float radius, float duration, float damage) {
  return Boom(p, radius, duration, damage, false);
}

int addScriptDecal(const vector3& position, const vector3& direction, float size, int32_t set, int32_t kind) {
  D3DXVECTOR3 centre = D(position);
  const D3DXVECTOR3 dir = D(direction);
  // set and kind are cut to 8 bits, so scripts must keep them within 0 to 255.
  return AddDecal(&centre, &dir, size, uint8_t(set), uint8_t(kind), 1, 1);
}

int burnPersons(const vector3& centre, float radius) {
  return int(CountPersonsInBlast(D(centre), radius));
}

// The max keeps a negative count from becoming a huge unsigned limit. With 10 persons, id 9 gives
// 1 and id 10 gives -1.
int burnPerson(uint32_t id) { return id < uint32_t(std::max(g_Persons.count, 0)) ? 1 : -1; }

// A blue-white tracer source at `at`: it rises 100 and throws its lightning
// at the hostile persons within 10 m for `seconds`; the record's index, -1
// when none is free. Its glowing core is the plasma ball's (a model of the
// level's table, loaded once).
int startTracerSource(const vector3& at, float seconds) {
  const int32_t model = LoadMeshSlotEx(kTracerSourceMesh, 0);
  // Stored only after a successful load, so a failure keeps the earlier index; the source is
  // started in either case.
  if (model >= 0) TracerSourceModelIndex = model;
  const float colour[4] = {0.5f, 0.75f, 1.0f, 1.0f};
  return StartTracerSource(D(at), at.y + 100.0f, 3.0f, seconds, 2.0f, colour);
}

}  // namespace

void RegisterEffectScriptFunctions(lua_State* L) {
  using namespace luabind;
  // activatePE is registered twice and luabind picks the form by the arguments: activatePE(name)
  // switches on, activatePE(name, false) switches off.
  module(L)[def("setPLifeTime", &setPLifeTime), def("getPLifeTime", &getPLifeTime),
            def("setPEAutoUnbindTime", &setPEAutoUnbindTime), def("getPEAutoUnbindTime", &getPEAutoUnbindTime),
            def("setOnlyPosUpdate", &setOnlyPosUpdate), def("setPEndAlpha", &setPEndAlpha),
            def("setPStartAlpha", &setPStartAlpha), def("getPEndAlpha", &getPEndAlpha),
            def("getPStartAlpha", &getPStartAlpha), def("setPEVolumeSize", &setPEVolumeSize),
            def("getPEVolumeSize", &getPEVolumeSize), def("setPSize", &setPSize), def("getPSize", &getPSize),
            def("setPEDir", &setPEDir), def("getPEDir", &getPEDir), def("setPEGlobalPos", &setPEGlobalPos),
            def("getPEGlobalPos", &getPEGlobalPos), def("setPERelPos", &setPERelPos),
            def("getPERelPos", &getPERelPos), def("activatePE", &activatePE), def("activatePE", &activatePEOn),
            def("isPEActive", &isPEActive), def("unbindPE", &unbindPE), def("bindPEToObject", &bindPEToObject),
            def("createPEmitter", &createPEmitter), def("createREmitter", &createREmitter),
            // Shots, explosions, decals.
            def("burnPersons", &burnPersons), def("burnPerson", &burnPerson), def("addShoot3", &addShoot3),
            def("addShoot2", &addShoot2), def("addShoot", &addShoot), def("addScriptDecal", &addScriptDecal),
            def("createBoomNoFrag", &createBoomNoFrag), def("createBoom", &createBoom),
            def("addSphericalExplosion", &addSphericalExplosion), def("startTracerSource", &startTracerSource)];
}
