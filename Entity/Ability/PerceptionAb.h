#pragma once
// The perception ability (slot 2): what one AI person sees. Each update a view
// frustum is placed at the person's head (aimed along the head bone, or at the
// watched target) and every active entity is tested against it: hostility,
// death and the brain set, the frustum, a range shortened by the target's
// lighting and line-of-sight rays to points of the target's body. The senses
// come per weapon group from the "PerceptionAb" node of the description.
#include <map>
#include <string>
#include <vector>

#include "Entity/Entity.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// Six planes (near, far, left, right, top, bottom) of a view frustum placed
// with a matrix, and its far distance.
class PerceptionFrustum {
 public:
  PerceptionFrustum();
  void Build(const D3DXMATRIX& projection, const D3DXMATRIX& eye, float farDistance);
  // Inside every plane (a point on a plane is outside) and within the far distance.
  bool IsPointInside(const Vec3& point) const;

  D3DXPLANE planes[6];
  D3DXMATRIX matrix;
  D3DXMATRIX inverse;  // of the matrix, for the point test
  float farDistance = 0;
  bool affine = true;  // the inverse's last column is (0, 0, 0, 1)

 private:
  // The planes' coefficients side by side, for the point test.
  static constexpr int PLANE_LANES = 8;
  float planeA[PLANE_LANES], planeB[PLANE_LANES], planeC[PLANE_LANES], planeD[PLANE_LANES];
  // The point test itself, inlined into the perception's full test (defined
  // and used in its source file only).
  inline bool Inside(const Vec3& point) const;
  friend class CPerceptionAb;
};

class CPerceptionAb : public CAbility {
 public:
  struct TParam {
    float vertical = 40.0f;
    float horizontal = 100.0f;
    float distance = 20.0f;  // metres
    float hear = 20.0f;
    bool ignore_lighting = false;
  };

  CPerceptionAb();
  ~CPerceptionAb() override;

  void Init() override;
  void Update() override;
  void Load(const ConfigNode* root) override;
  void Resync() override;
  void SetEntity(CEntity* owner) override;

  void SetTarget(CEntity* target);
  bool IsVisible(const CEntity* e) const;
  const TParam& GetParams(const std::string& weaponGroup) const;
  void BuildViewFrustum();
  bool CheckVisibility(CEntity* target, Vec3* seenPoint = nullptr);
  void UpdateVisibleList();

  const D3DXMATRIX& EyeMatrix() const { return eyeMatrix; }
  // The eye's place, kept beside the matrix: the sight test hands it to every
  // ray by reference, and a copy made just before the call would be read back
  // while its stores are still in flight.
  const Vec3& EyePosition() const { return eyePoint; }
  void SetEyeMatrix(const D3DXMATRIX& m) {
    eyeMatrix = m;
    eyePoint = Vec3(m._41, m._42, m._43);
  }
  const PerceptionFrustum& Frustum() const { return *frustum; }

  std::vector<CEntity*> visible;
  int32_t eyeBone = -1;
  D3DXMATRIX eyeMatrix;  // set through SetEyeMatrix
  Vec3 eyePoint{0, 0, 0};
  PerceptionFrustum* frustum;
  CEntity* target = nullptr;
  int32_t targetIndex = -1;
  bool targetIsPlayer = false;
  bool watchWhileMoving = false;
  TParam defaults;
  std::map<std::string, TParam> senses;
};
