/*
 * Turns behaviors into one byte block and back, and runs the list that owns them. Saving collects
 * the block in memory and writes it out in one call; loading builds the new behaviors aside and
 * swaps them in only once the whole block has parsed. The block carries no field names or sizes,
 * so each Write and its matching Read must keep the same order. A finished behavior leaves a null
 * entry in the list, which the loops skip and the next Update removes.
 */
#include "Object/OBehavior/ObjectBehavior.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>

#include "Entity/EntityManager.h"
#include "Misc/LogMgr.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "Object/OBehavior/ObjectBehaviorIo.h"
#include "Object/OBehavior/TurretOBehavior.h"

// ---- the block's values ---------------------------------------------------------------

namespace {
constexpr uint32_t kMaxString = 4096;
constexpr uint32_t kMaxBehaviors = 65536;
}  // namespace

// Shifting the bytes out one by one fixes their order whatever the machine: 0x01020304 is stored
// as 04 03 02 01.
void BehaviorWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
}
void BehaviorWriter::F32(float v) {
  uint32_t u;
  // Copies the bit pattern, so the float comes back exactly as it was.
  std::memcpy(&u, &v, 4);
  U32(u);
}
void BehaviorWriter::M4(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) F32(m.m[r][c]);
}
void BehaviorWriter::Str(const std::string& s) {
  U32(uint32_t(s.size()));
  bytes.insert(bytes.end(), s.begin(), s.end());
}
// Three floats, then four flags, 16 bytes in all; BehaviorReader::Timer takes them in this same
// order.
void BehaviorWriter::Timer(const CAlarmTimer& t) {
  F32(t.elapsed), F32(t.start), F32(t.duration);
  Bool(t.autoRestart), Bool(t.updateOnQuery), Bool(t.expired), Bool(t.active);
}

