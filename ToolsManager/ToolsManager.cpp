// The tools manager of game mode 4 and its power-up.
#include "ToolsManager/ToolsManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "App/Input.h"
#include "Combat/WallMineSpot.h"
#include "Control/GameMgr.h"
#include "Entity/PersonEntities.h"
#include "Misc/ConfigNode.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/TextTables.h"
#include "file_system/file_system.h"
#include "Sound/SoundObject.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Misc/HeroRecords.h"
#include "persons/AnimationSet.h"
#include "persons/PersAnimController.h"
#include "persons/Model.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tools/PlacedTools.h"
#include "tools/ToolsMapping.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr const char* kSettingsFile = "scripts/objects/weaponSettings.xml";
constexpr const char* kHintFile = "txt/tools_up.txt";
constexpr const char* kMineModelFile = "Models/PREDMET/0000_WEAPON/antipers_mine/antipers_mine.msh";
constexpr const char* kWhistleSound = "sounds/OBJECTS/whistle/whistle.wav";
constexpr int32_t kHintLines = 99;
constexpr int32_t kWeaponIdBase = 9900;
constexpr int32_t kUseSlot = 98;
constexpr float kWhistlePause = 1.5f, kWhistleRadius = 3000.0f, kWhistleReach = 1500.0f;
constexpr float kDropDelay = 0.3f, kThrowImpulse = 2000.0f;
constexpr float kLookReach = 300.0f;
constexpr float kPutBackLift = 20.0f;        // world units above the spot the new tool lay at
constexpr float kPutBackPickUpDelay = 2.0f;  // seconds
constexpr uint32_t kLookGroups = 33570823u;
constexpr float kMinePreviewBox = 100.0f;

std::unique_ptr<ToolsManager>& Instance() {
  static std::unique_ptr<ToolsManager> manager;
  return manager;
}


// Ids from 9900 up carry the number above that base, so 9912 and 12 both give 12.
int32_t WeaponNumber(int32_t id) { return id >= kWeaponIdBase ? id - kWeaponIdBase : id; }

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> AttributeNames(const ConfigNode* node) {
  std::vector<std::string> names;
  if (node)
    for (const ConfigAttribute* a : node->attributes) names.push_back(a->name);
  return names;
}

bool Pressed(int action) { return CallService(g_App.app.actionPressed, action); }

D3DXVECTOR3 HeroPosition() {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero ? D3DXVECTOR3(hero->position) : D3DXVECTOR3(0, 0, 0);
}

// Group and entry as one two-digit number: group 9, entry 8 is 98, the form kUseSlot has.
int32_t HeroSlotNumber() { return g_WeaponSlots.currentGroup * 10 + g_WeaponSlots.currentEntry; }

}  // namespace

ToolsManager::ToolsManager() { D3DXMatrixIdentity(&mineMatrix); }
ToolsManager::~ToolsManager() = default;

ToolsManager* GetToolsManager() {
  std::unique_ptr<ToolsManager>& m = Instance();
  if (!m) {
    // The instance is stored before Init runs, so a call to GetToolsManager from within Init would
    // get this object instead of making another.
    m = std::make_unique<ToolsManager>();
    m->Init();
  }
  return m.get();
}

void ResetToolsManager() {
  // A use that was running gives the player's input back.
  if (Instance() && Instance()->state == kUsingSubject) InputBlock = 0, g_HeroWeapon.controllerBusy = 0;
  Instance().reset();
}

void ToolsManager::Init() {
  ReadSettings();
  ReadHintTexts();
  // Contains compares names exactly, so the names from the settings are brought to lower case
  // once, before the first lookup.
  noWeaponName = Lower(noWeaponName);
  bodyName = Lower(bodyName);
  for (std::string& n : weaponNames) n = Lower(n);
  for (std::string& n : subjectNames) n = Lower(n);
  mineModel = LoadMeshSlotEx(kMineModelFile, 0);
  if (GetToolId(noWeaponName) != -1) SelectToolWeapon(noWeaponName);
}

