// The ".pesav" file of a saved game: the number of emitters, then for each in
// name order its name, its ".emt" file name and its 107-byte block of fields
// (values, little-endian, in the order of the record). Read back through the
// checked archive; the engine instances are loaded again from the file names.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include <cmath>
#include <exception>
#include <string>

#include "ScriptEmitters/ParticleEmitters.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "Platform/MathHelpers.h"

namespace {

template <class A>
void Serialize(A& ar, D3DXVECTOR3& v) {
  ar& v.x& v.y& v.z;
}

// The instance index goes through `index`: a loaded one belongs to the saving
// run and never reaches the record (whose destructor switches its instance off).
template <class A>
void SerializeFields(A& ar, ParticleEmitter& e, int32_t& index) {
  ar& index& e.ownerKind& e.ownerIndex& e.active;
  Serialize(ar, e.relPos);
  Serialize(ar, e.dir);
  ar& e.particleSize;
  Serialize(ar, e.volumeSize);
  ar& e.particleLifeTime& e.onlyPosUpdate& e.unbound& e.unboundTime& e.startAlpha& e.endAlpha;
  Serialize(ar, e.globalPos);
  ar& e.reserved;
  Serialize(ar, e.initialVelocity);
  ar& e.autoUnbindTime& e.activeTime;
}


// Why a loaded emitter cannot be taken (empty when it can).
std::string Fault(const ParticleEmitter& e) {
  if (!Finite(e.relPos) || !Finite(e.dir) || !Finite(e.volumeSize) || !Finite(e.globalPos) ||
      !Finite(e.initialVelocity) || !std::isfinite(e.particleSize) || !std::isfinite(e.particleLifeTime) ||
      !std::isfinite(e.unboundTime) || !std::isfinite(e.startAlpha) || !std::isfinite(e.endAlpha) ||
      !std::isfinite(e.autoUnbindTime) || !std::isfinite(e.activeTime))
    return "a value that is not a number";
  return {};
}

}  // namespace

bool ParticleEmittersFactory::Save(std::ostream& out) const {
  try {
    boost::archive::binary_oarchive ar(out);
    const boost::serialization::collection_size_type count(emitters_.size());
    ar << count;
    for (const auto& [name, emitter] : emitters_) {
      std::string key = name;
      int32_t index = emitter->emitterIndex;
      ar << key << emitter->fileName;
      SerializeFields(ar, *emitter, index);
    }
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("The script emitters cannot be saved: ") + e.what());
    return false;
  }
  return bool(out);
}

bool ParticleEmittersFactory::Load(std::istream& in) {
  RemoveAllEmitters();
  EmitterMap loaded;
  std::string fault;
  try {
    CheckedBinaryIArchive ar(in);
    boost::serialization::collection_size_type count(0);
    ar >> count;
    for (size_t i = 0; i < size_t(count) && fault.empty(); ++i) {
      std::string name;
      auto e = std::make_unique<ParticleEmitter>();
      int32_t savedIndex = -1;
      ar >> name >> e->fileName;
      SerializeFields(ar, *e, savedIndex);
      if (name.empty())
        fault = "an emitter without a name";
      else if (loaded.count(name))
        fault = "the emitter name [" + name + "] twice";
      else
        fault = Fault(*e);
      if (fault.empty()) loaded[name] = std::move(e);
    }
  } catch (const std::exception& e) {
    fault = e.what();
  }
  if (!fault.empty()) {
    LOG_MSG(3, "The script emitters cannot be loaded: " + fault);
    return false;
  }
  emitters_ = std::move(loaded);
  for (auto& [name, emitter] : emitters_) emitter->emitterIndex = LoadScriptEmitterInstance(emitter->fileName);
  return true;
}
