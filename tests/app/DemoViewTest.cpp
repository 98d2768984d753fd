// What the player sees of the demo level from the hero's start, in this
// process as the game runs it (its own wiring and frame loop, the keys pushed
// into the SDL queue and read through the key map, a thirtieth of a second a
// frame on the hand-driven clock).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroController.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "load3d/Grass.h"
#include "load3d/LevelMap.h"
#include "persons/Person.h"
#include "persons/PersonSlots.h"
#include "persons/Persons.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

void RightButton(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.button = SDL_BUTTON_RIGHT;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The crate's wood, its top lit from above or its sides deep in shade: brown
// (neither the light brick walls, whose blue is far over 70, the grey and
// white floor nor the green soldiers).
bool Wood(const uint8_t* bgra) {
  const int b = bgra[0], g = bgra[1], r = bgra[2];
  return r > g && g > b && r >= 15 && r <= 210 && b <= 70 && (r - b) * 5 >= r * 2;
}

// The share of wood among the pixels of `box` that lie on the screen, and
// how many those are.
double WoodShare(const Picture& p, const RECT& box, int* onScreen) {
  const int x0 = std::max(0, int(box.left)), x1 = std::min(p.width, int(box.right));
  const int y0 = std::max(0, int(box.top)), y1 = std::min(p.height, int(box.bottom));
  int all = 0, wood = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ++all;
      wood += Wood(&p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4]);
    }
  *onScreen = all;
  return all ? double(wood) / all : 0.0;
}

// The stacked crate ahead of the hero's start (room A, at (300, 97, 300) on
// the first one) is in the lower view from where he stands, its middle just
// below the view's lower edge. Whatever part of it shows is drawn in every
// frame: standing, through a jump on the jump's default key (the right mouse
// button), and through the landing's dip of the eye, where the crate rises
// into the view. A crate culled by its middle point alone was missing from
// the standing view and burst into the lower view for the frames of the dip.
TEST(DemoView, TheCrateAheadIsDrawnStandingAndThroughAJumpsLanding) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  MainView main;
  WatchMainView(&main);

  constexpr int kLook = 30, kJump = 40, kLast = 80;
  int frame = 0, crate = -1, landed = -1;
  D3DXVECTOR3 lo(0, 0, 0), hi(0, 0, 0);
  struct Seen {
    int frame;
    float eye;
    int onScreen;
    double wood;
  };
  std::vector<Seen> seen;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 10) GodMode = 1;
      if (frame == kLook) {
        for (size_t i = 0; i < g_NakModels.models.size() && crate < 0; ++i) {
          const NakModel& m = g_NakModels.models[i];
          if (m.active && std::strcmp(m.meshName, "models/crate.msh") == 0 && m.position.y > 64 &&
              std::hypot(m.position.x - 300, m.position.z - 300) < 10)
            crate = int(i);
        }
      }
      if (frame >= kLook && crate >= 0) {
        // Straight at the crate, level.
        const NakModel& m = g_NakModels.models[size_t(crate)];
        g_ViewAngles.yaw = std::atan2(m.position.x - g_Hero.position.x, m.position.z - g_Hero.position.z);
        g_ViewAngles.pitch = 0;
      }
      if (frame == kJump) RightButton(true);
      if (frame == kJump + 2) RightButton(false);
      if (render) render();
      FixFrameTime();
      if (frame > kJump && landed < 0 && g_Hero.landing) landed = frame;
      if (frame < kLook + 2 || crate < 0 || !main.taken) return;
      // Where the crate's collision box (its whole wood) is now.
      const NakModel& m = g_NakModels.models[size_t(crate)];
      if (m.boxCornersWorld.empty()) return;
      lo = hi = D3DXVECTOR3(m.boxCornersWorld[0]);
      for (const Vec3& c : m.boxCornersWorld) {
        lo = D3DXVECTOR3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = D3DXVECTOR3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
      }
      Seen s{frame, main.eye.y, 0, 0};
      s.wood = WoodShare(ReadPicture(), main.Box(lo, hi), &s.onScreen);
      seen.push_back(s);
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GodMode = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(crate, 0) << "the stacked crate";
  EXPECT_NEAR(hi.x - lo.x, 64.0f, 8.0f) << "the crate's box";
  ASSERT_GT(landed, kJump) << "the hero jumped and landed";
  const float standingEye = seen.empty() ? 0 : seen.front().eye;
  int standing = 0, dipping = 0;
  for (const Seen& s : seen) {
    // The frames with the eye no higher than it stands (the jump's rise
    // takes the crate out of the view's bottom), where a good part of the
    // crate's box is on the screen (its projected rectangle takes in floor
    // around the cube; words and the weapon cross it).
    if (s.eye > standingEye + 1 || s.onScreen < 4000) continue;
    standing += s.frame < kJump;
    dipping += s.frame >= landed && s.frame < landed + 6;
    EXPECT_GT(s.wood, 0.45) << "frame " << s.frame << " (the eye at " << s.eye << "): of the crate's "
                            << s.onScreen << " pixels on the screen too few are wood";
  }
  EXPECT_GE(standing, 5) << "the crate shows in the standing view";
  EXPECT_GE(dipping, 3) << "the crate shows through the landing's dip";
}