void ToolsManager::ReadSettings() {
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(kSettingsFile));
  // Without the settings file, or without one of its attributes, the names keep the values they
  // had.
  if (!root) return;
  if (const ConfigAttribute* a = root->GetAttribute("noWeapon")) noWeaponName = a->value;
  if (const ConfigAttribute* a = root->GetAttribute("Body")) bodyName = a->value;
  weaponNames = AttributeNames(root->GetChild("Weapons"));
  subjectNames = AttributeNames(root->GetChild("SpecSubjects"));
}

void ToolsManager::ReadHintTexts() {
  // A game without the hints file has no hints: asked line by line it would
  // be looked for 99 times.
  if (!ResFileExists(kHintFile)) return;
  std::vector<char16_t> text(TEXT_BUFFER_CHARS);
  for (int32_t i = 0; i < kHintLines; ++i) {
    // The buffer is shared by all the lines; emptying it keeps one line's text from being stored
    // under the next number when nothing is loaded.
    text[0] = 0;
    LoadTextById(kHintFile, i, text.data());
    if (text[0] != 0) hintTexts[i] = std::u16string(text.data());
  }
}

bool ToolsManager::IsWeapon(int32_t toolId) const { return Contains(weaponNames, GetToolName(WeaponNumber(toolId))); }

bool ToolsManager::IsSpecSubject(int32_t toolId) const { return Contains(subjectNames, GetToolName(toolId)); }

// Turns a tool name into a weapon slot and starts the change: id 9912 becomes number 12, group 1,
// entry 2. True means that the name is known, not that the change has finished. Update relies on
// this result to switch its state.
bool ToolsManager::SelectToolWeapon(const std::string& name) const {
  const int32_t id = GetToolId(name);
  if (id == -1) return false;
  const int32_t n = WeaponNumber(id);
  StartHeroWeaponChange(n / 10, n % 10);
  return true;
}

std::u16string ToolsManager::GetHintText(int32_t toolId) const {
  const auto it = hintTexts.find(toolId);
  return it == hintTexts.end() ? std::u16string() : it->second;
}

D3DXMATRIX ToolsManager::MineMatrix(const D3DXVECTOR3& point, const D3DXVECTOR3& normal) {
  D3DXVECTOR3 h(normal.x, 0, normal.z);
  // A normal pointing straight up or down has no horizontal part and must not be normalized.
  if (D3DXVec3Length(&h) > 0) D3DXVec3Normalize(&h, &h);
  // The clamp keeps rounding from pushing the cosine past 1, where acos gives NaN.
  const float a = std::acos(std::max(-1.0f, std::min(1.0f, h.x)));
  const float yaw = h.z > 0 ? -a : a;
  const float pitch = a - 1.5707964f;
  D3DXMATRIX rotation, translation, out;
  D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, 0);
  D3DXMatrixTranslation(&translation, point.x, point.y, point.z);
  // With row vectors the left matrix acts first: the mine is turned about its own origin, then
  // moved to the wall.
  D3DXMatrixMultiply(&out, &rotation, &translation);
  return out;
}

