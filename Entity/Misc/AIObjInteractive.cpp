/*
 * Lets the hero use a placed model: Init ties the object to a model instance and reads its
 * settings from the XML file the instance is named after, and Update then tests whether it can be
 * used now. The tests mix two viewpoints: distance and view angle run from the camera to the
 * physics body, the use sector from the marker's position to the hero's. When all pass, the
 * settings go to the player entity as an event, with the hint chosen by the hero's current tool.
 */
#include "Entity/Misc/AIObjInteractive.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"
#include "Misc/UpwardCall.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Render/TextTables.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

namespace {

constexpr float kDegrees = 57.295776f;

const char* Attribute(const ConfigNode* root, const char* element, const char* attribute) {
  const ConfigNode* node = root ? root->GetChild(element) : nullptr;
  const ConfigAttribute* a = node ? node->GetAttribute(attribute) : nullptr;
  return a ? a->value.c_str() : nullptr;
}

// An absent element or attribute leaves out untouched, so the member's default survives; scale
// applies to file values only.
void ReadFloat(const ConfigNode* root, const char* element, const char* attribute, float scale, float& out) {
  if (const char* v = Attribute(root, element, attribute)) out = float(std::atof(v)) * scale;
}

void ReadInt(const ConfigNode* root, const char* element, const char* attribute, int32_t& out) {
  if (const char* v = Attribute(root, element, attribute)) out = std::atoi(v);
}

std::wstring TextLine(int32_t id) {
  // The zeroed buffer ends the text at its first zero, and gives an empty text when nothing is
  // written to it.
  std::vector<char16_t> buffer(TEXT_BUFFER_CHARS, u'\0');
  LoadTextById(kInteractiveTextFile, id, buffer.data());
  std::wstring text;
  for (char16_t c : buffer) {
    if (!c) break;
    text.push_back(wchar_t(c));
  }
  return text;
}

}  // namespace

bool AIObjInteractive::Init(int32_t instance) {
  if (instance < 0 || size_t(instance) >= g_NakModels.models.size()) return false;
  const NakModel& m = g_NakModels.models[size_t(instance)];
  // The instance and the position must be set before ReadDefinitions, which needs both to place
  // the use point.
  modelInstance = instance;
  definitionsFile = m.instanceName;
  name = definitionsFile;
  position = m.position;
  if (ReadDefinitions()) return true;
  LOG_MSG(3, "Interactive object [" + std::to_string(instance) + "] " + definitionsFile +
                 ": no \"use_point\" element, the object is skipped");
  return false;
}

bool AIObjInteractive::ReadDefinitions() {
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(definitionsFile.c_str()));
  if (!root) return true;
  const ConfigNode* use = root->GetChild("use_point");
  if (!use) return false;
  if (const char* tool = Attribute(root.get(), "use_point", "tool_name")) {
    toolName = tool;
    // Update compares this name letter for letter with the current tool's, so capitals in the file
    // make no difference.
    for (char& c : toolName) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  ReadFloat(root.get(), "use_point", "person_angle", 1, personAngle);
  if (const char* offset = Attribute(root.get(), "use_point", "use_point")) {
    std::istringstream words(offset);
    std::string w[3];
    Vec3 local(0, 0, 0);
    // With fewer than three numbers the offset stays zero and the use point is the model's
    // position. Otherwise the offset is scaled to world units and turned with the model: "0 0 1"
    // on an instance with only a yaw of 90 degrees gives position + (100, 0, 0).
    if (words >> w[0] >> w[1] >> w[2])
      local = Vec3(float(std::atof(w[0].c_str())), float(std::atof(w[1].c_str())), float(std::atof(w[2].c_str()))) *
              100.0f;
    const NakModel& m = g_NakModels.models[size_t(modelInstance)];
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, m.angles.y, m.angles.x, m.angles.z);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &local, &rotation);
    usePoint = position + Vec3(turned);
  }
  ReadFloat(root.get(), "person_sector", "angle", 1, viewAngle);
  // Update compares both distances with world units, so 3 in the file becomes 300.
  ReadFloat(root.get(), "person_sector", "maximal_distance", 100, maximalDistance);
  ReadFloat(root.get(), "person_sector", "minimal_distance", 100, minimalDistance);
  ReadFloat(root.get(), "object_sector", "rot_angle", 1, sectorTurn);
  ReadFloat(root.get(), "object_sector", "sector_angle", 1, sectorHalfAngle);
  ReadInt(root.get(), "motions", "person_motion", personMotion);
  ReadInt(root.get(), "motions", "object_motion", objectMotion);
  if (const char* sound = Attribute(root.get(), "motions", "use_sound")) useSound = sound;
  if (Attribute(root.get(), "help", "need_string")) {
    ReadInt(root.get(), "help", "need_string", needTextId);
    needText = TextLine(needTextId);
  }
  if (Attribute(root.get(), "help", "use_string")) {
    ReadInt(root.get(), "help", "use_string", useTextId);
    useText = TextLine(useTextId);
  }
  if (const char* text = Attribute(root.get(), "script", "script")) script = text;
  return true;
}

