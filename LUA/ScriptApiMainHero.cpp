// The main-hero functions of the script API: the camera the hero looks
// through, crouching, riding a placed model as a mover, the view limits, the
// grenade kinds, no-clip movement, knock-back, the water test, the placement
// of a person's additional tool model, and the script class
// mainHeroController. The hero state's fields are read and written only while
// a hero state exists; without one the readers give their neutral values.
#include "Hero/HeroScripts.h"
#include <cstdint>

#include "Hero/HeroState.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptSettings.h"
#include "LUA/WorldScripts.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysUnits.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "load3d/PropertyZone.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"
#include "persons/Persons.h"

namespace {

D3DXVECTOR3 D(const vector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
vector3 V(const D3DXVECTOR3& v) { return vector3(v.x, v.y, v.z); }

Person* MainHeroPerson() { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; }

// The camera: look-at point first, eye second; the camera position is the eye
// (the value setPersonPosition gives the main hero).
void getMainHeroAtFrom(vector3& at, vector3& from) {
  at = V(g_Camera.target);
  from = V(g_Camera.eye);
}
vector3 getMainHeroCameraPos() { return V(g_Camera.eye); }
void setMainHeroCameraPos(const vector3& p) { g_Camera.eye = D(p); }

// The view held at a way point: a node index turns it on, -1 lets it go.
// True when the view is held.
bool setCameraNodeView(int node) {
  CameraNodeView.node = node;
  CameraNodeView.active = node >= 0 ? 1 : 0;
  float eye[3];
  if (CameraNodeView.active && !CameraNodeEye(eye)) CameraNodeView = CameraNodeViewState();
  return CameraNodeView.active != 0;
}

int getMainHeroCrouch() { return g_Hero.crouching; }
void setMainHeroCrouch(int state) { g_Hero.crouching = uint8_t(state & 0xFF); }

void setMainHeroDontCrouch(bool on) {
  if (g_HeroState) g_HeroState->dontCrouch = on ? 1 : 0;
}
void setMainHeroDisableMove(bool on) { heroscript::SetMainHeroDisableMove(on); }
void setMainHeroRotLimits(float yawLimit, float pitchLimit) { heroscript::SetMainHeroRotLimits(yawLimit, pitchLimit); }
void getMainHeroDisabledRots(float& yaw, float& pitch) {
  yaw = g_HeroState ? g_HeroState->disabledRotYaw : 0.0f;
  pitch = g_HeroState ? g_HeroState->disabledRotPitch : 0.0f;
}
void setMainHeroDisabledRots(float yaw, float pitch) {
  if (!g_HeroState) return;
  g_HeroState->disabledRotYaw = yaw;
  g_HeroState->disabledRotPitch = pitch;
}

bool isMainHeroAttachedToMover() { return g_HeroState && g_HeroState->attachedToMover; }
bool mainHeroAttachToMover(uint32_t model) { return g_HeroState && g_HeroState->AttachToMover(model); }
void mainHeroDetachFromMover() {
  if (g_HeroState) g_HeroState->DetachFromMover();
}
int getMainHeroAttachedMoverID() { return g_HeroState ? g_HeroState->moverId : -1; }
vector3 getMainHeroAttachOffset() { return g_HeroState ? V(g_HeroState->attachOffset) : vector3(0, 0, 0); }
void setMainHeroAttachOffset(const vector3& offset) {
  if (g_HeroState) g_HeroState->attachOffset = D(offset);
}
float getMainHeroAttachRotX() { return g_HeroState ? g_HeroState->attachRotX : 0.0f; }
void setMainHeroAttachRotX(float angle) {
  if (g_HeroState) g_HeroState->attachRotX = angle;
}
float getMainHeroAttachRotY() { return g_HeroState ? g_HeroState->attachRotY : 0.0f; }
void setMainHeroAttachRotY(float angle) {
  if (g_HeroState) g_HeroState->attachRotY = angle;
}

// The grenade kinds: the number is stored, then its tool definition loaded.
void SetGrenadeTool(int32_t& field, int32_t tool) {
  field = tool;
  LoadTool(tool, uint8_t(0));
}
void setGrenadeToolNum(int tool) { SetGrenadeTool(PersonGrenadeToolId, tool); }
void setGrenadeToolNum2(int tool) { SetGrenadeTool(PersonGrenadeToolId2, tool); }
// The hero's grenade tools are also the weapon slots' (their selection and
// ammunition treat those slots as grenades).
void setMainHeroGrenadeToolNum(int tool) {
  SetGrenadeTool(HeroGrenadeToolId, tool);
  g_WeaponSlots.grenadeTool = HeroGrenadeToolId;
}
void setMainHeroGrenadeToolNum2(int tool) {
  SetGrenadeTool(HeroGrenadeToolId2, tool);
  g_WeaponSlots.grenadeTool2 = HeroGrenadeToolId2;
}

void setMainHeroNoClip(bool on) { g_HeroControl.noclip = on ? 1 : 0; }

int applyMainHeroKnock(const vector3& direction, float factor) {
  AddMainHeroKnock(D(direction) * factor);
  return 1;
}

int persSetAdditionToolParam(uint32_t id, const vector3& a, const vector3& b) {
  Person* p = id < uint32_t(g_Persons.count) ? GetPerson(int32_t(id)) : nullptr;
  if (!p) return -1;
  p->additionToolA = Vec3(a.x, a.y, a.z);
  p->additionToolB = Vec3(b.x, b.y, b.z);
  p->additionToolSet = 1;
  return 1;
}

uint8_t isMainHeroInWater(float size) {
  const Person* hero = MainHeroPerson();
  return hero && MainHeroBoxInWater(vector3(hero->position.x, hero->position.y, hero->position.z), size) ? 1 : 0;
}

// The script class mainHeroController: the main hero's person position.
struct MainHeroController {
  vector3 getPosition() const {
    const Person* hero = MainHeroPerson();
    return hero ? vector3(hero->position.x, hero->position.y, hero->position.z) : vector3(0, 0, 0);
  }
  void setPosition(const vector3& p) {
    if (Person* hero = MainHeroPerson()) hero->position = Vec3(p.x, p.y, p.z);
  }
};

}  // namespace

bool MainHeroBoxInWater(const vector3& heroPosition, float size) {
  const NxVec3 heroCentre(heroPosition.x * 0.01f, heroPosition.y * 0.01f, heroPosition.z * 0.01f);
  const float h = 2.0f * size * 0.01f;
  const NxVec3 heroExtents(h, h, h);
  NxMat33 identity;
  identity.id();
  for (const PropertyZone& z : PropertyZones) {
    if (z.free || z.kind != ZoneWater) continue;
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, z.yaw, z.pitch, z.roll);
    NxMat33 rotation;
    MatrixToNxMat33(rotation, r);
    const NxVec3 centre(z.position.x * 0.01f, z.position.y * 0.01f, z.position.z * 0.01f);
    const NxVec3 extents(z.halfSize.x * 0.01f, z.halfSize.y * 0.01f, z.halfSize.z * 0.01f);
    if (NxBoxBoxIntersect(heroExtents, heroCentre, identity, extents, centre, rotation, true)) return true;
  }
  return false;
}

void RegisterMainHeroScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[
      def("setMainHeroNoClip", &setMainHeroNoClip),
      def("persSetAdditionToolParam", &persSetAdditionToolParam),
      def("setMainHeroDontCrouch", &setMainHeroDontCrouch),
      def("setMainHeroDisabledRots", &setMainHeroDisabledRots),
      def("getMainHeroDisabledRots", &getMainHeroDisabledRots, pure_out_value(_1) + pure_out_value(_2)),
      def("setMainHeroAttachRotY", &setMainHeroAttachRotY),
      def("getMainHeroAttachRotY", &getMainHeroAttachRotY),
      def("setMainHeroAttachRotX", &setMainHeroAttachRotX),
      def("getMainHeroAttachRotX", &getMainHeroAttachRotX),
      def("setMainHeroAttachOffset", &setMainHeroAttachOffset),
      def("getMainHeroAttachOffset", &getMainHeroAttachOffset),
      def("getMainHeroAttachedMoverID", &getMainHeroAttachedMoverID),
      def("mainHeroDetachFromMover", &mainHeroDetachFromMover),
      def("mainHeroAttachToMover", &mainHeroAttachToMover),
      def("isMainHeroAttachedToMover", &isMainHeroAttachedToMover),
      def("setMainHeroCrouch", &setMainHeroCrouch),
      def("getMainHeroCrouch", &getMainHeroCrouch),
      def("setMainHeroCameraPos", &setMainHeroCameraPos),
      def("getMainHeroCameraPos", &getMainHeroCameraPos),
      def("setCameraNodeView", &setCameraNodeView),
      def("setMainHeroRotLimits", &setMainHeroRotLimits),
      def("setMainHeroDisableMove", &setMainHeroDisableMove),
      def("getMainHeroAtFrom", &getMainHeroAtFrom, pure_out_value(_1) + pure_out_value(_2)),
      def("applyMainHeroKnock", &applyMainHeroKnock),
      def("setMainHeroGrenadeToolNum2", &setMainHeroGrenadeToolNum2),
      def("setGrenadeToolNum2", &setGrenadeToolNum2),
      def("setMainHeroGrenadeToolNum", &setMainHeroGrenadeToolNum),
      def("setGrenadeToolNum", &setGrenadeToolNum),
      class_<MainHeroController>("mainHeroController")
          .def(constructor<>())
          .def("getPosition", &MainHeroController::getPosition)
          .def("setPosition", &MainHeroController::setPosition)];
}

void RegisterMainHeroScriptFunctions2(lua_State* L) {
  using namespace luabind;
  module(L)[def("isMainHeroInWater", &isMainHeroInWater)];
}