// Runs one frame: the power-up, the timers, the look ray and a pending body release come first,
// then one step of the state machine. The branches of a state are tried in order and the first
// that succeeds wins, so a key whose tool name is unknown falls through to the next rule.
void ToolsManager::Update() {
  // A finished power-up is deleted here, before the mine check, so the frame that ends the
  // installation no longer clears the mine byte.
  if (powerUp && powerUp->Update()) powerUp.reset();
  // A mine's installation holds the controller's mine byte clear.
  if (powerUp && powerUp->GetKind() == kMineInstallPowerUp) g_HeroWeapon.mineByte = 0;
  const float dt = GetGameClock()->frameDelta;
  dropTimer += dt;
  whistleTimer += dt;
  // Must come before the state machine, which acts on lookedAtBody and lookedAtTool as found this
  // frame.
  LookAround();
  ReleaseDroppedBody();
  const bool putAway = Pressed(kPutAwayAction), weapon = Pressed(kWeaponAction);
  const bool subject = Pressed(kSubjectAction), use = Pressed(kUseAction);
  if (Pressed(kWhistleAction) && whistleTimer > kWhistlePause) Whistle();
  minePreview = false;
  switch (state) {
    case kBareHands:
    case kWeaponInHand:
      if (state == kBareHands && weapon && SelectToolWeapon(weaponName)) {
        state = kWeaponInHand;
      } else if (state == kWeaponInHand && putAway && SelectToolWeapon(noWeaponName)) {
        state = kBareHands;
      } else if (subject && SelectToolWeapon(subjectName)) {
        state = kSubjectInHand;
      } else if (!TakeBodyRule(use) && lookedAtTool != -1 && use) {
        TakeTool(lookedAtTool);
      }
      break;
    case kSubjectInHand: {
      D3DXVECTOR3 spot, normal;
      if (subjectName == "mine" && FindWallMineSpot(&spot, &normal)) {
        // Stored in the member because UseStep later gives this matrix to the mine's power-up.
        mineMatrix = MineMatrix(spot, normal);
        NxMat34 pose;
        MatrixToNxMat34(pose, mineMatrix);
        // Bounds of 100 units to each side of the spot: a spot at x = 500 gives 400 to 600.
        const float box[6] = {spot.x - kMinePreviewBox, spot.y - kMinePreviewBox, spot.z - kMinePreviewBox,
                              spot.x + kMinePreviewBox, spot.y + kMinePreviewBox, spot.z + kMinePreviewBox};
        DrawModelAtActorPose(mineModel, D3DXVECTOR3(1, 1, 1), pose, box);
        minePreview = true;
      }
      if (putAway && SelectToolWeapon(noWeaponName)) {
        state = kBareHands;
      } else if (weapon && SelectToolWeapon(weaponName)) {
        state = kWeaponInHand;
      } else if (!TakeBodyRule(use) && use) {
        // A tool in view is taken; otherwise the subject is used.
        if (lookedAtTool != -1)
          TakeTool(lookedAtTool);
        else
          state = kUsingSubject;
      }
      break;
    }
    case kUsingSubject: UseStep(); break;
    case kCarryingBody:
      // The carried body is not taken away while it is out of view.
      CallService(g_App.entity.keepDeadBody, carriedPerson);
      // DropBody leaves carriedPerson set; ReleaseDroppedBody needs it to finish the drop after
      // the delay.
      if (use) {
        DropBody();
        SelectToolWeapon(noWeaponName);
        state = kBareHands;
      }
      break;
    default: break;
  }
}

// Finds what the camera looks at, from scratch each frame: the results are cleared first, so a
// miss leaves both indices at -1 and the hint empty. Only the closest hit counts. A ragdoll is
// reported only when its person is dead, and a tool only when its table entry exists.
void ToolsManager::LookAround() {
  lookedAtBody = lookedAtTool = -1;
  hint.clear();
  NxRaycastHit hit;
  NxShape* shape = RayCastClosest(Vec3(g_Camera.eye), Vec3(g_Camera.target - g_Camera.eye), kLookReach, hit,
                                  kLookGroups, NX_ALL_SHAPES);
  if (!shape) return;
  const NxActor& actor = shape->getActor();
  if (actor.getGroup() != PAG_RAGDOLL && actor.getGroup() != PAG_DYNAMIC_BODY) return;
  const auto* owner = static_cast<const PhysOwnerHeader*>(actor.userData);
  if (!owner) return;
  if (owner->kind == RAGDOLL_BODY_KIND && PersonEntityDead(owner->objectIndex)) {
    lookedAtBody = owner->objectIndex;
  } else if (owner->kind == GOK_TOOL) {
    if (const PlacedTool* t = GetPlacedTool(owner->objectIndex)) {
      lookedAtTool = owner->objectIndex;
      hint = GetHintText(WeaponNumber(t->toolId));
      // The bars HUD shows it this frame (its message lasts one frame).
      CallUpwardOnce(g_App.menus.showHudMessage, std::wstring(hint.begin(), hint.end()));
    }
  }
}

// Second half of a drop. DropBody leaves the ragdoll kinematic; once more than 0.3 seconds have
// passed, this hands it to the simulation and pushes it along the stored direction. The state test
// is needed because dropTimer also runs while a body is carried and would otherwise let go of it.
void ToolsManager::ReleaseDroppedBody() {
  if (carriedPerson == -1 || state == kCarryingBody || !(dropTimer > kDropDelay)) return;
  // A kinematic body ignores impulses, so it has to be made dynamic and woken before the push.
  SetPersonRagdollKinematic(carriedPerson, false);
  WakeUpPersonRagdoll(carriedPerson);
  AddPersonRagdollImpulse(carriedPerson, Vec3(throwDirection * kThrowImpulse));
  carriedPerson = -1;
}

