#pragma once
// The tools manager of game mode 4: bare hands, one carried weapon, one
// carried special subject (a wall mine or a large health kit) and a dead body
// the hero may carry. It reads which tools count as weapons and special
// subjects from "scripts/objects/weaponSettings.xml", shows the hint of a tool
// the hero looks at ("txt/tools_up.txt"), lets the hero whistle for the AI,
// runs the power-up a special subject starts and is saved with the game. The
// hands are weapon slots: a tool id n selects slot (n / 10, n mod 10).
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"
#include "ToolsManager/PowerUps.h"

enum ToolsManagerState : int32_t {
  kBareHands = 0,
  kWeaponInHand = 1,
  kSubjectInHand = 2,
  kUsingSubject = 3,
  kCarryingBody = 4
};

// Game actions the manager reads.
enum ToolsManagerAction : int {
  kUseAction = 8,
  kWhistleAction = 15,
  kPutAwayAction = 16,
  kWeaponAction = 17,
  kSubjectAction = 18
};

class ToolsManager {
 public:
  ToolsManager();
  ~ToolsManager();
  ToolsManager(const ToolsManager&) = delete;
  ToolsManager& operator=(const ToolsManager&) = delete;

  // Settings, hint texts, lower-case names, the mine model and the bare hands
  // selected.
  void Init();
  // The frame step (game mode 4).
  void Update();
  // The manager as values (the power-up as its kind, -1 none, its base fields
  // and its own); Load reads the same into copies and takes them only when the
  // whole record is sound (false, the manager unchanged, otherwise).
  bool Save(std::ostream& out) const;
  bool Load(std::istream& in);

  bool IsWeapon(int32_t toolId) const;
  bool IsSpecSubject(int32_t toolId) const;
  bool SelectToolWeapon(const std::string& name) const;
  std::u16string GetHintText(int32_t toolId) const;
  // The mine's placement on a wall point with its normal.
  static D3DXMATRIX MineMatrix(const D3DXVECTOR3& point, const D3DXVECTOR3& normal);

  int32_t state = kBareHands;
  std::string noWeaponName, bodyName, weaponName, subjectName;
  int32_t subjectCount = 0;
  float dropTimer = 0;
  float whistleTimer = 0;
  int32_t carriedPerson = -1;
  D3DXVECTOR3 throwDirection{0, 0, 0};
  int32_t lookedAtBody = -1;
  int32_t lookedAtTool = -1;
  std::vector<std::string> weaponNames, subjectNames;
  uint8_t useStarted = 0, useApplied = 0;
  std::map<int32_t, std::u16string> hintTexts;
  std::unique_ptr<PowerUp> powerUp;
  int32_t mineModel = -1;
  D3DXMATRIX mineMatrix;
  // Run-time only: the hint of the tool in view this frame (empty: none; the
  // HUD's centre message reads it) and whether a mine preview was drawn this
  // frame. While a subject is used the hero controller's busy flag is set.
  std::u16string hint;
  bool minePreview = false;

 private:
  void ReadSettings();
  void ReadHintTexts();
  void LookAround();
  void ReleaseDroppedBody();
  void Whistle();
  bool TakeBodyRule(bool use);
  void TakeTool(int32_t index);
  void TakeBody(int32_t person);
  void DropBody();
  void PoseCarriedBody();
  void PutBack(const std::string& name, const D3DXVECTOR3& spot) const;
  void UseStep();
  bool HeroPassedEventMark() const;
};

// The manager, made and initialised on the first call.
ToolsManager* GetToolsManager();
// Deletes the manager (the next call makes a fresh one).
void ResetToolsManager();

// Sets the tools group's entries of the manager (frame step and save pair).
void WireToolsManagerGameServices();
