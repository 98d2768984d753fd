// The tools manager's record in a saved game, and its entries.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <cmath>
#include <istream>
#include <ostream>

#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "ToolsManager/ToolsManager.h"

namespace {

// The saved values, field by field in the manager's order. The power-up is its
// kind (-1 none), its base fields and then its own (the health amount or the
// mine matrix).
struct Record {
  int32_t state = kBareHands;
  std::string noWeaponName, bodyName, weaponName, subjectName;
  int32_t subjectCount = 0;
  float dropTimer = 0, whistleTimer = 0;
  int32_t carriedPerson = -1;
  // Vectors and matrices are held as plain float arrays, which the archive writes element by
  // element without needing to know the D3DX types.
  float throwDirection[3] = {0, 0, 0};
  int32_t lookedAtBody = -1, lookedAtTool = -1;
  std::vector<std::string> weaponNames, subjectNames;
  uint8_t useStarted = 0, useApplied = 0;
  int32_t powerUpKind = kNoPowerUp;
  float elapsed = 0, duration = 0;
  std::string powerUpName;
  int32_t storedKind = kNoPowerUp;
  float amount = 0;
  float powerUpMatrix[16] = {};
  float mineMatrix[16] = {};

  // One template serves both directions: `&` writes with an output archive and reads with an input
  // one. The order of the fields is therefore the file format, and moving, adding or removing one
  // makes existing saves unreadable, since the version argument is ignored.
  template <class A>
  void serialize(A& ar, unsigned) {
    ar& state& noWeaponName& bodyName& weaponName& subjectName& subjectCount& dropTimer& whistleTimer& carriedPerson&
        throwDirection& lookedAtBody& lookedAtTool& weaponNames& subjectNames& useStarted& useApplied& powerUpKind;
    // When loading, the kind has just been read by the statement above, so these tests pick
    // exactly the fields that were written. With kind -1 the mine matrix follows at once.
    if (powerUpKind != kNoPowerUp) {
      ar& elapsed& duration& powerUpName& storedKind;
      if (powerUpKind == kHealthPowerUp) ar& amount;
      if (powerUpKind == kMineInstallPowerUp) ar& powerUpMatrix;
    }
    ar& mineMatrix;
  }

  // Power-up fields that were not read still hold their zero defaults, so they can be tested along
  // with the rest whatever the kind is.
  bool Finite() const {
    std::vector<float> all = {dropTimer, whistleTimer, elapsed, duration, amount};
    all.insert(all.end(), throwDirection, throwDirection + 3);
    all.insert(all.end(), powerUpMatrix, powerUpMatrix + 16);
    all.insert(all.end(), mineMatrix, mineMatrix + 16);
    for (float f : all)
      if (!std::isfinite(f)) return false;
    return true;
  }

  // Gives the reason for refusing the record, or an empty string when it is sound. It runs after
  // the whole record has been read and before Load touches the manager.
  std::string Fault() const {
    if (state < kBareHands || state > kCarryingBody) return "a state outside 0 to 4";
    if (useStarted > 1 || useApplied > 1) return "a use flag other than 0 and 1";
    if (powerUpKind < kNoPowerUp || powerUpKind > kMineInstallPowerUp) return "an unknown power-up kind";
    // The kind is stored twice, and Save fills both from one value, so a difference means the data
    // is damaged or out of step.
    if (powerUpKind != kNoPowerUp && storedKind != powerUpKind) return "a power-up whose kinds differ";
    if (subjectCount < 0) return "a negative subject count";
    if (carriedPerson < -1) return "a carried person below -1";
    if (!Finite()) return "a value that is not a number";
    return {};
  }
};

// Row by row: element 6 is row 1, column 2. FromFloats uses the same mapping, so a matrix survives
// the round trip unchanged.
void ToFloats(const D3DXMATRIX& m, float* out) {
  for (int i = 0; i < 16; ++i) out[i] = m.m[i / 4][i % 4];
}
D3DXMATRIX FromFloats(const float* in) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = in[i];
  return m;
}

}  // namespace