void ToolsManager::Whistle() {
  whistleTimer = 0;
  const D3DXVECTOR3 at = HeroPosition();
  // The event is posted before the sound setting is checked, so the whistle takes effect in the
  // game even with sound off.
  PostHeroSoundEvent(at, kWhistleRadius);
  if (!GameConfig.soundOn) return;
  if (SoundObject* s = GetSoundObject(kWhistleSound, true)) {
    s->SetPosition(Vec3(at), 0.0f, kWhistleReach, 1.0f);
    s->Play(0, true);
  }
}

bool ToolsManager::TakeBodyRule(bool use) {
  // SelectToolWeapon stands last because it starts a weapon change, which must not happen without
  // a body in view and the use key.
  if (lookedAtBody == -1 || !use || !SelectToolWeapon(bodyName)) return false;
  TakeBody(lookedAtBody);
  state = kCarryingBody;
  return true;
}

void ToolsManager::PutBack(const std::string& name, const D3DXVECTOR3& spot) const {
  // As a dropped weapon, it is not taken again by walking near it for a while
  // (at once it would be, the hero standing by it).
  if (PlacedTool* r = GetPlacedTool(PlaceTool(GetToolId(name), spot, PlacedToolOwnSize)))
    DelayPickUp(*r, g_FrameTiming.gameTime, kPutBackPickUpDelay);
}

void ToolsManager::TakeTool(int32_t index) {
  PlacedTool* t = GetPlacedTool(index);
  if (!t) return;
  // The id and the spot are copied before take runs, because that deletes the actor the spot is
  // read from.
  const int32_t id = t->toolId;
  // What the hero puts back lies down where he takes the new tool from, a
  // little above it so that it settles there: a body made at the eye would
  // start inside his own capsule, and the two would throw each other apart.
  const D3DXVECTOR3 spot = (t->actor ? D3DXVECTOR3(FromPhysXUnits(t->actor->getGlobalPosition())) : t->position) +
                           D3DXVECTOR3(0, kPutBackLift, 0);
  const auto take = [&] {
    t->removed = 1;
    if (NxActor* actor = t->actor) {
      // The pointer is cleared before the body is deleted, so the table entry does not refer to a
      // deleted actor.
      t->actor = nullptr;
      DeleteGameDynBody(actor);
    }
  };
  // A tool that is neither a weapon nor a special subject stays where it is. For a weapon the old
  // name is kept aside before it is overwritten, so that the old weapon can be put back at the
  // spot.
  if (IsWeapon(id)) {
    const std::string carried = weaponName;
    weaponName = GetToolName(WeaponNumber(id));
    SelectToolWeapon(weaponName);
    take();
    if (!carried.empty()) PutBack(carried, spot);
    state = kWeaponInHand;
  }
  if (IsSpecSubject(id)) {
    const std::string name = GetToolName(id);
    // Taking the same subject again only raises the count, so 2 mines become 3. A different one
    // resets the count, which then starts at 1, and puts the old subject back.
    const std::string carried = !subjectName.empty() && subjectName != name ? subjectName : std::string();
    if (!carried.empty()) subjectCount = 0;
    subjectName = name;
    SelectToolWeapon(subjectName);
    ++subjectCount;
    take();
    if (!carried.empty()) PutBack(carried, spot);
    state = kSubjectInHand;
  }
}

void ToolsManager::TakeBody(int32_t person) {
  carriedPerson = person;
  // While kinematic, the ragdoll is not moved by gravity or contacts. DropBody undoes the
  // collision and active changes, ReleaseDroppedBody this one.
  SetPersonRagdollKinematic(person, true);
  DisablePersonRagdollCollision(person);
  if (Person* p = GetPerson(person)) p->active = 0;
}

void ToolsManager::DropBody() {
  if (carriedPerson == -1) return;
  D3DXVECTOR3 d = g_Camera.target - g_Camera.eye;
  // The throw is level whatever the camera's pitch; a view straight down gives a zero direction
  // and so no push.
  d.y = 0;
  if (D3DXVec3Length(&d) > 0) D3DXVec3Normalize(&d, &d);
  throwDirection = d;
  if (Person* p = GetPerson(carriedPerson)) p->active = 1;
  // The order matters: posing puts the ragdoll about the origin, the offset then carries it to the
  // hero, and collision returns only once it is there.
  PoseCarriedBody();
  dropTimer = 0;
  OffsetPersonRagdoll(carriedPerson, Vec3(HeroPosition()), true);
  EnablePersonRagdollCollision(carriedPerson);
}

