/*
 * Turns the vehicle description files into a table queried by lower-case name. LoadVehicleInfos
 * lists the folder and hands each file to ReadVehicleInfo, which splits every value at semicolons
 * and passes it, by its section, to the reader that fills the matching part of one VehicleInfo.
 * The finished description then goes into the single shared table, and lookups give out copies.
 * Keys that no reader knows are ignored.
 */
#include "Vehicles/VehicleInfo.h"

#include <algorithm>
#include <cctype>

#include "Boxes/ConfigUtils.h"
#include "Misc/Conversions.h"
#include "Misc/LogMgr.h"
#include "Platform/MathHelpers.h"
#include "persons/Model.h"

namespace {

// The length of the suffix every description file carries after the name.
constexpr size_t kSuffixLength = 9;

struct VehicleInfoTable {
  std::map<std::string, VehicleInfo> infos;
  bool loaded = false;
};

VehicleInfoTable& Table() {
  static VehicleInfoTable table;
  return table;
}


// The value's ";" parts, trimmed; empty parts are kept in place.
std::vector<std::string> Parts(const std::string& value) {
  // There is at least one part even for an empty value, which is why callers may read parts[0]
  // unchecked. For example, "a; b;" gives "a", "b" and an empty third part.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = value.find(';', start);
    std::string part = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    ConfigUtils::Trim(part);
    parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// The numbers of a part written with spaces or commas between them.
std::vector<std::string> Numbers(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Exactly three numbers are needed. With two or four the result is the zero vector, even for a
// field with another default, such as a scale.
NxVec3 Vector(const std::string& text) {
  std::vector<std::string> n = Numbers(text);
  if (n.size() != 3) return NxVec3(0, 0, 0);
  return NxVec3(ToFloatDef(n[0], 0), ToFloatDef(n[1], 0), ToFloatDef(n[2], 0));
}

float Number(const std::string& text, float fallback) { return ToFloatDef(text, fallback); }

// The key must equal a prefix joined to the suffix, so "doorLeftMesh" with "Mesh" gives
// info.doorLeft. The result points into info; null lets the caller try the next suffix.
VehicleExtraModel* ExtraModel(VehicleInfo& info, const std::string& key, const char* suffix) {
  const std::string prefixes[4] = {"cabin", "doorLeft", "doorRight", "cargo"};
  VehicleExtraModel* models[4] = {&info.cabin, &info.doorLeft, &info.doorRight, &info.cargo};
  for (int i = 0; i < 4; ++i)
    if (key == prefixes[i] + suffix) return models[i];
  return nullptr;
}

void ReadSound(VehicleInfo& info, const std::string& key, const std::string& first) {
  // The order follows VehicleSoundKind, since the position is the index into sounds: "idle" is at
  // 2, the value of VS_IDLE. No key fills VS_SPARE.
  const char* keys[5] = {"start", "stop", "idle", "g1", "g1cruise"};
  for (int i = 0; i < 5; ++i)
    if (key == keys[i]) info.sounds[i] = first;
}

void ReadUser(VehicleInfo& info, const std::string& key, const std::vector<std::string>& parts) {
  const std::string& first = parts[0];
  if (key == "boomRigidEmitters" || key == "boomParticleEmitters") {
    auto& list = key == "boomRigidEmitters" ? info.boomRigidEmitters : info.boomParticleEmitters;
    for (const std::string& p : parts)
      if (!p.empty()) list.push_back(p);
    return;
  }
  if (first.empty()) return;
  // The m declared in this condition stays in scope through the whole chain, so later tests can
  // reassign it. The mesh is loaded while the description is being read, and only its table index
  // is kept.
  if (VehicleExtraModel* m = ExtraModel(info, key, "Mesh")) m->model = LoadMeshSlot(first.c_str(), 0, 0);
  else if ((m = ExtraModel(info, key, "Offset"))) m->offset = Vector(first);
  else if ((m = ExtraModel(info, key, "Rotate"))) m->rotate = Vector(first);
  else if ((m = ExtraModel(info, key, "Scale"))) m->scale = Vector(first);
  else if (key == "cameraLocalPosition") info.cameraLocalPosition = Vector(first);
  else if (key == "camHLim") info.camHLim = Number(first, 0);
  else if (key == "camVLim") info.camVLim = Number(first, 0);
  else if (key == "camHRot") info.camHRot = Number(first, 0);
  else if (key == "camVRot") info.camVRot = Number(first, 0);
}

void ReadGear(VehicleInfo& info, const std::string& key, const std::vector<std::string>& parts) {
  NxVehicleGearDesc& g = info.gearDesc;
  if (key == "forwardGearRatios") {
    // Ratios go by position, so an empty part takes its place as 0 and does not shift the later
    // ones: "3;;1" sets 3, 0 and 1. Parts past kMaxForwardGears are dropped. The gear count comes
    // from nbForwardGears, not from this list.
    for (size_t i = 0; i < parts.size() && i < kMaxForwardGears; ++i) g.forwardGearRatios[i] = Number(parts[i], 0);
    return;
  }
  const std::string& first = parts[0];
  if (first.empty()) return;
  if (key == "defaultSet" && first == "setToCorvette") g.setToCorvette();
  else if (key == "nbForwardGears") g.nbForwardGears = ToUIntDef(first, 0);
  else if (key == "backwardGearRatio") g.backwardGearRatio = Number(first, 0);
}

void ReadMotor(VehicleInfo& info, const std::string& key, const std::vector<std::string>& parts) {
  NxVehicleMotorDesc& m = info.motorDesc;
  if (key == "torqueCurve") {
    // Each part is one point of the curve: "1000 400; 3000 550" inserts 400 at 1000 and 550 at
    // 3000. A part without exactly two numbers goes in as the point 0, 0.
    for (const std::string& p : parts) {
      std::vector<std::string> n = Numbers(p);
      if (n.size() == 2)
        m.torqueCurve.insert(ToFloatDef(n[0], 0), ToFloatDef(n[1], 0));
      else
        m.torqueCurve.insert(0, 0);
    }
    return;
  }
  const std::string& first = parts[0];
  if (first.empty()) return;
  if (key == "defaultSet" && first == "setToCorvette") m.setToCorvette();
  else if (key == "defaultSet" && first == "setToDefault") m.setToDefault();
  else if (key == "maxRpmToGearUp") m.maxRpmToGearUp = Number(first, 100);
  else if (key == "minRpmToGearDown") m.minRpmToGearDown = Number(first, 10);
  else if (key == "maxRpm") m.maxRpm = Number(first, 100);
  else if (key == "minRpm") m.minRpm = Number(first, 10);
}

void ReadWheel(VehicleInfo& info, const std::string& key, const std::string& first) {
  // The second argument of Number is the fallback for text that is not a number; a key missing
  // from the file leaves the member's own default instead.
  WheelDesc& w = info.wheelTemplate;
  if (key == "wheelWidth") w.wheelWidth = Number(first, 0.1f);
  else if (key == "wheelSuspension") w.wheelSuspension = Number(first, 0);
  else if (key == "springRestitution") w.springRestitution = Number(first, 0);
  else if (key == "springDamping") w.springDamping = Number(first, 0);
  else if (key == "springBias") w.springBias = Number(first, 0);
  else if (key == "maxBrakeForce") w.maxBrakeForce = Number(first, 1.0f);
  else if (key == "wheelApproximation") w.wheelApproximation = ToUIntDef(first, 10);
}

void ReadVehicle(VehicleInfo& info, const std::string& key, const std::string& first) {
  VehicleDesc& v = info.vehicleDesc;
  if (key == "mass") v.mass = Number(first, 1.0f);
  else if (key == "motorForce") v.motorForce = Number(first, 1.0f);
  else if (key == "transmissionEfficiency") v.transmissionEfficiency = Number(first, 1.0f);
  else if (key == "differentialRatio") v.differentialRatio = Number(first, 1.0f);
  else if (key == "steeringMaxAngle") v.steeringMaxAngle = Number(first, 30.0f);
  else if (key == "digitalSteeringDelta") v.digitalSteeringDelta = Number(first, 0.04f);
  else if (key == "maxVelocity") v.maxVelocity = Number(first, 1.0f);
  else if (key == "centerOfMass") v.centerOfMass = Vector(first);
}

}  // namespace

void ReadVehicleInfo(const std::string& path, const std::string& name) {
  // Built from defaults and stored only at the end, so nothing of an earlier description of the
  // same name carries over.
  VehicleInfo info;
  info.name = name;
  IniSectionMap ini;
  ConfigUtils::LoadIni(ini, path, "\t:=", true);
  for (const auto& section : ini) {
    const std::string& s = section.first;
    for (const auto& entry : section.second) {
      const std::string& key = entry.first;
      if (key.find('#') != std::string::npos || key.find("//") != std::string::npos) continue;
      if (entry.second.empty()) continue;
      const std::vector<std::string> parts = Parts(entry.second);
      const std::string& first = parts[0];
      // These three sections get all parts because some of their keys hold lists, whose first part
      // may be empty. The others use the first part only, so an empty one is skipped before
      // reaching them.
      if (s == "user") {
        ReadUser(info, key, parts);
      } else if (s == "gear") {
        ReadGear(info, key, parts);
      } else if (s == "motor") {
        ReadMotor(info, key, parts);
      } else if (first.empty()) {
        continue;
      } else if (s == "sound") {
        ReadSound(info, key, first);
      } else if (s == "wheel") {
        ReadWheel(info, key, first);
      } else if (s == "vehicle") {
        ReadVehicle(info, key, first);
      }
    }
  }
  Table().infos[name] = std::move(info);
}

void LoadVehicleInfos() {
  VehicleInfoTable& table = Table();
  std::vector<std::string> paths, names;
  ConfigUtils::ListDirectory("scripts/vehicles", paths, names);
  if (!paths.empty()) {
    table.infos.clear();
    for (size_t i = 0; i < paths.size(); ++i) {
      // A name of nine characters or fewer would leave an empty key, which FindVehicleInfo
      // refuses. "Jeep_desc.txt" has 13, so its first four remain and are stored as "jeep".
      if (names[i].size() <= kSuffixLength) {
        LOG_MSG(2, "Vehicle description skipped, its name is too short: " + names[i]);
        continue;
      }
      ReadVehicleInfo(paths[i], Lower(names[i].substr(0, names[i].size() - kSuffixLength)));
    }
  }
  table.loaded = true;
}

// The name is matched as given, without lower-casing, so it has to come in the form
// VehicleNameOfMesh returns. On failure out is not touched.
bool FindVehicleInfo(const std::string& name, VehicleInfo& out) {
  if (name.empty()) return false;
  auto it = Table().infos.find(name);
  if (it == Table().infos.end()) return false;
  out = it->second;
  return true;
}

bool VehicleInfosLoaded() { return Table().loaded; }

void ResetVehicleInfos() {
  Table().infos.clear();
  Table().loaded = false;
}

// "Models\Cars\Jeep.3ds" gives "jeep". The last four characters are cut whatever they are, and a
// shorter name gives an empty string, which finds no description.
std::string VehicleNameOfMesh(const std::string& meshFile) {
  if (meshFile.size() < 4) return std::string();
  std::string name = Lower(meshFile.substr(0, meshFile.size() - 4));
  const size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}