bool AIObjInteractive::BodyPosition(Vec3* at) const {
  if (!g_Physics || modelInstance < 0 || size_t(modelInstance) >= g_Physics->m_modelBodies.size()) return false;
  NxActor* actor = g_Physics->m_modelBodies[size_t(modelInstance)].actor;
  if (!actor) return false;
  const NxVec3 p = actor->getGlobalPosition();
  *at = Vec3(p.x, p.y, p.z) * 100.0f;
  return true;
}

float AIObjInteractive::GetCameraDistance() const {
  Vec3 body;
  // FLT_MAX lies outside any ordinary distance window, so Update stops at its first test when
  // there is no body and doesn't reach the 0 of GetViewAngle.
  if (!BodyPosition(&body)) return FLT_MAX;
  return (body - Vec3(g_Camera.eye)).Length();
}

float AIObjInteractive::GetViewAngle() const {
  Vec3 body;
  if (!BodyPosition(&body)) return 0;
  D3DXVECTOR3 v = g_Camera.target - g_Camera.eye, w = body - Vec3(g_Camera.eye);
  D3DXVec3Normalize(&v, &v);
  D3DXVec3Normalize(&w, &w);
  // Rounding can push the dot product of two unit vectors just past 1, where acos would give NaN;
  // the clamp prevents that.
  return std::acos(std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&v, &w)))) * kDegrees;
}

// The sector's middle is the model's +X axis turned about the vertical by sectorTurn, and
// sectorHalfAngle reaches to either side of it; height is ignored. With the axis along world +X
// and a half angle of 45, an offset of x 100, z 50 lies at about 27 degrees and is inside, while x
// 50, z 100 lies at about 63 and is outside.
bool AIObjInteractive::InSector(const Vec3& p) const {
  const float yaw = modelInstance >= 0 && size_t(modelInstance) < g_NakModels.models.size()
                        ? g_NakModels.models[size_t(modelInstance)].angles.y
                        : 0.0f;
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, sectorTurn / kDegrees + yaw);
  D3DXVECTOR3 x(1, 0, 0), axis;
  D3DXVec3TransformNormal(&axis, &x, &turn);
  D3DXVECTOR3 t(p.x - position.x, 0, p.z - position.z);
  D3DXVec3Normalize(&t, &t);
  const float angle = std::acos(std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&axis, &t)))) * kDegrees;
  return angle <= sectorHalfAngle;
}

void AIObjInteractive::Update(float) {
  const float d = GetCameraDistance();
  // Both limits are exclusive: with the defaults 50 and 300, a camera at exactly 300 is too far
  // away.
  if (!(minimalDistance < d && d < maximalDistance)) return;
  const Person* hero = GetPerson(MainHeroIndex);
  if (!hero || !InSector(hero->position)) return;
  const float a = GetViewAngle();
  if (!(a < viewAngle)) return;
  CEntityManager* manager = GetEntityManager();
  CEntity* player = manager ? manager->GetPlayer() : nullptr;
  if (!player) return;
  InteractiveObjectDesc desc;
  desc.objectPosition = position;
  desc.viewAngle = a;
  desc.usePoint = usePoint;
  desc.script = script;
  desc.modelInstance = uint32_t(modelInstance);
  desc.personAngle = personAngle;
  // An unset motion, -1, travels as 0xFFFFFFFF in these unsigned fields.
  desc.personMotion = uint32_t(personMotion);
  desc.objectMotion = uint32_t(objectMotion);
  desc.useSound = useSound;
  int32_t tool = CallUpwardOnce(g_App.tools.heroCurrentTool);
  // Numbers from 9900 up are shifted down before the name is looked up: 9903 becomes 3.
  if (tool >= 9900) tool -= 9900;
  desc.hasTool = CallUpwardOnce(g_App.tools.toolName, tool) == toolName;
  desc.useText = desc.hasTool ? useText : needText;
  desc.textId = uint32_t(desc.hasTool ? useTextId : needTextId);
  auto* event = new CInteractiveObjectEvent();
  event->SetDesc(desc);
  event->target = player;
  CEventDispatcher::Get().PostEvent(event);
}
