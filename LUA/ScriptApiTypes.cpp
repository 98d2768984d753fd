// The value classes and enumerations of the script API.
#include <string>

#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptFastPaths.h"
#include "LUA/ScriptTypes.h"
#include "LUA/WorldScripts.h"
#include "Misc/Vec3.h"

namespace {

// sphereZone's person methods test its cube.
int SphereZoneMainHero(const sphereZone& z) { return MainHeroInCube(z.position, z.radius); }
// Taking the zone as first parameter lets luabind bind a free function as a method:
// zone:isPartyPersonInZone() passes the zone as z. The result reaches the script as a number, and
// Lua counts 0 as true, so a script has to compare it with 0.
int SphereZonePartyPerson(const sphereZone& z) { return PartyPersonInCube(z.position, z.radius); }
int SphereZoneAnyPerson(const sphereZone& z) { return AnyPersonInCube(z.position, z.radius); }

// Enumerations are classes whose static members are the named values.
struct PersCtrlCommandsTag {};
// The tags are empty because only their type matters: luabind files a class under its C++ type, so
// each enumeration needs a tag of its own.
struct SizeModeTag {};
struct MetricsModeTag {};
struct CollisionIDTag {};
struct ScriptExecResultTag {};
struct ScriptOwnerTypeTag {};
struct PersonSpecialActionStateTag {};
struct PersonUpDownStatesTag {};
struct ErrorCodeTag {};
// Used by RegisterEngineScriptTypes2; the tags above belong to RegisterEngineScriptTypes.
struct AnimTypeTag {};

// The getters serve both the Vec3 properties and ReadVec3Field, so the library's path and the
// direct path give the same value.
float Vec3GetX(const Vec3& v) { return v.x; }
float Vec3GetY(const Vec3& v) { return v.y; }
float Vec3GetZ(const Vec3& v) { return v.z; }
// The direct path covers reads only; a script's assignment to a Vec3 component goes through these
// setters, which change the object itself.
void Vec3SetX(Vec3& v, float f) { v.x = f; }
void Vec3SetY(Vec3& v, float f) { v.y = f; }
void Vec3SetZ(Vec3& v, float f) { v.z = f; }

// The fields read without the binding library: exactly what its getters give.
bool Is(const char* key, std::size_t length, const char* name) {
  // The lengths are compared first, so "dep" and "depths" both fail against "depth" before a
  // character is read. Lua strings may contain zero bytes, so the key's length is passed in and
  // not measured.
  return length == std::char_traits<char>::length(name) && std::char_traits<char>::compare(key, name, length) == 0;
}

// Called by Index in LUA/ScriptApiVector3.cpp with a non-null object. True means exactly one value
// was pushed. False must leave the Lua stack as it was, because Index then calls Forward, which
// hands everything on the stack to the library's metamethod as arguments.
bool ReadVec3Field(lua_State* L, const void* object, const char* key, std::size_t length) {
  const auto& v = *static_cast<const Vec3*>(object);
  // Keys such as "xy" or a method name are left to the library. Past this test key[0] is x, y or
  // z, so the last branch below can only mean z.
  if (length != 1 || key[0] < 'x' || key[0] > 'z') return false;
  lua_pushnumber(L, key[0] == 'x' ? Vec3GetX(v) : key[0] == 'y' ? Vec3GetY(v) : Vec3GetZ(v));
  return true;
}

// The numbers of a contact; its points stay with the binding library, which
// hands them out as references into the contact.
bool ReadContactField(lua_State* L, const void* object, const char* key, std::size_t length) {
  const auto& c = *static_cast<const ContactElement*>(object);
  // Kept apart from the fields below because they share one uint32_t pointer and an integer push.
  if (Is(key, length, "depth")) {
    lua_pushnumber(L, c.depth);
    return true;
  }
  // Picks the field's address so that one push serves all four names; each branch must be a
  // uint32_t member for the pointer types to agree.
  const uint32_t* word = Is(key, length, "colID")          ? &c.colID
                         : Is(key, length, "material")     ? &c.material
                         : Is(key, length, "objectID")     ? &c.objectID
                         : Is(key, length, "averageColor") ? &c.averageColor
                                                           : nullptr;
  // The keys "pos" and "normal" and unknown ones end here with nothing pushed, and Index falls
  // back to the library.
  if (!word) return false;
  // Where lua_Integer has 64 bits, a word with its high bit set stays positive: 0xFFFFFFFF becomes
  // 4294967295, not -1.
  lua_pushinteger(L, lua_Integer(*word));
  return true;
}

}  // namespace

