// The power-ups of the special subjects.
#include "ToolsManager/PowerUps.h"

#include "Control/GameMgr.h"
#include "Entity/Misc/AIObjMineTrap.h"
#include "Entity/PersonEntities.h"

bool PowerUp::Advance() {
  elapsed += GetGameClock()->frameDelta;
  return elapsed >= duration;
}

HealthPowerUp::HealthPowerUp() {
  kind = kHealthPowerUp;
  duration = 1.0f;
}

// Each frame adds its share: 25 points over 1 second at a 0.04 step is 1 point. The finishing
// frame also adds a full share.
bool HealthPowerUp::Update() {
  const float dt = GetGameClock()->frameDelta;
  const bool done = Advance();
  float hp = 0, maxHp = 0;
  // When the hero's HP cannot be read nothing is written, but the time still runs out.
  if (HeroEntityParam("HP", &hp)) {
    hp += dt * amount / duration;
    if (HeroEntityParam("maxHP", &maxHp) && hp > maxHp) hp = maxHp;
    SetHeroEntityParam("HP", hp);
  }
  return done;
}

CMineInstallPowerUp::CMineInstallPowerUp(const D3DXMATRIX& at, bool placeTrap) : matrix(at) {
  kind = kMineInstallPowerUp;
  duration = 2.0f;
  if (!placeTrap) return;
  CreateMineTrap(matrix);
}

bool CMineInstallPowerUp::Update() { return Advance(); }