bool ToolsManager::Save(std::ostream& out) const {
  Record r;
  r.state = state;
  r.noWeaponName = noWeaponName, r.bodyName = bodyName, r.weaponName = weaponName, r.subjectName = subjectName;
  r.subjectCount = subjectCount;
  r.dropTimer = dropTimer, r.whistleTimer = whistleTimer;
  r.carriedPerson = carriedPerson;
  r.throwDirection[0] = throwDirection.x, r.throwDirection[1] = throwDirection.y,
  r.throwDirection[2] = throwDirection.z;
  r.lookedAtBody = lookedAtBody, r.lookedAtTool = lookedAtTool;
  r.weaponNames = weaponNames, r.subjectNames = subjectNames;
  r.useStarted = useStarted, r.useApplied = useApplied;
  // Without a power-up the record keeps its default kind of -1, and serialize then leaves out all
  // the power-up fields.
  if (powerUp) {
    r.powerUpKind = r.storedKind = powerUp->kind;
    r.elapsed = powerUp->elapsed, r.duration = powerUp->duration, r.powerUpName = powerUp->name;
    // The cast gives null for another type of power-up, and the field then stays zero.
    if (const auto* h = dynamic_cast<const HealthPowerUp*>(powerUp.get())) r.amount = h->amount;
    if (const auto* m = dynamic_cast<const CMineInstallPowerUp*>(powerUp.get())) ToFloats(m->matrix, r.powerUpMatrix);
  }
  ToFloats(mineMatrix, r.mineMatrix);
  boost::archive::binary_oarchive ar(out);
  ar << r;
  return bool(out);
}

// Everything is read into a local record first. A read that throws or a fault found afterwards
// returns before the first assignment, which is what keeps the manager unchanged on failure.
bool ToolsManager::Load(std::istream& in) {
  Record r;
  try {
    CheckedBinaryIArchive ar(in);
    ar >> r;
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("The tools manager cannot be loaded: ") + e.what());
    return false;
  }
  const std::string fault = r.Fault();
  if (!fault.empty()) {
    LOG_MSG(3, "The tools manager cannot be loaded: " + fault);
    return false;
  }
  state = r.state;
  noWeaponName = r.noWeaponName, bodyName = r.bodyName, weaponName = r.weaponName, subjectName = r.subjectName;
  subjectCount = r.subjectCount;
  dropTimer = r.dropTimer, whistleTimer = r.whistleTimer;
  carriedPerson = r.carriedPerson;
  throwDirection = D3DXVECTOR3(r.throwDirection[0], r.throwDirection[1], r.throwDirection[2]);
  lookedAtBody = r.lookedAtBody, lookedAtTool = r.lookedAtTool;
  weaponNames = r.weaponNames, subjectNames = r.subjectNames;
  useStarted = r.useStarted, useApplied = r.useApplied;
  // The old power-up goes first, so a record with kind -1 leaves the manager with none.
  powerUp.reset();
  if (r.powerUpKind == kHealthPowerUp) {
    auto h = std::make_unique<HealthPowerUp>();
    h->amount = r.amount;
    powerUp = std::move(h);
  } else if (r.powerUpKind == kMineInstallPowerUp) {
    // The saved special AI objects hold its mine trap already.
    powerUp = std::make_unique<CMineInstallPowerUp>(FromFloats(r.powerUpMatrix), false);
  }
  // The base fields are set after construction, so the saved times and name replace whatever the
  // constructor put there.
  if (powerUp) {
    powerUp->elapsed = r.elapsed, powerUp->duration = r.duration, powerUp->name = r.powerUpName;
  }
  mineMatrix = FromFloats(r.mineMatrix);
  return true;
}

// Each entry asks for the manager when it is called instead of keeping a pointer, because
// ResetToolsManager deletes the object.
void WireToolsManagerGameServices() {
  SetService(g_App.tools.updateToolsManager, [] { GetToolsManager()->Update(); });
  SetService(g_App.tools.saveToolsManager, [](std::ostream& out) { return GetToolsManager()->Save(out); });
  // A load starts from a fresh manager: a refused record leaves it so.
  SetService(g_App.tools.loadToolsManager, [](std::istream& in) {
    ResetToolsManager();
    return GetToolsManager()->Load(in);
  });
}
