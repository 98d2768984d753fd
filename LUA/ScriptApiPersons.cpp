// Registration of the person functions: the person motion layer, the person
// functions and the class personController, and the person-controller
// functions. Compiled into the script library.
#include "PersonControllers/PersonControllerScripts.h"
#include "PersonControllers/PersonMotionScript.h"
#include "PersonControllers/PersonScript.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptTypes.h"

namespace {

// A colour's four components, each truncated and its low byte taken, from the
// high byte down: A, R, G, B.
uint32_t Pack(const ARGBColor& c) {
  // The step through int64_t keeps negative values defined: casting a negative float straight to
  // uint32_t is undefined behaviour, while here -1 becomes 0xFFFFFFFF and then 255. Values wrap
  // and are not clamped, so 256 gives 0 and 300 gives 44. Components run from 0 to 255, not from 0
  // to 1: 0.5 gives 0. With a = 255, r = 128, g = 64 and b = 0, Pack returns 0xFF804000.
  auto byte = [](float v) { return uint32_t(int64_t(v)) & 0xFFu; };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Adapter bound to scripts as drawLaserAim: a script holds its colour as an ARGBColor object,
// while the engine function takes one packed 32-bit number. The parameter list is also the
// script's argument list, matched by position, so reordering it changes what existing script calls
// mean.
float DrawLaserAim(const vector3& origin, const vector3& direction, float length, uint8_t flag, float width,
                   const ARGBColor& colour, uint32_t tag) {
  // Pack runs on each call, so the callee gets a plain number and no reference to the script's
  // colour object, which the script may change or Lua may collect afterwards.
  return drawLaserAim(origin, direction, length, flag, width, Pack(colour), tag);
}

// Same adaptation for the sector form, which returns an int instead of a float. The arguments
// before width differ from those of DrawLaserAim, so a script cannot just swap one name for the
// other.
int DrawLaserAimSector(const vector3& origin, float length, float step, float halfAngle, const vector3& rotation,
                       uint8_t rayTest, float width, const ARGBColor& colour, uint32_t tag) {
  // Everything but the colour passes through unchecked. A colour with a = 255, r = 255 and g = b =
  // 0 arrives as 0xFFFF0000.
  return drawLaserAimSector(origin, length, step, halfAngle, rotation, rayTest, width, Pack(colour), tag);
}

// The short forms queue no wait.
int StartMotionShort(uint32_t id, int32_t motion) { return persCtrlStartMotion(id, motion, 0); }
// A function pointer carries no default arguments, so a shorter call form needs a function of its
// own. This one shares its script name with the three-argument persCtrlStartMoveMotion, and
// luabind picks by the arguments: persCtrlStartMoveMotion(id, 5) lands here and goes on as (id, 5,
// 0).
int StartMoveMotionShort(uint32_t id, int32_t motion) { return persCtrlStartMoveMotion(id, motion, 0); }

}  // namespace

// luabind must already be open on L, and this has to run before a script uses the names. The
// vector3 and ARGBColor classes come from RegisterEngineScriptTypes; a script call that passes one
// needs them in the same state.
void RegisterPersonScriptFunctions(lua_State* L) {
  using namespace luabind;
  // The string is the name scripts call, spelled "Persone" and independent of the C++ name;
  // changing it breaks those calls. module(L) without a name adds to the global table, so this
  // statement and the long one below fill the same place.
  module(L)[def("getPersoneBonePos", &getPersonBoneScriptPos)];
  // One expression: luabind overloads the comma to chain the entries, so the last one must have no
  // comma after it. A name given twice becomes an overload set (persCtrlJumpToPath,
  // persCtrlStartMoveMotion, persCtrlStartMotion), whose members need different parameter lists.
  // In turretGetAimAngles, pure_out_value takes the second and third parameters out of the
  // script's arguments and returns them as extra results.
  module(L)[
      // The person motion layer.
      def("BusyWayPoint", &BusyWayPoint), def("PersStartMotion", &PersStartMotion),
      def("PersWaitAnyBase", &PersWaitAnyBase), def("PersSetBase", &PersSetBase),
      def("PersSetCollideBit", &PersSetCollideBit), def("PersSetNakMdAim", &PersSetNakMdAim),
      def("PersSetPersAim", &PersSetPersAim), def("PersSetWayTrace", &PersSetWayTrace),
      def("PersStartMoveMotion", &PersStartMoveMotion), def("Pers2NakRotate", &Pers2NakRotate),
      def("Pers2PathRotate", &Pers2PathRotate), def("Pers2PersRotate", &Pers2PersRotate),
      def("PersCheckSlideEnd", &PersCheckSlideEnd), def("PersStartSlide", &PersStartSlide),
      def("PersCheckSlide", &PersCheckSlide), def("PersProcessSlide", &PersProcessSlideScript),
      def("PersAiControl", &PersAiControl), def("PersSetShootLight", &PersSetShootLight),
      def("PersSetTraccer", &PersSetTraccer),

      // The person functions.
      def("persSetOpacityParams", &persSetOpacityParams), def("persSetViewParams", &persSetViewParams),
      def("isPersonLoaded", &isPersonLoaded), def("persSmoothRotateToPos", &persSmoothRotateToPos),
      def("playPersonAttackSound", &playPersonAttackSound), def("playPersonSeeSound", &playPersonSeeSound),
      def("playPersonFindSound", &playPersonFindSound), def("playPersonAlarmSound", &playPersonAlarmSound),
      def("persGetMotionFrame", &persGetMotionFrame), def("persSetMotionFrame", &persSetMotionFrame),
      def("setPersonWeaponAmmo", &setPersonWeaponAmmo), def("getPersonWeaponAmmo", &getPersonWeaponAmmo),
      def("doDamagePerson", &doDamagePerson), def("getPersonBoundSize", &getPersonBoundSize),
      def("setPersonEnable", &setPersonEnable), def("isPersonEnable", &isPersonEnable),
      def("setPersonDraw", &setPersonDraw), def("isPersonDraw", &isPersonDraw), def("getPersonTool", &getPersonTool),
      def("setPersonGroup", &setPersonGroup), def("getPersonGroup", &getPersonGroup),
      def("setPersonType", &setPersonType), def("getPersonType", &getPersonType),
      def("getPersToPersDistSq", &getPersToPersDistSq), def("getPersToPersDist", &getPersToPersDist),
      def("isPersonDead", &isPersonDead), def("setPersonHealthRelMax", &setPersonHealthRelMax),
      def("getPersonHealthRelMax", &getPersonHealthRelMax), def("setPersonRotX", &setPersonRotX),
      def("getPersonRotX", &getPersonRotX), def("setPersonRotY", &setPersonRotY), def("getPersonRotY", &getPersonRotY),
      def("setPersonPosition", &setPersonPosition), def("getPersonPosition", &getPersonPosition),
      def("getMainHeroID", &getMainHeroID), def("getPersonHealth", &getPersonHealth),
      def("setPersonHealth", &setPersonHealth), def("getPersonHeadPosition", &getPersonHeadPosition),
      def("setPersonCanReload", &setPersonCanReload),
      def("persSetScriptControlledFrame", &persSetScriptControlledFrame), def("isPersHaveTool", &isPersHaveTool),
      def("dropPersonTool", &dropPersonTool), def("getPersonWeaponAmmoMax", &getPersonWeaponAmmoMax),
      def("setPersonGodModeByMainHero", &setPersonGodModeByMainHero), def("turretSetFire", &turretSetFire),
      def("turretSetAimAngles", &turretSetAimAngles),
      def("turretGetAimAngles", &turretGetAimAngles, pure_out_value(_2) + pure_out_value(_3)),
      def("turretSetAim", &turretSetAim), def("turretFlameThrower", &turretFlameThrower),

      class_<PersonControllerHandle>("personController")
          .def(constructor<int>())
          .def("getPosition", &PersonControllerHandle::getPosition)
          .def("setPosition", &PersonControllerHandle::setPosition)
          .def("getHealth", &PersonControllerHandle::getHealth)
          .def("setHealth", &PersonControllerHandle::setHealth)
          .def("getHealthRelMax", &PersonControllerHandle::getHealthRelMax)
          .def("setHealthRelMax", &PersonControllerHandle::setHealthRelMax)
          .def("isDead", &PersonControllerHandle::isDead)
          .def("kill", &PersonControllerHandle::kill),

      // The person controllers.
      def("drawLaserAimSector", &DrawLaserAimSector), def("drawLaserAim", &DrawLaserAim),
      def("persCtrlGoGo", &persCtrlGoGo), def("persCtrlStartScriptsMover", &persCtrlStartScriptsMover),
      def("persCtrlSetVarGlobal", &persCtrlSetVarGlobal), def("persCtrlKnockMainHero", &persCtrlKnockMainHero),
      def("persCtrlKillPers", &persCtrlKillPers), def("persCtrlGetMainHeroVisible", &persCtrlGetMainHeroVisible),
      def("persCtrlCheckNearShoot", &persCtrlCheckNearShoot), def("persCtrlGetCurrentState", &persCtrlGetCurrentState),
      def("persCtrlGetMotion", &persCtrlGetMotion), def("persCtrlGetBase", &persCtrlGetBase),
      def("persCtrlDetach", &persCtrlDetach), def("persCtrlAttachToNak", &persCtrlAttachToNak),
      def("persCtrlSetHitDetect", &persCtrlSetHitDetect), def("persCtrlGetStatesNum", &persCtrlGetStatesNum),
      def("persCtrlDelayedClear", &persCtrlDelayedClear), def("persCtrlClearAllStates", &persCtrlClearAllStates),
      def("persCtrlFireToNak2", &persCtrlFireToNak2), def("persCtrlFireToNak", &persCtrlFireToNak),
      def("persCtrlFireToPerson2", &persCtrlFireToPerson2), def("persCtrlFireToPerson", &persCtrlFireToPerson),
      def("persCtrlJumpToPath", &persCtrlJumpToPath), def("persCtrlJumpToPath", &persCtrlJumpToPathTimed),
      def("persCtrlJumpToPos", &persCtrlJumpToPos), def("persCtrlJumpAngle", &persCtrlJumpAngle),
      def("persCtrlJump2", &persCtrlJump2), def("persCtrlJump", &persCtrlJump),
      def("persCtrlSlideToPoint", &persCtrlSlideToPoint),
      def("persCtrlSlideToPathByPathChain", &persCtrlSlideToPathByPathChain),
      def("persCtrlSlideByPathChain2", &persCtrlSlideByPathChain2),
      def("persCtrlSlideByPathChain", &persCtrlSlideByPathChain), def("persCtrlSliding", &persCtrlSliding),
      def("persCtrlRotateToPosSide", &persCtrlRotateToPosSide),
      def("persCtrlSmoothRotateToPos", &persCtrlSmoothRotateToPos), def("persCtrlRotateToPos", &persCtrlRotateToPos),
      def("persCtrlRotateToNak", &persCtrlRotateToNak), def("persCtrlRotateToPath", &persCtrlRotateToPath),
      def("persCtrlWaitBase", &persCtrlWaitBase), def("persCtrlWaitMotion", &persCtrlWaitMotion),
      def("persCtrlWaitAny", &persCtrlWaitAny), def("persCtrlWait", &persCtrlWait),
      def("persCtrlStartMoveMotion", &persCtrlStartMoveMotion), def("persCtrlStartMoveMotion", &StartMoveMotionShort),
      def("persCtrlStartMotionMix", &persCtrlStartMotionMix), def("persCtrlStartMotion3", &persCtrlStartMotion3),
      def("persCtrlStartMotion2", &persCtrlStartMotion2), def("persCtrlStartMotion", &persCtrlStartMotion),
      def("persCtrlStartMotion", &StartMotionShort), def("persCtrlSetBase", &persCtrlSetBase),
      def("setPersonAttachedShootDir", &setPersonAttachedShootDir), def("setPersonGrenadeTime", &setPersonGrenadeTime),
      def("getPersonGrenadeTime", &getPersonGrenadeTime), def("setPersonDamageMultyple", &setPersonDamageMultyple),
      def("getPersonDamageMultyple", &getPersonDamageMultyple), def("setPersonFireAccuracy", &setPersonFireAccuracy),
      def("getPersonFireAccuracy", &getPersonFireAccuracy), def("personKill", &personKill)];
}
