#pragma once
// A guided missile: after its launch phase it homes on a target point turning
// at most 30 degrees a second and speeding up to its top speed; it explodes
// within its explode radius of the target, where its path meets something, or
// when its life runs out. It trails a script emitter "rocketN" and draws its
// optional mesh through the extra-model queue.
#include "Entity/Misc/AlarmTimer.h"
#include "Object/OBehavior/ObjectBehavior.h"

class CEntity;
class ConfigNode;

class CMissileOBehavior : public CObjectBehavior {
 public:
  // Settings: the attributes of the "Missile" node.
  struct TMissile {
    float wait = 2.0f;
    float lifeTime = 8.0f;
    float maxSpeed = 2000.0f;
    float force = 20.0f;  // the least speed and the speed step
    float explodeRadius = 10.0f;
    float explodeForce = 10.0f;  // kept and saved; the explosion has no push of its own
    float explodeDamage = 50.0f;
    std::string mesh;
  };
  enum State : int32_t { New = 0, Launch = 1, Homing = 2, Exploded = 3 };
  enum TargetMode : int32_t { FollowEntity = 0, FixedPoint = 1, Loaded = 2 };

  // Homes on `target`; the settings from `settings` when given. The creator
  // fills the world matrix (the launch matrix).
  CMissileOBehavior(const Vec3& target, const ConfigNode* settings);
  // For loading: target mode 2, the target point the default point.
  CMissileOBehavior();
  // Its emitter is removed.
  ~CMissileOBehavior() override;

  bool Update() override;
  void Relink(CObjectBehaviorManager* owner) override;
  ObjectBehaviorKind Kind() const override { return OBEHAVIOR_MISSILE; }
  void Write(BehaviorWriter& out) const override;
  void Read(BehaviorReader& in) override;

  // The numbers of the emitter names ("rocket%d"); saved with each missile.
  static int32_t emitterCounter;
  static Vec3 defaultTarget;

  float launchValue = 0;
  float speed = 0;
  CAlarmTimer waitTimer;
  CAlarmTimer lifeTimer;
  CEntity* targetEntity = nullptr;  // not saved
  int32_t targetIndex = -1;
  bool targetIsPlayer = false;
  Vec3 targetPoint{0, 0, 0};
  TMissile settings;
  int32_t meshModel = -1;  // not saved
  int32_t state = New;
  int32_t targetMode = FixedPoint;
  std::string emitterName;
  int32_t loadedCounter = -1;  // the counter read with it, taken up by Relink

 private:
  void ReadSettings(const ConfigNode& node);
  bool LaunchStep(float dt);
  bool HomingStep(float dt);
  void Explode();
  void ResolveTarget();
};
