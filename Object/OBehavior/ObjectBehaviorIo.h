#pragma once
// The object behaviors' saved block: little-endian 32-bit values, bytes for
// booleans, strings as a 32-bit length and their bytes. The reader throws
// BehaviorBlockError on a short block or a value out of its range.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

struct BehaviorBlockError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BehaviorWriter {
 public:
  void U32(uint32_t v);
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v);
  void Bool(bool v) { bytes.push_back(v ? 1 : 0); }
  void V3(const Vec3& v) { F32(v.x), F32(v.y), F32(v.z); }
  void M4(const D3DXMATRIX& m);
  void Str(const std::string& s);
  void Timer(const CAlarmTimer& t);
  std::vector<uint8_t> bytes;
};

class BehaviorReader {
 public:
  BehaviorReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t U32();
  int32_t I32() { return int32_t(U32()); }
  // A finite value (a damaged block carries no NaN or infinity).
  float F32();
  bool Bool();
  Vec3 V3();
  D3DXMATRIX M4();
  std::string Str();
  // Its duration may be infinite (a rate of 0); the other values finite.
  CAlarmTimer Timer();
  // An int32 within [lo, hi].
  int32_t Range(int32_t lo, int32_t hi, const char* what);
  bool AtEnd() const { return at_ == size_; }

 private:
  float AnyF32();
  const uint8_t* Take(size_t n);
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
