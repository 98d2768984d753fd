#pragma once
// Power-ups: the short timed action a special subject starts in game mode 4.
// A large health kit pours 25 points of health into the hero over one second;
// a wall mine is fixed at once and keeps the power-up alive for two seconds of
// installation. The tools manager owns at most one and deletes it once its
// update reports it finished.
#include <cstdint>
#include <string>

#include "Platform/D3DXMath.h"

enum PowerUpKind : int32_t { kNoPowerUp = -1, kHealthPowerUp = 0, kMineInstallPowerUp = 1 };

class PowerUp {
 public:
  virtual ~PowerUp() = default;
  // One frame of the game clock; true when finished.
  virtual bool Update() = 0;
  int32_t GetKind() const { return kind; }

  float elapsed = 0;
  float duration = 0;
  std::string name;
  int32_t kind = kHealthPowerUp;

 protected:
  // Adds the frame time to elapsed; whether the duration has run out.
  bool Advance();
};

class HealthPowerUp : public PowerUp {
 public:
  HealthPowerUp();
  bool Update() override;
  float amount = 25.0f;
};

class CMineInstallPowerUp : public PowerUp {
 public:
  // A new installation places its mine trap at the matrix; a loaded one
  // (placeTrap false) finds its trap among the saved special AI objects.
  explicit CMineInstallPowerUp(const D3DXMATRIX& at, bool placeTrap = true);
  bool Update() override;
  D3DXMATRIX matrix;
};
