#pragma once
// A remote player's avatar in a multiplayer game: the person is placed, turned
// and animated from the reports the networked player object posts (events of
// type 11). It stays or moves by the stance and the direction it moved in
// relative to its facing, plays fire, reload and asphyxiation clips, and goes
// ragdoll for death and back for a respawn. Never finishes.
#include <cstdint>
#include <string>

#include "Entity/Behavior.h"
#include "Entity/Event.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"

class CMPBehavior : public CBehavior {
 public:
  enum State : int32_t {
    Nothing = 0, Stay = 1, Move = 2, WaitA = 3, WaitB = 4, Asphyxiating = 5, Dead = 7, Respawning = 8
  };
  CMPBehavior();
  bool Update() override;
  void Activate() override;
  void DebugDraw() override;
  bool OnEvent(CEvent* event) override;

  // The direction word of the motion since the last sample ("forward",
  // "backward-left", ...; empty without an animation ability).
  std::string GetMoveDirection() const;
  void StartStay();
  void StartMove();

  MPDesc lastReport{};
  Vec3 motionOrigin{0, 0, 0};
  CAlarmTimer sampleTimer;
  std::string stanceWord = "stand";
  std::string directionWord;
  int32_t state = Nothing;
  uint8_t upperClip = 0;

 private:
  // An action clip of the stance on the person's animation controller.
  void PlayAction(const char* action);
  // The weapon group changed flag of the role-playing ability (cleared when read).
  bool TakeWeaponGroupChanged();
};
