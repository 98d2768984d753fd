// Registration of the debug line and text queues for scripts.
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptTypes.h"
#include "PhysX/DebugQueues.h"

namespace {

// Gives scripts the debug drawing queues: each wrapper turns the script's vector3 arguments into
// Vec3, narrows the colour to 32 bits and forwards to the matching queue function, and the
// registration at the end binds the wrappers to their Lua names.
Vec3 ToVec3(const vector3& v) { return Vec3(v.x, v.y, v.z); }

void ScriptDrawVector(const vector3& origin, const vector3& direction, float length, unsigned long colour) {
  drawVector(ToVec3(origin), ToVec3(direction), length, static_cast<uint32_t>(colour));
}
void ScriptDrawVector2Point(const vector3& from, const vector3& to, unsigned long colour) {
  drawVector2Point(ToVec3(from), ToVec3(to), static_cast<uint32_t>(colour));
}
void ScriptDrawText(const std::string& text, const vector3& position, unsigned long colour, bool is3D) {
  drawScriptText(text, ToVec3(position), static_cast<uint32_t>(colour), is3D);
}
void ScriptDrawText2(const std::string& text, const vector3& position, unsigned long colour, bool is3D) {
  drawScriptText2(text, ToVec3(position), static_cast<uint32_t>(colour), is3D);
}

}  // namespace

void RegisterDebugQueueFunctions(lua_State* L) {
  using namespace luabind;
  // The module has no name, so the functions land in Lua's global table and scripts call them
  // without a prefix.
  module(L)[
      def("drawScriptText2", &ScriptDrawText2),
      def("drawScriptText", &ScriptDrawText),
      def("drawVector2Point", &ScriptDrawVector2Point),
      def("drawVector", &ScriptDrawVector)];
}
