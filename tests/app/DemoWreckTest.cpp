// The demo's generator shot down, in this process: the game's own wiring and
// frame loop, one thirtieth of a second a frame. A bullet from the hero's eye
// takes its last hit points; it comes down with the impact sound of its
// material and fades over its two seconds into its wreck, which then stands
// drawn where it stood.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "App/Config.h"
#include "App/WinMain.h"
#include "Combat/Bullets.h"
#include "Control/GameMgr.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/TextureTables.h"
#include "Sound/Sound.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

int32_t InstanceOf(const char* mesh) {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (std::strcmp(g_NakModels.models[i].meshName, mesh) == 0) return int32_t(i);
  return -1;
}

// The mean shares of red, green and blue over a screen box of a picture.
struct Shares {
  double red = 0, green = 0, blue = 0;
  int pixels = 0;
};
Shares MeanShares(const Picture& p, const RECT& box) {
  Shares s;
  for (int y = std::max(0, int(box.top)); y < std::min(p.height, int(box.bottom)); ++y)
    for (int x = std::max(0, int(box.left)); x < std::min(p.width, int(box.right)); ++x) {
      const uint8_t* c = &p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
      const double sum = c[0] + c[1] + c[2] + 1.0;
      s.blue += c[0] / sum, s.green += c[1] / sum, s.red += c[2] / sum;
      ++s.pixels;
    }
  if (s.pixels) s.red /= s.pixels, s.green /= s.pixels, s.blue /= s.pixels;
  return s;
}

TEST(DemoWreck, AShotDownDestroyedPlacedModelFadesIntoItsWreckAndSoundsItsImpact) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // The demo's settings have the sound off; the impact is to be heard.
  LoadConfig();
  GameConfig.soundOn = 1;
  GameConfig.soundVolume = GameConfig.effectsVolume = 100;
  ASSERT_TRUE(SaveConfig(1));

  // Aimed at the generator from the hero's start; the intact generator's
  // picture, the shot, pictures through the fade and after it.
  constexpr int kAimFrom = 5, kBefore = 20, kShot = 21, kMiddle = kShot + 20, kAfter = kShot + 80;
  constexpr int kFrames = kAfter + 1;
  MainView main;
  WatchMainView(&main);
  int frame = 0;
  int32_t generator = -1, wreckTexture = -1;
  D3DXVECTOR3 position(0, 0, 0);
  Picture before, middle, after;
  RECT upper{0, 0, 0, 0}, lower{0, 0, 0, 0};
  int destroyedAt = -1;
  uint8_t fadeSeen = 0, stateAfter = 0;
  int32_t impact = -1;
  bool impactPlaying = false;
  std::string impactFile;
  float hitPointsBefore = 0;
  // Pictures are read before the 2D layer is drawn over the level.
  GuiEnabled = 0;
  g_App.control.flushModelDrawRequests = [&, inner = g_App.control.flushModelDrawRequests](float t) {
    if (inner) inner(t);
    if (frame == kBefore) {
      before = ReadPicture(true);
      // The generator's upper half (where the wreck is not) and the wreck's
      // place on the floor, a little inside their edges.
      upper = main.Box(position + D3DXVECTOR3(-24, 4, -24), position + D3DXVECTOR3(24, 28, 24));
      lower = main.Box(position + D3DXVECTOR3(-30, -30, -30), position + D3DXVECTOR3(30, -18, 30));
    }
    if (frame == kMiddle) middle = ReadPicture(true);
    if (frame == kAfter) after = ReadPicture(true);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      DisableAI = 1;  // the soldiers' fire would light the room
      if (generator < 0 && (generator = InstanceOf("models/generator.msh")) >= 0) {
        position = D3DXVECTOR3(g_NakModels.models[size_t(generator)].position);
        if (const Model* own = GetModel(g_NakModels.models[size_t(generator)].model))
          if (const Model* wreck = GetModel(own->attachments[31].modelIndex)) wreckTexture = wreck->texture;
      }
      if (generator >= 0 && frame >= kAimFrom && main.taken) LookAt(position);
      if (generator >= 0 && frame == kShot && main.taken) {
        hitPointsBefore = g_NakModels.models[size_t(generator)].hitPoints;
        D3DXVECTOR3 d = position - main.eye;
        D3DXVec3Normalize(&d, &d);
        if (g_App.combat.spawnBullet)
          g_App.combat.spawnBullet(main.eye, d, BULLET_MAX_SPEED, 100.0f, MainHeroIndex, 0, -1, 0.0f, 1.0f);
      }
      if (render) render();
      FixFrameTime();
      if (generator < 0) return;
      const NakModel& m = g_NakModels.models[size_t(generator)];
      if (destroyedAt < 0 && m.destroyed) destroyedAt = frame;
      if (m.fadeState == 1) fadeSeen = 1;
      if (impact < 0 && m.impactSound >= 0 && size_t(m.impactSound) < SoundSlotTable.size() &&
          SoundSlotTable[size_t(m.impactSound)]) {
        impact = m.impactSound;
        const SoundSlot* slot = SoundSlotTable[size_t(impact)];
        impactPlaying = slot->playing;  // started (a tenth of a second long, it may be over already)
        impactFile = slot->fileName;
      }
      if (frame == kAfter) stateAfter = m.fadeState;
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kFrames);
  GuiEnabled = 1;
  DisableAI = 0;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frame, kFrames);
  ASSERT_GE(generator, 0) << "no generator in the demo";
  ASSERT_GE(wreckTexture, 0) << "the generator has no wreck";
  EXPECT_EQ(hitPointsBefore, 30.0f);

  // The shot brought it down at once, with its material's impact sound.
  ASSERT_NE(destroyedAt, -1) << "the bullet never destroyed the generator";
  EXPECT_LE(destroyedAt, kShot + 3);
  ASSERT_NE(impact, -1) << "no impact sound";
  EXPECT_NE(impactFile.find("material_udar"), std::string::npos) << impactFile;
  EXPECT_TRUE(impactPlaying);

  // It faded, and shows its wreck from then on.
  EXPECT_EQ(fadeSeen, 1);
  EXPECT_EQ(stateAfter, 3);

  // The pictures: the generator's upper half was the crate's planks before
  // and is gone after (what stood behind it shows); the floor where it stood
  // shows the wreck's burnt red.
  ASSERT_FALSE(before.bytes.empty());
  ASSERT_EQ(before.bytes.size(), after.bytes.size());
  ASSERT_GT(Area(upper), 50) << "the generator is not in view";
  ASSERT_GT(Area(lower), 20);
  EXPECT_GT(ChangedPixels(before, after, upper) * 10, Area(upper) * 8)
      << ChangedPixels(before, after, upper) << " of " << Area(upper);
  // Half-way through its sinking it is neither as it was nor as it ends.
  EXPECT_GT(ChangedPixels(before, middle, upper), 0);
  EXPECT_GT(ChangedPixels(middle, after, upper), 0);
  const uint32_t average = TextureSlotAverageColour(wreckTexture);
  const double ar = (average >> 16) & 0xFF, ag = (average >> 8) & 0xFF, ab = average & 0xFF;
  const double wantRed = ar / (ar + ag + ab);
  const Shares wasThere = MeanShares(before, lower), wreck = MeanShares(after, lower);
  EXPECT_NEAR(wreck.red, wantRed, 0.08) << "wreck " << wreck.red << " " << wreck.green << " " << wreck.blue;
  EXPECT_GT(wreck.red, wasThere.red + 0.08) << "before " << wasThere.red;
}

}  // namespace
#endif