// Works in two stages whose order matters: the classes are registered first, then the direct paths
// are installed on top of them.
void RegisterEngineScriptTypes(lua_State* L) {
  using namespace luabind;
  // Scripts read an enumeration value from its class, so CollisionID.DOOR gives 16; "constants" is
  // no part of the name. The scriptExecResult and scriptOwnerType values follow their C++
  // constants, while the others are literals that must be kept in step with the engine by hand.
  // Both errorCode names are -1, so a script cannot tell them apart. The fields of contact,
  // MouseEvent and TargetSector are read-only to scripts.
  module(L)[
      class_<ARGBColor>("ARGBColor")
          .def(constructor<>())
          .def(constructor<float, float, float, float>())
          .def_readwrite("a", &ARGBColor::a)
          .def_readwrite("r", &ARGBColor::r)
          .def_readwrite("g", &ARGBColor::g)
          .def_readwrite("b", &ARGBColor::b),

      class_<ContactElement>("contact")
          .def(constructor<>())
          .def_readonly("depth", &ContactElement::depth)
          .def_readonly("pos", &ContactElement::pos)
          .def_readonly("normal", &ContactElement::normal)
          .def_readonly("colID", &ContactElement::colID)
          .def_readonly("material", &ContactElement::material)
          .def_readonly("objectID", &ContactElement::objectID)
          .def_readonly("averageColor", &ContactElement::averageColor),

      class_<MouseEvent>("MouseEvent")
          .def(constructor<>())
          .def_readonly("posX", &MouseEvent::posX)
          .def_readonly("posY", &MouseEvent::posY)
          .def_readonly("b1Down", &MouseEvent::b1Down)
          .def_readonly("b1Up", &MouseEvent::b1Up)
          .def_readonly("b1Click", &MouseEvent::b1Click)
          .def_readonly("b2Down", &MouseEvent::b2Down)
          .def_readonly("b2Up", &MouseEvent::b2Up)
          .def_readonly("b2Click", &MouseEvent::b2Click)
          .def_readonly("b3Down", &MouseEvent::b3Down)
          .def_readonly("b3Up", &MouseEvent::b3Up)
          .def_readonly("b3Click", &MouseEvent::b3Click),

      class_<TargetSector>("TargetSector")
          .def(constructor<>())
          .def_readonly("FrontBack", &TargetSector::FrontBack)
          .def_readonly("LeftRight", &TargetSector::LeftRight)
          .def_readonly("angle", &TargetSector::angle),

      class_<PersCtrlCommandsTag>("persCtrlCommands")
          .enum_("constants")[
              value("NULL_STATE", 0), value("SET_BASE_MOTION", 1), value("SET_MOTION", 2),
              value("SET_MOVE_MOTION", 4), value("WAIT_ANY_STATE", 5), value("AIM", 6),
              value("WAIT", 7), value("STOP", 8), value("SLIDE_TO_PATH", 9),
              value("OCCUPY_DEF_POS", 11), value("OCCUPY_DEF_POS2", 12), value("FIRE_TO", 13),
              value("DEFENSE", 14), value("SET_HIT_DETECT", 15), value("ROTATE_TO", 16),
              value("SMOOTH_ROTATE_TO", 17), value("ROTATE_TO_NAK_SIDE", 18),
              value("ROTATE_TO_POS_SIDE", 19), value("SLIDE_BY_PATH_CHAIN", 20),
              value("SLIDE_TO_NAK_POINT", 21), value("ELEVATE_ON_LADDER", 22),
              value("WAIT_MOTION", 23), value("WAIT_BASE", 24),
              value("WAIT_PERS_CTRL_COMMAND", 25), value("JUMP_TO", 26),
              value("JUMP_TO_ANGLE", 27)],

      // Methods that need persons (isMainHeroInZone, isPartyPersonInZone,
      // isAnyPersonInZone) are added by the person subsystems.
      class_<sphereZone>("sphereZone")
          .def(constructor<>())
          .def(constructor<const vector3&, float>())
          .def("getPosition", &sphereZone::getPosition)
          .def("setPosition", &sphereZone::setPosition)
          .def("getRadius", &sphereZone::getRadius)
          .def("setRadius", &sphereZone::setRadius)
          .def("isInZone", &sphereZone::isInZone)
          .def("isInZoneUp", &sphereZone::isInZoneUp)
          .def("isInZoneDown", &sphereZone::isInZoneDown)
          .def("isMainHeroInZone", &SphereZoneMainHero)
          .def("isPartyPersonInZone", &SphereZonePartyPerson)
          .def("isAnyPersonInZone", &SphereZoneAnyPerson),

      class_<Vec3>("Vec3")
          .def(constructor<>())
          .def(constructor<float, float, float>())
          .property("x", &Vec3GetX, &Vec3SetX)
          .property("y", &Vec3GetY, &Vec3SetY)
          .property("z", &Vec3GetZ, &Vec3SetZ),

      class_<vector3>("vector3")
          .def(constructor<>())
          .def(constructor<float, float, float>())
          .def_readwrite("x", &vector3::x)
          .def_readwrite("y", &vector3::y)
          .def_readwrite("z", &vector3::z)
          .def("distSq", &vector3::distSq)
          .def("dist", &vector3::dist)
          .def("lenSq", &vector3::lenSq)
          .def("len", &vector3::len)
          .def("dot", &vector3::dot)
          .def("norm", &vector3::norm)
          .def(const_self + const_self)
          .def(const_self - const_self)
          .def(const_self * const_self)
          .def(const_self * float())
          .def(float() * const_self)
          .def(const_self / float())
          .def(const_self == const_self),

      class_<SizeModeTag>("SizeMode")
          .enum_("constants")[value("FreeProportion", 0), value("KeepSpriteProportion", 1),
                              value("KeepOriginalSpriteSize", 2)],
      class_<MetricsModeTag>("MetricsMode")
          .enum_("constants")[value("Relative", 0), value("Absolute", 1), value("Inherited", 2),
                              value("ClipByParent", 3)],
      class_<CollisionIDTag>("CollisionID")
          .enum_("constants")[value("TERRAIN", 1), value("STATIC", 2), value("DYNAMIC", 4),
                              value("DOOR", 16), value("MOVER", 128), value("PERSON", 256),
                              value("VEHICLE", 32768)],
      class_<ScriptExecResultTag>("scriptExecResult")
          .enum_("constants")[value("ResOK", ResOK), value("ResERR", ResERR),
                              value("ResSTOP", ResSTOP), value("ResDEL", ResDEL),
                              value("ResWait", ResWait)],
      class_<ScriptOwnerTypeTag>("scriptOwnerType")
          .enum_("constants")[value("TriggerType", TriggerType),
                              value("NakModelType", NakModelType), value("ToolType", ToolType),
                              value("PersonType", PersonType)],
      class_<PersonSpecialActionStateTag>("personSpecialActionState")
          .enum_("constants")[value("Afraid", 0), value("Cure", 1)],
      class_<PersonUpDownStatesTag>("personUpDownStates")
          .enum_("constants")[value("Stand", 0), value("Sit", 1), value("Lie", 2)],
      class_<ErrorCodeTag>("errorCode")
          .enum_("constants")[value("ErrorResult", -1), value("UndefID", -1)]];
  // Must follow the registration above, since it looks up the vector3 class and returns without
  // effect when there is none. Must also precede the AddDirectFields calls: it drops the direct
  // classes already recorded for this state's main thread, so earlier entries would be lost.
  InstallVector3FastPaths(L);
  // The id and the reader must name the same type, because the reader casts an untyped pointer
  // that Index obtained with this id. If the class is not registered, the call does nothing and
  // reads stay with the library.
  scriptfast::AddDirectFields(L, luabind::detail::registered_class<Vec3>::id, ReadVec3Field);
  // Index matches the exact class, so an object of a script class derived from contact is still
  // read through the library.
  scriptfast::AddDirectFields(L, luabind::detail::registered_class<ContactElement>::id, ReadContactField);
}

// Adds no direct paths, so RopeConfig fields are read and written through the library.
void RegisterEngineScriptTypes2(lua_State* L) {
  using namespace luabind;
  // A script makes a RopeConfig without arguments and then assigns its fields; no range is checked
  // at this point.
  module(L)[
      class_<RopeConfig>("RopeConfig")
          .def(constructor<>())
          .def_readwrite("pos", &RopeConfig::pos)
          .def_readwrite("height", &RopeConfig::height)
          .def_readwrite("radius", &RopeConfig::radius)
          .def_readwrite("numsegs", &RopeConfig::numsegs)
          .def_readwrite("density", &RopeConfig::density)
          .def_readwrite("spring", &RopeConfig::spring)
          .def_readwrite("damper", &RopeConfig::damper),
      class_<AnimTypeTag>("AnimType")
          .enum_("constants")[value("Default", 0), value("OrientDepend", 1),
                              value("OrientIndepend", 2)]];
}
