/*
 * Carries rope calls from scripts to the physics object g_Physics, scaling lengths on the way in.
 * Creation goes straight to that object, while the segment functions first look the rope up by
 * index and then act on the PhysXRope itself. No state is kept here, so each call depends on what
 * g_Physics holds at that moment.
 */
#include "LUA/RopeScripts.h"

#include "LUA/ScriptBinding.h"
#include "Misc/LogMgr.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXEffects/PhysXRope.h"

namespace {

PhysXRope* Rope(int32_t index) { return g_Physics ? g_Physics->getRope(index) : nullptr; }

}  // namespace

void createRope(const vector3& position, float height, float radius, int32_t numsegs, float density) {
  if (!g_Physics) return;
  // A height of 250 arrives as 2.5; the segment count and density pass through unscaled.
  g_Physics->createRope(Vec3(position.x, position.y, position.z) * 0.01f, height * 0.01f, radius * 0.01f, numsegs,
                        density);
}

void createRope(const RopeConfig& config) {
  if (!g_Physics) return;
  RopeParams p;
  p.position = Vec3(config.pos.x, config.pos.y, config.pos.z) * 0.01f;
  p.height = config.height * 0.01f;
  p.radius = config.radius * 0.01f;
  p.numsegs = config.numsegs;
  p.density = config.density;
  p.spring = config.spring;
  p.damper = config.damper;
  g_Physics->createRope(p);
}

void attachRopeToNak(int32_t rope, int32_t nakModel, int32_t segment) {
  if (PhysXRope* r = Rope(rope)) r->attachSegment(nakModel, segment);
}

void deattachRopeSegment(int32_t rope, int32_t segment) {
  if (PhysXRope* r = Rope(rope)) r->detachSegment(segment);
}

void deattachRope(int32_t rope) {
  PhysXRope* r = Rope(rope);
  if (!r) return;
  // This test separates a rope that is in the list but not yet built, which is logged, from an
  // unknown index, which returns silently above.
  if (!r->isBuilt()) {
    LOG_MSG(3, "Can't deattach rope from nak. No rope created. call createRope() first");
    return;
  }
  for (uint32_t s = 0; s < r->count(); ++s)
    if (r->isAttached(int32_t(s))) r->detachSegment(int32_t(s));
}

void RegisterRopeScriptFunctions(lua_State* L) {
  using namespace luabind;
  // The casts pick one createRope overload each; luabind then chooses between them by the
  // arguments of the call.
  module(L)[def("deattachRope", &deattachRope), def("deattachRopeSegment", &deattachRopeSegment),
            def("attachRopeToNak", &attachRopeToNak),
            def("createRope", (void (*)(const vector3&, float, float, int32_t, float))&createRope),
            def("createRope", (void (*)(const RopeConfig&))&createRope)];
}
