#pragma once
// Objects the hero uses (levers, consoles, valves): placed models of kind 27
// whose name is their definitions file. While the hero stands in the object's
// use sector, within its distance window, and looks at it, the marker posts an
// interactive-object event to the player entity every frame.
#include <cstdint>
#include <string>

#include "Entity/Misc/SpecAIObject.h"

constexpr uint32_t MODEL_KIND_INTERACTIVE = 27;
// The hints' text table (UTF-16, by line).
constexpr const char* kInteractiveTextFile = "txt/interactive_objects.txt";

class AIObjInteractive : public SpecAIObject {
 public:
  AIObjInteractive() : SpecAIObject(AIOBJ_INTERACTIVE) { active = 1; }
  // False (logged) when the definitions have no "use_point" element: the
  // object is not made.
  bool Init(int32_t instance);
  // False when the file has no "use_point" element; a missing file keeps the
  // defaults and is true.
  bool ReadDefinitions();
  void Update(float dt) override;
  float GetViewAngle() const;
  float GetCameraDistance() const;
  bool InSector(const Vec3& point) const;

  int32_t modelInstance = -1;
  std::string definitionsFile;
  Vec3 usePoint{0, 0, 0};
  std::string toolName;
  float viewAngle = 45;
  float maximalDistance = 300;
  float minimalDistance = 50;
  float personAngle = 0;
  int32_t personMotion = -1;
  int32_t objectMotion = -1;
  float sectorTurn = 0;
  float sectorHalfAngle = 45;
  std::string script;
  std::string useSound;
  std::wstring useText;
  int32_t useTextId = 0;
  std::wstring needText;
  int32_t needTextId = 0;

 private:
  // The instance's physics body position in world units (false: no body).
  bool BodyPosition(Vec3* at) const;
};
