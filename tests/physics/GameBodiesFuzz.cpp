// The game bodies of a save archive on the road of a saved game being loaded:
// the bytes are read into the physics object's lists, every body takes a frame
// (Draw, IsFinished), the lists are saved again and the bodies deleted.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PhysicsLevel/BodySave.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "persons/NakModel.h"

namespace {
Physics& World() {
  static Physics* physics = [] {
    g_NakModels.models.assign(4, NewNakModel());
    PhysicsSetup setup;
    setup.nakModelCount = 4;
    return new Physics(setup);
  }();
  return *physics;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Physics& p = World();
  std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::optional<std::vector<RopeParams>> ropes;
  if (LoadGameBodies(p, in, &ropes)) {
    // A saved rope whose scene brought nothing back is a rope without segments.
    if (ropes)
      for (const RopeParams& r : *ropes) {
        PhysXRope rope;
        rope.restore(r, {}, {});
        rope.detachSegment(0);
      }
    for (auto* list : {&p.m_gameDynBodies, &p.m_levelDynBodies})
      for (GameDynamicBody* b : *list) {
        b->Draw(0.5f);
        b->IsFinished();
      }
    std::stringstream out;
    SaveGameBodies(p, out);
  }
  for (auto* list : {&p.m_gameDynBodies, &p.m_levelDynBodies})
    while (!list->empty()) delete list->back();  // each body leaves its list
  return 0;
}
