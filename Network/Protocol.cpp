/*
 * Encodes and decodes the composite fields that NetWriter and NetReader pass on: texts, vectors
 * and matrices. Each reader must take its values in the order its writer puts them. A vector or
 * matrix whose read fails may be left partly filled.
 */
#include "Network/Protocol.h"

void WriteNetText(BitStream& out, const std::string& text) {
  out.Write(int32_t(text.size()));
  if (!text.empty()) out.WriteBits(reinterpret_cast<const unsigned char*>(text.data()), int(text.size() * 8));
}

bool ReadNetText(BitStream& in, std::string& text) {
  unsigned int start = in.GetReadOffset();
  int32_t n = 0;
  if (!in.Read(n)) return false;
  // The range tests come first so that the product stays small: at most 256 * 8 = 2048 bits.
  if (n < 0 || n > kMaxNetTextLength || unsigned(n) * 8u > in.GetNumberOfUnreadBits()) {
    in.SetReadOffset(start);
    return false;
  }
  // Reading into a local string leaves the caller's text unchanged on failure.
  std::string s(size_t(n), '\0');
  if (n > 0 && !in.ReadBits(reinterpret_cast<unsigned char*>(&s[0]), n * 8)) {
    in.SetReadOffset(start);
    return false;
  }
  text.swap(s);
  return true;
}

void WriteNetVector(BitStream& out, const Vec3& v) {
  out.Write(v.x);
  out.Write(v.y);
  out.Write(v.z);
}

bool ReadNetVector(BitStream& in, Vec3& v) { return in.Read(v.x) && in.Read(v.y) && in.Read(v.z); }

void WriteNetMatrix(BitStream& out, const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.Write(m.m[r][c]);
}

bool ReadNetMatrix(BitStream& in, D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!in.Read(m.m[r][c])) return false;
  return true;
}
