#pragma once
// Reader of the ASE scene dialect the level designers export: keyword lines,
// bare-number mesh data lines, and meaning carried by name prefixes.
#include <cstdint>
#include <string>

#include "MapBuild/CompileContext.h"
#include "MapBuild/MapScene.h"

namespace mapbuild {

// Lines of a scene read as fixed 1024-byte lines (a longer line continues on
// the next read), with the searches the reader's passes make. A copy reads
// ahead without moving the original; assigning it back moves there.
class AseLines {
 public:
  explicit AseLines(const std::string& text) : text_(&text) { line_[0] = 0; }
  // Reads the next line; false (and an empty line) at the end of the text.
  bool Next();
  // Reads n lines; false when the text ended first.
  bool Skip(int n);
  // The next Next() returns the current line again.
  void Unread() { unread_ = true; }
  void Rewind() {
    pos_ = 0;
    unread_ = false;
    ended_ = false;
    line_[0] = 0;
    lineNumber_ = 0;
    nextLineNumber_ = 1;
    depthBefore_ = depth_ = 0;
  }
  const char* line() const { return line_; }
  // True once a read found the end of the text.
  bool ended() const { return ended_; }
  // Bytes not read yet: every line a count promises takes at least one.
  size_t remaining() const { return text_->size() - pos_; }
  // The number (from 1) of the file line the current line lies on; 0 before
  // the first read.
  uint32_t lineNumber() const { return lineNumber_; }
  // Blocks open before and after the current line: its '{' and '}' outside
  // quoted names counted.
  long depthBefore() const { return depthBefore_; }
  long depth() const { return depth_; }

 private:
  const std::string* text_;
  size_t pos_ = 0;
  bool unread_ = false;
  bool ended_ = false;
  uint32_t lineNumber_ = 0, nextLineNumber_ = 1;
  long depthBefore_ = 0, depth_ = 0;
  bool inQuote_ = false;
  char line_[1024];
};

// The file line where the scene's blocks stop adding up, or 0 when every
// block the scene opens it closes on a line of its own: a '}' that closes no
// block, or the end of the file inside a block. `why` says which. Braces
// inside quoted names do not count.
uint32_t UnbalancedBlockLine(const std::string& text, std::string& why);

// The passes that count objects, lights and object kinds (they size the tables).
void CountSceneObjects(AseLines& lines, MapScene& scene);
// The frame range and the ambient colour.
void ReadSceneHeader(AseLines& lines, MapScene& scene, CompileContext& ctx);
// The object and light counts of the scene block ("*SCENE_GEOMOBJECT_COUNT",
// "*SCENE_LIGHTOBJECT_COUNT"), compared with the blocks the file holds: a
// file cut after some whole objects or lights fails the compile. A scene
// without them (written by another tool) is read as it is.
void CheckSceneCounts(AseLines& lines, const MapScene& scene, CompileContext& ctx);
void ReadMaterials(AseLines& lines, MapScene& scene, CompileContext& ctx);
void ReadLights(AseLines& lines, MapScene& scene, CompileContext& ctx);
void ReadObjects(AseLines& lines, MapScene& scene, CompileContext& ctx);

// Every reading pass in order, from the scene's text (the triangle list,
// materials, lights, portals, mirrors, fog volumes, flames and placed models
// of `scene` are filled).
void ReadAseScene(const std::string& text, MapScene& scene, CompileContext& ctx);

// The camera path of the scene (camera-path mode): `frames` positions in
// engine space and the orientations of the scene's own matrices. False when
// the scene has no target or free camera with a position track.
bool ReadCameraPath(const std::string& text, int32_t frames, std::vector<D3DXVECTOR3>& positions,
                    std::vector<D3DXQUATERNION>& rotations, CompileContext& ctx);

// The world matrix of a placed model from its scene matrix: the model's Y and
// Z axes swapped, the scene matrix, then the conversion to engine space.
D3DXMATRIX PlacedModelMatrix(const D3DXMATRIX& sceneMatrix);

}  // namespace mapbuild
