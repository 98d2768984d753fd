#pragma once
// What kavel_mpcheck's scenarios do to play a match in a run that has neither
// keyboard nor hero mover: Fire through the game's action entries, the hero
// walked a step a frame, the view turned at a person.
#include <cmath>
#include <functional>

#include "App/MainLoop.h"
#include "Control/GameMgr.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "persons/Persons.h"

namespace mpcheck {

// Fire as the game's action entries report it while this lives: held while
// `Set(true)` holds, pressed on the frame it is raised; every other action as
// before.
class FireButton {
 public:
  FireButton() : down_(g_App.app.actionDown), pressed_(g_App.app.actionPressed) {
    g_App.app.actionDown = [this](int a) { return a == HERO_ACTION_FIRE ? held_ : CallService(down_, a); };
    g_App.app.actionPressed = [this](int a) { return a == HERO_ACTION_FIRE ? pressed : CallService(pressed_, a); };
  }
  ~FireButton() {
    g_App.app.actionDown = down_;
    g_App.app.actionPressed = pressed_;
  }
  FireButton(const FireButton&) = delete;
  FireButton& operator=(const FireButton&) = delete;
  void Set(bool on) {
    pressed = on && !held_;
    held_ = on;
  }
  bool held() const { return held_; }
  bool pressed = false;  // cleared by the caller at the start of a frame

 private:
  std::function<bool(int)> down_, pressed_;
  bool held_ = false;
};

// A walking step of the hero along a heading (the run has no hero mover: the
// hero is placed 5 units, 1.5 m/s, further each frame).
inline void Step(float yaw) {
  Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return;
  const Vec3 at = hero->position + Vec3(std::sin(yaw), 0, std::cos(yaw)) * 5.0f;
  CallService(g_App.hero.placeHero, D3DXVECTOR3(at.x, at.y, at.z), yaw);
  hero->position = at;
  if (CEntityManager* m = GetEntityManager())
    if (CEntity* e = m->GetPlayer()) SetEntityPosition(e, at);
}

// The view turned from the hero's eye at a person's chest.
inline void AimAt(const Person& hero, const Person& target) {
  const Vec3 d = target.position + Vec3(0, 120, 0) - (hero.position + Vec3(0, 160, 0));
  g_ViewAngles.yaw = std::atan2(d.x, d.z);
  g_ViewAngles.pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

// The other machine's player in the session's registry (of two), if any.
inline CMPEntity* OtherPlayer(CMultyplayer& s) {
  CMPEntity* own = s.GetLocalEntity();
  CMPEntity* other = nullptr;
  if (NetworkObjectsManager* r = s.GetObjectsManager())
    for (CMPEntity* p : r->Players())
      if (p != own) other = p;
  return other;
}

}  // namespace mpcheck
