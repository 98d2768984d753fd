#pragma once
// COLLADA 1.4 physics documents: the writer, the import and the pieces of the
// import that benchmarks and tests reach directly.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "SceneIO/ScnCollection.h"

namespace SCN {

class StreamFile;

// The root namespace of the documents written.
constexpr const char* kColladaNamespace = "http://www.collada.org/2005/11/COLLADASchema";

// Writes the whole document on an open file; false when a write failed. The file
// name is only printed in the asset block.
bool writeColladaDocument(ScnPhysicsCollection* collection, StreamFile* file, const char* fileName);

// Reads a document from the file (or from `memory`/`length` when given) into a new
// collection; null when it cannot be read or parsed as XML.
ScnPhysicsCollection* importColladaFile(const char* fileName, void* memory, size_t length);

// A float the way the writer prints it: "-INF" for the smallest positive normal
// float, "INF" for FLT_MAX, "1", "0", "-1", else "%.9f" without trailing zeros.
const char* colladaFloatText(float value, char (&buffer)[64]);

// Reads up to `n` floats of a number run: "INF" is FLT_MAX and "-INF" the smallest
// positive normal float (the writer's meaning); other tokens as the stream texts
// read them. Returns how many were read.
int readColladaFloats(const char* text, float* out, int n);

// Gathers welded points: a point within 0.0001 on every axis (and a squared
// distance below 1e-8) of an earlier point is that point (the first such one).
// The grid form finds it through cells of 0.0001; the linear form scans.
class PointWelder {
 public:
  explicit PointWelder(bool grid = true) : grid_(grid) {}
  uint32_t add(const ScnVec3& p);
  ScnVec3Array points;

 private:
  static int64_t Cell(float v);
  static uint64_t Key(int64_t x, int64_t y, int64_t z);
  bool grid_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
};

}  // namespace SCN