void ToolsManager::PoseCarriedBody() {
  Person* p = GetPerson(carriedPerson);
  if (!p) return;
  p->poseFlag = 1;
  CEntity* entity = EntityOfPersonOrPlayer(carriedPerson);
  CAnimationHelper* helper = GetAnimationHelper();
  // Without an entity, helper or clip the body keeps poseFlag 1; only a completed pose sets 2.
  const AnimationDesc* anim = entity && helper ? helper->soldier.PickDropDeadAnim(entity) : nullptr;
  if (!anim) return;
  // The body lies as its "drop_dead" clip's first frame, turned as the hero
  // looks, its ragdoll bodies on its bones about the origin (the drop moves
  // them to the hero).
  if (const Person* hero = GetPerson(MainHeroIndex)) p->yaw = hero->yaw;
  const MotionEntry* e = FindMotion(PersonAnimSet(*p), uint32_t(anim->id));
  PersAnimController* c = p->animController;
  if (!e || !c) return;
  // The bones must be updated first, since the ragdoll is placed from the world matrices this call
  // is meant to refresh.
  c->UpdateBones(e->firstFrame);
  PlaceRagdollAtBones(carriedPerson, c->worldMatrices);
  p->poseFlag = 2;
}

bool ToolsManager::HeroPassedEventMark() const {
  const Person* hero = GetPerson(MainHeroIndex);
  const AnimationSet* set = hero ? PersonAnimSet(*hero) : nullptr;
  if (!set) return false;
  // The range takes in the first frame and leaves out the last: moving from 10.6 to 12.3 tests
  // frames 10 and 11, and the next step starts at 12. A mark is therefore neither skipped nor
  // found twice during steady play. A frame number that went backwards tests nothing.
  const int from = int(std::floor(hero->trackB.lastFrame)), to = int(std::floor(hero->trackB.frame));
  const int last = std::min(to, int(set->eventCodes.size()));
  for (int f = std::max(from, 0); f < last; ++f)
    if (set->eventCodes[size_t(f)] != 0) return true;
  return false;
}

// Called once a frame while a subject is used. The first call starts the change to slot 98, a
// later one applies the effect at the motion's event mark, and the use ends when the hero has left
// that slot. When the change cannot start, the effect is applied in the first call.
void ToolsManager::UseStep() {
  // The player's actions rest while the subject is used.
  InputBlock = 1;
  g_HeroWeapon.controllerBusy = 1;
  bool applyNow = false;
  if (!useStarted) {
    // Without a person bound to the use slot there is no motion to wait for:
    // the subject is used at once.
    applyNow = StartHeroWeaponChange(kUseSlot / 10, kUseSlot % 10) == -1;
    useStarted = 1;
    useApplied = 0;
  }
  if (!useApplied && (applyNow || HeroPassedEventMark())) {
    // Set before the effect so that further marks in the same motion do not apply it again.
    useApplied = 1;
    if (subjectName == "bighealthpowerup")
      powerUp = std::make_unique<HealthPowerUp>();
    else if (subjectName == "mine")
      powerUp = std::make_unique<CMineInstallPowerUp>(mineMatrix);
    // One piece is used up whether or not its name has a power-up. With the last one the name is
    // cleared as well, so no subject is left to select.
    if (--subjectCount <= 0) {
      subjectCount = 0;
      subjectName.clear();
    }
  }
  // A change still running or pending must not count as having left the slot, or the use would end
  // right after it began.
  const bool changing = g_WeaponSlots.changing || g_WeaponSlots.pendingGroup != -1;
  if (useStarted && !changing && HeroSlotNumber() != kUseSlot) {
    SelectToolWeapon(noWeaponName);
    state = kBareHands;
    // Resets the start flag for the next use and returns the input blocked at the top of this
    // method.
    useStarted = 0;
    g_HeroWeapon.controllerBusy = 0;
    InputBlock = 0;
  }
}