// The clumps of grass the level placed (8 corners a clump, as the grass types
// are made), read back from the faces' grass vertex buffers.
std::vector<std::vector<D3DXVECTOR3>> GrassClumps() {
  std::vector<std::vector<D3DXVECTOR3>> clumps;
  for (MapObject& obj : MainMap.objects)
    for (MapFace& face : obj.faces) {
      if (!face.grassVertexBuffer || face.grassVertexCount == 0) continue;
      void* data = nullptr;
      if (FAILED(face.grassVertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data) continue;
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      for (uint32_t v = 0; v + 8 <= face.grassVertexCount; v += 8) {
        std::vector<D3DXVECTOR3> clump(8);
        for (uint32_t k = 0; k < 8; ++k) std::memcpy(&clump[k], bytes + size_t(v + k) * GRASS_VERTEX_SIZE, 12);
        clumps.push_back(clump);
      }
      face.grassVertexBuffer->Unlock();
    }
  return clumps;
}

// Room B's meadow carries grass ("txt/grass.txt" gives its material four
// grass types; the other floors none). The hero stands in room B west of the
// meadow, north of the gunner (who stands at the meadow's west edge, about
// (1275, 115) once it has dropped to the floor, and fills the whole screen
// when the hero looks along +x past it from (1150, 150)), looking down at the
// meadow's centre; one frame is drawn with "grass" off and the next with it
// on: the two differ inside the screen boxes of the clumps in view, far more
// than on the meadow outside them.
TEST(DemoView, GrassIsDrawnOnRoomBsFloorWhereItStands) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  MainView main;
  WatchMainView(&main);

  constexpr int kPlace = 10, kLook = 100, kFrames = 102;
  // Where the hero stands and the meadow's centre (x, z).
  const D3DXVECTOR2 kEye(1150, 260), kMeadowCentre(1465, 150);
  int frame = 0;
  Picture without, with;
  std::vector<RECT> boxes;
  size_t clumps = 0, inRoomB = 0;
  RECT meadow{0, 0, 0, 0};
  std::vector<RECT> persons;  // the persons' screen boxes: their limbs move from frame to frame
  std::vector<D3DXVECTOR2> meadowCorners;  // on the screen, in order round the patch
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CEntity* hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
      CMoverAb* mover = hero ? hero->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
      if (frame == kPlace && mover && mover->controller) {
        // The room's fights are not what this is about: the hero cannot be
        // hurt, and the persons' AI holds still (their fire at him lights the
        // meadow differently from one frame to the next).
        GodMode = 1;
        DisableAI = 1;
        mover->SetPosition(Vec3(kEye.x, 0, kEye.y));
      }
      if (frame >= kPlace) {
        g_ViewAngles.yaw = std::atan2(kMeadowCentre.x - kEye.x, kMeadowCentre.y - kEye.y);  // at the meadow
        g_ViewAngles.pitch = 0.3f;      // looking down at the floor
      }
      if (frame == kLook - 1 && render) {
        const int32_t saved = GameConfig.grass;
        GameConfig.grass = 0;
        render();
        without = ReadPicture();
        GameConfig.grass = saved;
      } else if (frame == kLook && render) {
        main.taken = false;
        render();
        with = ReadPicture();
        meadow = main.Box(D3DXVECTOR3(1340, 1, 20), D3DXVECTOR3(1590, 1, 280));
        for (int32_t i = 0; i < PersonScanEnd(); ++i)
          if (const Person* p = GetPerson(i); p && p->placed && i != MainHeroIndex) {
            const D3DXVECTOR3 at(p->position);
            persons.push_back(main.Box(at - D3DXVECTOR3(60, 10, 60), at + D3DXVECTOR3(60, 200, 60)));
          }
        const D3DXMATRIX all = main.view * main.projection;
        for (const D3DXVECTOR3& c : {D3DXVECTOR3(1340, 1, 20), D3DXVECTOR3(1590, 1, 20), D3DXVECTOR3(1590, 1, 280),
                                     D3DXVECTOR3(1340, 1, 280)}) {
          D3DXVECTOR4 h;
          D3DXVec3Transform(&h, &c, &all);
          if (h.w <= 0) continue;
          meadowCorners.emplace_back(float(main.viewport.X) + (h.x / h.w + 1) / 2 * float(main.viewport.Width),
                                     float(main.viewport.Y) + (1 - h.y / h.w) / 2 * float(main.viewport.Height));
        }
        for (const std::vector<D3DXVECTOR3>& c : GrassClumps()) {
          ++clumps;
          D3DXVECTOR3 lo = c[0], hi = c[0];
          for (const D3DXVECTOR3& v : c) {
            D3DXVec3Minimize(&lo, &lo, &v);
            D3DXVec3Maximize(&hi, &hi, &v);
          }
          inRoomB += lo.x >= 810 && hi.x <= 1600 && lo.z >= 0 && hi.z <= 800;
          const RECT r = main.Box(lo, hi);
          if (Area(r) > 0) boxes.push_back(r);
        }
      } else if (render) {
        render();
      }
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;
  DisableAI = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GT(clumps, 0u) << "no grass placed on the demo's map";
  EXPECT_EQ(inRoomB, clumps) << "grass outside room B's floor";
  ASSERT_TRUE(main.taken);
  ASSERT_FALSE(with.bytes.empty());
  ASSERT_EQ(with.bytes.size(), without.bytes.size());
  // The union of the clumps' boxes on the screen, and the pixels that changed
  // inside it and outside it on the meadow's ground (the walls' lights and the
  // HUD's running parts lie elsewhere), leaving out the persons and the lower
  // right quarter where the hero's rifle sways.
  ASSERT_EQ(meadowCorners.size(), 4u) << "the meadow is not all ahead of the eye";
  auto onMeadow = [&](float x, float y) {
    int sign = 0;
    for (size_t k = 0; k < 4; ++k) {
      const D3DXVECTOR2 &a = meadowCorners[k], &b = meadowCorners[(k + 1) % 4];
      const float cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
      const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
      if (s && sign && s != sign) return false;
      if (s) sign = s;
    }
    return true;
  };
  std::vector<uint8_t> grass(size_t(with.width) * size_t(with.height), 0);
  for (const RECT& r : boxes)
    for (int y = std::max(0, int(r.top)); y < std::min(with.height, int(r.bottom)); ++y)
      for (int x = std::max(0, int(r.left)); x < std::min(with.width, int(r.right)); ++x)
        grass[size_t(y) * size_t(with.width) + size_t(x)] = 1;
  // The light of the room flickers a little from frame to frame; a clump's
  // blades against the ground change a pixel by far more.
  constexpr int kStrong = 40;
  int inside = 0, outside = 0, insideArea = 0, outsideArea = 0;
  ASSERT_GT(Area(meadow), 0) << "the meadow is not in view";
  for (int y = std::max(0, int(meadow.top)); y < std::min(with.height, int(meadow.bottom)); ++y)
    for (int x = std::max(0, int(meadow.left)); x < std::min(with.width, int(meadow.right)); ++x) {
      if (x >= with.width / 2 && y >= with.height / 2) continue;
      const bool g = grass[size_t(y) * size_t(with.width) + size_t(x)] != 0;
      if (!g && !onMeadow(float(x) + 0.5f, float(y) + 0.5f)) continue;
      bool person = false;
      for (const RECT& r : persons) person = person || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      if (person) continue;
      const size_t i = (size_t(y) * size_t(with.width) + size_t(x)) * 4;
      int d = 0;
      for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(with.bytes[i + c]) - int(without.bytes[i + c])));
      if (g) {
        inside += d > kStrong, ++insideArea;
      } else {
        outside += d > kStrong, ++outsideArea;
      }
    }
  ASSERT_GT(boxes.size(), 5u) << "too few clumps in view";
  ASSERT_GT(insideArea, 0);
  ASSERT_GT(outsideArea, 0);
  EXPECT_GT(inside, 40) << "the grass changed " << inside << " of its " << insideArea << " pixels";
  EXPECT_LT(outside, inside / 5) << "the meadow's ground outside the clumps changed " << outside << " of its "
                                 << outsideArea << " pixels";
}

}  // namespace
#endif
