#pragma once
// Gun emplacements on a person: the simple turret turns a gun mesh toward the
// entity's watched target within its angle limits and fires bullets at a fixed
// rate; the missile launcher launches a guided missile whenever it points at
// the target closely enough. Both take their frame from the person or from one
// of its bones; their settings are the attributes of their own element under
// "BrainAb".
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Brain/Brain.h"
#include "Entity/Brain/Turret/AimAngles.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

class ConfigNode;

// The frame a gun brain sits on, with the person's position added to its
// translation: the person's heading frame, or the frame of its origin bone
// (looked up on the first call, -1 when the mesh lacks it). False without a
// person.
bool TurretOriginMatrix(const CEntity* entity, const std::string& boneName, int32_t* boneIndex, bool* boneLooked,
                        D3DXMATRIX* out);

// The point a gun brain aims at: the watched entity's position 80 units up.
bool TurretTargetPoint(const CEntity* entity, Vec3* point);


// The settings both gun brains read from their element.
struct TurretGunSettings {
  Vec3 localPos{0, 0, 0};
  Vec3 localRot{0, 0, 0};
  float rof = 1.0f;
  float deviation = 10.0f;
  // Metres in the file, world units here; 20 m when the attribute is absent.
  float distance = 2000.0f;
  std::string originBone;
  int32_t originBoneIndex = -1;
};
// Reads them, makes the local frame from them and starts the fire timer's
// first period of 1 / rof seconds.
void LoadTurretGunSettings(const ConfigNode* node, TurretGunSettings* settings, D3DXMATRIX* localFrame,
                           CAlarmTimer* fireTimer);
// The gun's world frame (local frame x origin frame); false without a person.
bool TurretWorldFrame(const CEntity* entity, TurretGunSettings* settings, bool* boneLooked,
                      const D3DXMATRIX& localFrame, D3DXMATRIX* world);

class CSimpleTurretBrain : public CBrain {
 public:
  struct TTurretDesc : TurretGunSettings {
    float minHor = -10, maxHor = 10;
    float minVert = -10, maxVert = 10;
    float damage = 5.0f;
    float dps = 40.0f;
    std::string mesh;
    int32_t meshModel = -1;
    // The muzzle flash: its model ("fx_mesh"), how far along the barrel it
    // stands ("fx_shift") and its size ("fx_scale"); none without a model.
    std::string fxMesh;
    int32_t fxModel = -1;
    float fxShift = 0, fxScale = 1;
    D3DXMATRIX localFrame;
  };

  CSimpleTurretBrain();
  void Load(const ConfigNode* node);
  void Update() override;

  bool boneLooked = false;
  CAlarmTimer fireTimer;
  TTurretDesc desc;
  Vec3 aimDirection{1, 0, 0};  // in the turret's local frame
  bool lineOfFireClear = false;
  float lastShot = -1;  // game time of the last shot (-1 none); its flash shows briefly
};

class CMissileLauncherBrain : public CBrain {
 public:
  using TLauncherDesc = TurretGunSettings;

  CMissileLauncherBrain();
  ~CMissileLauncherBrain() override;
  void Load(const ConfigNode* node);
  void Update() override;
  // Reads its element again from the entity's description (after a load).
  void SetEntity(CEntity* entity) override;

  bool boneLooked = false;
  CAlarmTimer fireTimer;
  TLauncherDesc desc;
  D3DXMATRIX localFrame;
  ConfigNode* missile = nullptr;  // owned copy of the "Missile" element
  std::string elementPath;        // the element's path in the description file
};

// The factory's creators: the brain loaded from its element.
CBrain* MakeSimpleTurretBrain(const ConfigNode* node);
CBrain* MakeMissileLauncherBrain(const ConfigNode* node);
