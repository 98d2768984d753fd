// The power-ups of the special subjects.
#include "ToolsManager/PowerUps.h"

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"

bool PowerUp::Advance() {
  elapsed += GetGameClock()->frameDelta;
  return elapsed >= duration;
}

HealthPowerUp::HealthPowerUp() {
  kind = kHealthPowerUp;
  duration = 1.0f;
}

bool HealthPowerUp::Update() {
  const float dt = GetGameClock()->frameDelta;
  const bool done = Advance();
  float hp = 0, maxHp = 0;
  if (CallService(g_App.entity.heroEntityParam, std::string("HP"), &hp)) {
    hp += dt * amount / duration;
    if (CallService(g_App.entity.heroEntityParam, std::string("maxHP"), &maxHp) && hp > maxHp) hp = maxHp;
    CallService(g_App.entity.setHeroEntityParam, std::string("HP"), hp);
  }
  return done;
}

CMineInstallPowerUp::CMineInstallPowerUp(const D3DXMATRIX& at, bool placeTrap) : matrix(at) {
  kind = kMineInstallPowerUp;
  duration = 2.0f;
  if (!placeTrap) return;
  CallUpwardOnce(g_App.entity.createMineTrap, matrix);
}

bool CMineInstallPowerUp::Update() { return Advance(); }
