#pragma once
// The hand-hit tracer: a strike of the main hero's right hand in game mode 4.
// On every hit frame of a strike motion the hand bone is swept between its two
// poses by a fan of segments, the first hit per actor is kept and handed to the
// handler of the actor's group: level surfaces show an impact, placed-model
// bodies are pushed and damaged, persons get a damage event. A target is hit at
// most once per strike; the first frame that is no hit frame ends the strike.
#include <cstdint>
#include <string>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

// The unit vector along v; a zero vector stays zero.
D3DXVECTOR3 UnitOrZero(const D3DXVECTOR3& v);

struct LineSegment {
  D3DXVECTOR3 start{0, 0, 0}, end{0, 0, 0}, delta{0, 0, 0};
  float length = 0;
  static LineSegment Between(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
};

// The shape groups the hand sweeps (0, 1, 2, 4, 7, 8, 9, 13, 15, 16, 22, 25).
constexpr uint32_t kHandHitGroups = 0x0241A397u;

class HandHitTracer {
 public:
  // What a strike has already hit: a person's entity by its id, or a placed
  // model by its index; with the striking person.
  struct DoneTarget {
    int32_t person = -1;
    int32_t kind = 0;  // 0 a person's entity, 1 a placed model
    int32_t index = -1;
    bool operator==(const DoneTarget& o) const { return person == o.person && kind == o.kind && index == o.index; }
  };

  // One strike step of the main hero (damage with its deviation, the tool's
  // damage value as the push).
  void Fire(float damage, float damageValue);
  // The step between two poses of the hand bone (world matrices).
  void FireBetween(const D3DXMATRIX& poseA, const D3DXMATRIX& poseB, float damage, float damageValue);
  // The strike is over: the done list and the debug segments go.
  void Clear();

  // The two bone segments (from nearLimit to farLimit along the bone's x
  // axis) and the swing direction from tip A toward tip B.
  void BuildRays(const D3DXMATRIX& poseA, const D3DXMATRIX& poseB, float nearLimit, float farLimit);
  void AddRay(const LineSegment& segment);
  // A segment every 5 units at the tip between the two bone segments.
  void FillSweep();
  // The closest hit of every segment, one per actor; whether any was found.
  bool CastRays();
  void DispatchHits(float damage, float damageValue);
  bool HasHitActor(const NxActor* actor) const;
  bool IsDone(const DoneTarget& t) const;

  std::string boneName;
  int32_t person = -1;
  std::vector<LineSegment> rays;
  std::vector<LineSegment> debugRays;
  std::vector<NxRaycastHit> hits;
  std::vector<DoneTarget> doneList;
  D3DXVECTOR3 swingDirection{0, 0, 0};
  // Set when a blocking target parried a strike (read by the hero's block).
  uint8_t blockedHit = 0;

 private:
  void HitStaticShape(const NxRaycastHit& hit);
  void HitBody(const NxRaycastHit& hit, float damage, float damageValue);
  void HitPerson(const NxRaycastHit& hit, float damage, float damageValue);
};

struct Person;
// The attachment transform of the named bone of the person's model (from its
// own set's track, or, while the held item is drawn as a model of its own,
// from that set's sub-mesh of the same name), with the hold adjustments at the
// hold bone. False when neither has the bone.
bool HandAttachmentTransform(const Person& person, const char* bone, D3DXMATRIX* out);

// The one tracer, made at the first call.
HandHitTracer* GetHandHitTracer();

// The strike's damage of a held tool (primary or secondary shot block, with its
// deviation) and the tool's damage value; zero for an unknown tool.
void HandHitDamage(int32_t toolId, bool secondary, float* damage, float* damageValue);

// Sets the combat's hand-hit entries.
void WireHandHitServices();
