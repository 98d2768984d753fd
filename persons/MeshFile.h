#pragma once
// ".msh" mesh files: LoadMesh reads one into a Model record and builds the
// device buffers, bone order, bone roles, track flags and collider corners.
//
// Layout (little-endian), in file order:
//   head (104 bytes): uint32 version (>= 257), 16-byte signature holding the
//     banner MESH_BANNER anywhere, uint32 vertexCapacity, triangleCount,
//     vertexCount, reserved, boneCount, weightListCount, frameCount,
//     rotationKeyCount, positionKeyCount, then the base matrix as 4 rows of 3
//     float32;
//   then the counted and size-prefixed sections 1 to 83 that ReadMeshImage reads
//   in order (see MeshFile.cpp). Size-prefixed records may be shorter than the
//   in-memory record (older files); a longer one is refused.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "persons/Model.h"

constexpr uint32_t MESH_MIN_VERSION = 257;
constexpr const char* MESH_BANNER = "Kavel engine v1";
constexpr size_t MESH_HEAD_SIZE = 104;

// The mesh messages (captions of the box; the file name is the text).
constexpr const char* MSG_WRONG_FILE = "Wrong File";
constexpr const char* MSG_OLD_MESH = "Old Mesh Format, Please Resave";
constexpr const char* MSG_TOO_MANY_MESHES = "To Many Meshes";

// What mesh loading takes from the renderer beyond its device (RenderDevice,
// Render/RenderDevice.h: without one, meshes load with their data only, as the
// tools need), its live buffer counts and the "bump" and "deffered" settings
// (GameConfig). A loaded mesh file goes to the level's resource map, and its
// materials are marked used in the material table (Render/TextTables.h); the
// resource map is reached through the service `addToResourceMap`
// (Misc/Services.h).
struct ModelRenderSettings {
  uint8_t nPatches = 1;              // buffers get the N-patch usage (the renderer's option, on at start)
  uint32_t vertexBufferUsage = 0x8;  // write-only
};
extern ModelRenderSettings g_ModelRender;

enum class MeshReadStatus { Ok, WrongFile, OldFormat, Damaged };

struct MeshReadResult {
  MeshReadStatus status = MeshReadStatus::Ok;
  std::string detail;  // what was wrong, for the log
};

// Reads a whole mesh file image into `model` (which should be freshly made).
// Every count and record size is checked against the in-memory record and the
// bytes left before anything is allocated or copied. Files that end after the
// geometry keep the defaults of the fields not reached. Touches no device.
MeshReadResult ReadMeshImage(const uint8_t* data, size_t size, Model& model);

// The file a mesh name opens: everything from the first "." becomes ".msh".
// Empty when the name has no ".".
std::string MeshFileName(const char* name);
// Whether the mesh file of a model name exists. Level-of-detail meshes are
// optional: their loaders ask first, so that a model without them logs no error.
bool MeshFileExists(const std::string& name);

// Loads `fileName` into `model`; the caller reads model.loaded. A bad file is
// reported with its message and leaves the record not loaded.
void LoadMesh(Model& model, const char* fileName, uint8_t dataOnly, uint8_t forceBump, uint8_t permanent);
// LoadMesh on the bytes of a file already read: the reader, the device
// buffers, the bone order and roles. A refused file is logged under `file`.
void LoadMeshImage(Model& model, const uint8_t* data, size_t size, const char* file, uint8_t dataOnly,
                   uint8_t forceBump, uint8_t permanent);

// Resolves the material's texture names into the model's texture slots: the
// main texture, the extra texture, the tangent-space map, the normal map (made
// from the two normal-map sources and cached on disk as "<name>_m.dds") and the
// cube map. A texture that cannot be loaded leaves its slot at -1; a normal map
// that cannot be made clears the model's bump flag.
void LoadModelTextures(Model& model, uint8_t permanent);

// Device side of a load: index buffer, vertex buffers in the model's layout,
// effect-surface buffers. Does nothing without a device.
void CreateModelBuffers(Model& model, uint8_t dataOnly, uint8_t forceBump);
// Releases the device buffers of a model.
void ReleaseModelBuffers(Model& model);

// A failure the user must see: logged, and shown in a message box the first
// time each caption occurs (loads run inside loading loops).
void ReportMeshProblem(const char* caption, const char* text, const std::string& detail);
