#pragma once
// A gun turret on a bone of a placed model: it follows the bone as the
// instance animates, turns its barrel toward the player within its limits at
// its turn rate, and fires bullets at its rate while the barrel points at him
// within the tolerance and the line is clear. It ends when the instance is
// destroyed.
#include "Entity/Misc/AlarmTimer.h"
#include "Object/OBehavior/ObjectBehavior.h"

class CTurretOBehavior : public CObjectBehavior {
 public:
  // Settings: the attributes of the settings file's root.
  struct TTurretDesc {
    Vec3 localPos{0, 0, 0};
    Vec3 localRot{0, 0, 0};  // radians: pitch x, yaw y, roll z
    float minHor = -10, maxHor = 10, minVert = -10, maxVert = 10;  // degrees
    float rof = 1.0f;        // shots a second; 0 never fires
    float damage = 5.0f;
    float dps = 40.0f;       // degrees a second
    float deviation = 10.0f; // degrees
    std::string mesh, sound, fxMesh;
    int32_t gunModel = -1, flashModel = -1;  // run time
    float fxShift = 0, fxScale = 1.0f;
    bool noTrace = false;
    D3DXMATRIX localMatrix;  // identity
  };

  CTurretOBehavior(int32_t instance, const std::string& bone);
  // For loading: no instance (-1).
  CTurretOBehavior() : CTurretOBehavior(-1, std::string()) {}

  // Reads the settings file (a file that cannot be read changes nothing);
  // false then.
  bool LoadSettings(const std::string& fileName);

  bool Update() override;
  void OnModelUpdated(int32_t instance) override;
  void Relink(CObjectBehaviorManager* owner) override;
  ObjectBehaviorKind Kind() const override { return OBEHAVIOR_TURRET; }
  void Write(BehaviorWriter& out) const override;
  void Read(BehaviorReader& in) override;

  D3DXMATRIX boneMatrix;  // identity
  std::string boneName;
  bool lineClear = false;
  CAlarmTimer fireTimer;
  TTurretDesc settings;
  Vec3 aim{1, 0, 0};  // in the turret's own frame
  int32_t instance = -1;

  // Run time: the bone matrix came from the instance's pose; shots fired.
  bool bonePosed = false;
  int32_t shots = 0;

 private:
  void LoadModels();
  void ResetFireTimer();
  bool RestBoneMatrix(D3DXMATRIX* out) const;
};