const uint8_t* BehaviorReader::Take(size_t n) {
  // Compares n with what is left instead of adding it to at_, so that a huge length cannot wrap
  // round. at_ never passes size_, so the subtraction cannot wrap either.
  if (size_ - at_ < n) throw BehaviorBlockError("the block ends early");
  const uint8_t* p = data_ + at_;
  at_ += n;
  return p;
}
uint32_t BehaviorReader::U32() {
  const uint8_t* p = Take(4);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float BehaviorReader::AnyF32() {
  const uint32_t u = U32();
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
float BehaviorReader::F32() {
  const float v = AnyF32();
  if (!std::isfinite(v)) throw BehaviorBlockError("a value is not finite");
  return v;
}
bool BehaviorReader::Bool() {
  const uint8_t b = *Take(1);
  if (b > 1) throw BehaviorBlockError("a flag is neither 0 nor 1");
  return b == 1;
}
Vec3 BehaviorReader::V3() {
  Vec3 v;
  v.x = F32(), v.y = F32(), v.z = F32();
  return v;
}
D3DXMATRIX BehaviorReader::M4() {
  D3DXMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = F32();
  return m;
}
std::string BehaviorReader::Str() {
  const uint32_t n = U32();
  if (n > kMaxString) throw BehaviorBlockError("a name is too long");
  const uint8_t* p = Take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}
CAlarmTimer BehaviorReader::Timer() {
  CAlarmTimer t;
  t.elapsed = F32(), t.start = F32();
  // Read without the finite check, because a turret with a rate of 0 stores an infinite period.
  // NaN needs its own test, since NaN < 0 is false.
  t.duration = AnyF32();
  if (std::isnan(t.duration) || t.duration < 0) throw BehaviorBlockError("a timer's duration is out of range");
  t.autoRestart = Bool(), t.updateOnQuery = Bool(), t.expired = Bool(), t.active = Bool();
  return t;
}
int32_t BehaviorReader::Range(int32_t lo, int32_t hi, const char* what) {
  const int32_t v = I32();
  if (v < lo || v > hi) throw BehaviorBlockError(std::string(what) + " is out of range");
  return v;
}

// ---- the base -------------------------------------------------------------------------

CObjectBehavior::CObjectBehavior() { D3DXMatrixIdentity(&world); }

void CObjectBehavior::UpdateMatrix() {
  // This call overwrites the whole matrix, so the translation has to be set after it.
  D3DXMatrixRotationYawPitchRoll(&world, angles.y, angles.x, angles.z);
  world._41 = position.x, world._42 = position.y, world._43 = position.z;
}

void CObjectBehavior::Write(BehaviorWriter& out) const {
  out.V3(position), out.V3(angles), out.M4(world), out.Str(name);
}

void CObjectBehavior::Read(BehaviorReader& in) {
  position = in.V3(), angles = in.V3(), world = in.M4(), name = in.Str();
}

bool SafeDataPath(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    // Whole parts between slashes are compared: "a/../b" is refused at its second part, while
    // "a..b" is a single part and passes.
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// ---- the manager ----------------------------------------------------------------------

CObjectBehaviorManager::~CObjectBehaviorManager() { DeletePtrVector(behaviors_); }

void CObjectBehaviorManager::Add(CObjectBehavior* behavior) {
  if (!behavior) return;
  behavior->manager = this;
  behaviors_.push_back(behavior);
}

void CObjectBehaviorManager::Update() {
  // Entries are removed only here, before the loop, so the indexes below stay valid during the
  // whole pass.
  behaviors_.erase(std::remove(behaviors_.begin(), behaviors_.end(), nullptr), behaviors_.end());
  // By index: a behavior added meanwhile is appended and stepped in this pass.
  for (size_t i = 0; i < behaviors_.size(); ++i) {
    CObjectBehavior* b = behaviors_[i];
    if (!b || !b->Update()) continue;
    // Update may have appended a behavior and moved the vector's storage, so the entry is indexed
    // anew; a reference taken before the call could dangle.
    delete behaviors_[i];
    behaviors_[i] = nullptr;
  }
}

void CObjectBehaviorManager::NotifyModelUpdated(int32_t instance) {
  for (CObjectBehavior* b : behaviors_)
    if (b) b->OnModelUpdated(instance);
}

bool CObjectBehaviorManager::Save(std::ostream& out) const {
  BehaviorWriter w;
  uint32_t count = 0;
  // Null entries are left out of the count because they get no record; otherwise the reader would
  // expect too many.
  for (const CObjectBehavior* b : behaviors_) count += b ? 1 : 0;
  w.U32(count);
  for (const CObjectBehavior* b : behaviors_) {
    if (!b) continue;
    w.I32(b->Kind());
    b->Write(w);
  }
  out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
  return bool(out);
}

bool CObjectBehaviorManager::Load(std::istream& in) {
  const std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Owned by unique_ptr until the block is accepted, so a throw halfway frees those already built.
  std::vector<std::unique_ptr<CObjectBehavior>> loaded;
  // An empty block: a file written while no behavior manager existed.
  if (!block.empty()) {
    try {
      BehaviorReader r(block.data(), block.size());
      const uint32_t count = r.U32();
      if (count > kMaxBehaviors) throw BehaviorBlockError("too many behaviors");
      for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<CObjectBehavior> b;
        // Range refuses an unknown kind, so the default case is reached by the base kind alone.
        switch (r.Range(OBEHAVIOR_BASE, OBEHAVIOR_TURRET, "a behavior's kind")) {
          case OBEHAVIOR_MISSILE: b = std::make_unique<CMissileOBehavior>(); break;
          case OBEHAVIOR_TURRET: b = std::make_unique<CTurretOBehavior>(); break;
          default: b = std::make_unique<CObjectBehavior>(); break;
        }
        b->Read(r);
        loaded.push_back(std::move(b));
      }
      // Bytes left over mean that the fields were not read as they were written, so the block is
      // refused.
      if (!r.AtEnd()) throw BehaviorBlockError("bytes follow the last behavior");
    } catch (const BehaviorBlockError& e) {
      LOG_MSG(3, std::string("Object behaviors refused: ") + e.what());
      return false;
    }
  }
  // Nothing refuses the block from here on. An empty block arrives with an empty list, which
  // clears the old behaviors and still counts as success.
  DeletePtrVector(behaviors_);
  for (auto& b : loaded) behaviors_.push_back(b.release());
  // A second loop, so that the list is complete before the first Relink runs.
  for (CObjectBehavior* b : behaviors_) b->Relink(this);
  return true;
}

CObjectBehaviorManager* GameObjectBehaviors() {
  CEntityManager* m = GetEntityManager();
  return m ? m->ObjectBehaviors() : nullptr;
}
