// Writes the game-bodies archive fuzz seeds: a placed model's body and a crack
// piece, an empty archive, a body naming a placed model past the level's, and
// the crate with a rope of three segments.
//   kavel_bodyseeds tests/physics/body_seeds
#include <cstdio>
#include <fstream>
#include <string>

#include "PhysicsLevel/BodySave.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "persons/NakModel.h"

namespace {
bool Write(const std::string& path, Physics& p) {
  std::ofstream out(path, std::ios::binary);
  SaveGameBodies(p, out);
  return bool(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_bodyseeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  g_NakModels.models.assign(4, NewNakModel());
  PhysicsSetup setup;
  setup.nakModelCount = 4;
  Physics p(setup);
  bool ok = Write(dir + "/empty.bin", p);
  auto* crate = new GameDynamicBody;
  crate->gameObject()->header.kind = GOK_NAK_MODEL;
  crate->gameObject()->header.objectIndex = 2;
  crate->gameObject()->name = "NakModelType [crate][2]_HW_[0]";
  p.m_gameDynBodies.push_back(crate);
  auto* piece = new GameDynamicBody;
  piece->gameObject()->header.kind = GOK_MODEL;
  piece->permanent = 0;
  piece->lifetime = piece->startLifetime = 30;
  p.m_levelDynBodies.push_back(piece);
  ok = Write(dir + "/crate_and_piece.bin", p) && ok;
  crate->gameObject()->header.objectIndex = 9;
  ok = Write(dir + "/past_the_level.bin", p) && ok;
  crate->gameObject()->header.objectIndex = 2;
  p.createRope(Vec3(0, 1, 0), 0.1f, 0.04f, 3, 2000.0f);
  ok = Write(dir + "/crate_and_rope.bin", p) && ok;
  return ok ? 0 : 1;
}
