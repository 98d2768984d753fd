#pragma once
// Shared set-up of the mesh tests: a fresh working folder with its HTML log and
// an empty model table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Misc/LogMgr.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "tests/TestDir.h"
#include "generators/meshgen/MeshWriter.h"

inline void WriteMesh(const std::string& name, const meshwriter::Mesh& mesh) {
  const auto bytes = meshwriter::Write(mesh);
  TestDir::Write(name, std::string(bytes.begin(), bytes.end()));
}

// Two bones: "Bip01" under "Scene Root" and "Bip01 Head" under it, stored
// head first; a strip of 4 vertices with a weight list, 3 frames of keys and
// two motions.
inline meshwriter::Mesh SkinnedStrip() {
  meshwriter::Mesh m;
  for (int i = 0; i < 4; ++i) {
    m.positions.push_back(D3DXVECTOR3(float(i % 2), float(i / 2) * 10.0f, 0));
    m.normals.push_back(D3DXVECTOR3(0, 0, -2));  // normalised on load
    m.uvs.push_back({float(i % 2), float(i / 2)});
  }
  m.triangles = {0, 1, 2, 1, 3, 2};
  m.frameCount = 3;
  m.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1), D3DXQUATERNION(0, 0.7071f, 0, 0.7071f)};
  m.positionKeys = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 5, 0)};
  meshwriter::Bone head;
  head.name = "Bip01 Head";
  head.parentName = "Bip01";
  head.rotationKeyIndex = {0, 1, -1};
  head.positionKeyIndex = {1, 1, 1};
  head.referenceA = D3DXVECTOR3(1, 2, 3);
  meshwriter::Bone root;
  root.name = "Bip01";
  root.parentName = "Scene Root";
  root.rotationKeyIndex = {0, 0, 0};
  root.positionKeyIndex = {0, -1, 0};
  m.bones = {head, root};
  m.weights.push_back({2, {{5, 0.2f}, {7, 0.5f}, {9, 0.5f}}});
  m.weights.push_back({3, {{0, 0.75f}, {1, 0.25f}}});
  m.motions[0] = {0, 2, 0, 1, 0, 1, 0};
  m.motions[600] = {1, 2, -1, 0.5f, 3, 1, 1};
  m.eventCodes = {0, 7, 0};
  m.frameTexts[1] = "step";
  m.texture = "textures/models/strip.dds";
  return m;
}

class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    log_ = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    ClearModelTable();
  }
  void TearDown() override {
    ClearModelTable();
    delete g_LogMgr;
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }
  // Logged lines containing `text`.
  static int LogCount(const std::string& text) {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  TestDir dir_;
  LogMgr* log_ = nullptr;
};
