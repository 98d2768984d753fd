#pragma once
// The compiled level files, shared by the game's map loader and the map
// compiler: the ".map" file with its sections and the camera path files
// ("<map stem>_NN.cam"). Reader and writer stand side by side, field by field,
// little-endian; nothing is read into a struct.
//
// The big records (materials, lights, portals, light objects, flame sources,
// level objects) are kept as their whole byte image: the named fields below sit
// at their offsets and every other byte passes through unchanged, so the
// compiler may keep its own data in the bytes the game does not read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Effects/FlameSources.h"  // LightObjectRecord, FlameSourceRecord
#include "Misc/ByteRecord.h"
#include "Platform/D3DXMath.h"

// Format versions of the ".map" header.
constexpr uint32_t MAP_VERSION_RGB8 = 0x100;   // below 0x200: 24-bit lightmaps (blue, green, red bytes)
constexpr uint32_t MAP_VERSION_HDR = 0x200;    // 0x200..0x2FF: float lightmaps (blue, green, red)
constexpr uint32_t MAP_VERSION_AO = 0x300;     // 0x300 and above: 8-bit ambient-occlusion lightmaps
constexpr const char* MAP_KIND_HDR = "Kavel Hdr Map";
constexpr const char* MAP_KIND_AO = "Kavel AO Map";
constexpr size_t MAP_KIND_SIZE = 16;

// Record sizes and table limits.
constexpr uint32_t MAP_MATERIAL_SIZE = 840;
constexpr uint32_t LEVEL_LIGHT_SIZE = 500;
constexpr uint32_t MAP_PORTAL_SIZE = 92;
constexpr uint32_t LEVEL_OBJECT_FILE_SIZE = 768;  // what the compiler writes
constexpr uint32_t LEVEL_OBJECT_SIZE = 1220;      // the run-time record the file part is read over
constexpr uint32_t DYNAMIC_MODEL_SIZE = 356;      // a placed dynamic model of the ".mapnak" file
constexpr uint32_t MAX_DYNAMIC_MODELS = 65536;
constexpr size_t MAP_REFLECTION_NAME_SIZE = 256;
constexpr int MAX_FACE_LAYERS = 8;
constexpr int MAX_OBJECT_LIGHT_SLOTS = 8;
constexpr int CAMERA_TRACK_COUNT = 16;

// Face flag bits stored in the file (the full list is in LevelMap.h).
constexpr uint32_t FACE_FILE_QUAD = 0x1;
constexpr uint32_t FACE_FILE_VERTEX_NORMALS = 0x8000;

// A material of the map (840 bytes).
struct MapMaterial : ByteRecord<MAP_MATERIAL_SIZE> {
  // Offsets. Names stay below `kCollideOneSided`.
  static constexpr size_t kName = 0, kNameSize = 244;
  static constexpr size_t kCollideOneSided = 244, kNoCollide = 257, kTerrain = 258;
  static constexpr size_t kMaterialFlags = 272, kClearedA = 284, kClearedB = 288, kTerrainMaterial = 292;
  static constexpr size_t kTextureLoadMode = 312;  // 2: a .dds twin is taken as it is (its alpha glows)
  static constexpr size_t kAlphaByte = 313, kReflectionKind = 325;
  static constexpr size_t kReflectionTextureName = 326, kReflectionTextureNameSize = 130;
  static constexpr size_t kReflectionTexture = 456, kHasTexture = 484;
  static constexpr size_t kTextureName = 485, kTextureNameSize = 131, kTexture = 616;
  static constexpr size_t kBump = 620, kBumpTextureName = 621, kBumpTextureNameSize = 131, kBumpTexture = 752;
  static constexpr size_t kBumpParamA = 756, kBumpParamB = 757, kTextureModeA = 760, kScaleA = 764;
  static constexpr size_t kBumpParamC = 768, kScaleB = 772, kTextureModeB = 788, kClearedC = 792;
  static constexpr size_t kAlpha = 796, kAverageColor = 800, kMapTexture = 804, kGrassTypes = 808;
  static constexpr size_t kGrassTypeCount = 10;

  std::string name() const { return text(kName, kNameSize); }
  void setName(const std::string& s) { setText(kName, kNameSize, s); }
  uint8_t collideOneSided() const { return u8(kCollideOneSided); }
  // The physics mode of the material's faces (1: never a terrain face; above
  // 1: a terrain face even when noCollide is set). No file byte holds it, so
  // compiled maps load with 0.
  uint8_t collisionClass = 0;
  uint8_t noCollide() const { return u8(kNoCollide); }
  uint8_t terrain() const { return u8(kTerrain); }
  uint32_t materialFlags() const { return u32(kMaterialFlags); }
  void setMaterialFlags(uint32_t v) { setU32(kMaterialFlags, v); }
  uint8_t terrainMaterial() const { return u8(kTerrainMaterial); }
  void setTerrainMaterial(uint8_t v) { setU8(kTerrainMaterial, v); }
  uint8_t textureLoadMode() const { return u8(kTextureLoadMode); }
  uint8_t alphaByte() const { return u8(kAlphaByte); }
  uint8_t reflectionKind() const { return u8(kReflectionKind); }
  void setReflectionKind(uint8_t v) { setU8(kReflectionKind, v); }
  std::string reflectionTextureName() const { return text(kReflectionTextureName, kReflectionTextureNameSize); }
  int32_t reflectionTexture() const { return i32(kReflectionTexture); }
  void setReflectionTexture(int32_t v) { setI32(kReflectionTexture, v); }
  uint8_t hasTexture() const { return u8(kHasTexture); }
  void setHasTexture(uint8_t v) { setU8(kHasTexture, v); }
  std::string textureName() const { return text(kTextureName, kTextureNameSize); }
  int32_t texture() const { return i32(kTexture); }
  void setTexture(int32_t v) { setI32(kTexture, v); }
  uint8_t bump() const { return u8(kBump); }
  void setBump(uint8_t v) { setU8(kBump, v); }
  std::string bumpTextureName() const { return text(kBumpTextureName, kBumpTextureNameSize); }
  int32_t bumpTexture() const { return i32(kBumpTexture); }
  void setBumpTexture(int32_t v) { setI32(kBumpTexture, v); }
  uint8_t bumpParamA() const { return u8(kBumpParamA); }
  int8_t bumpParamB() const { return i8(kBumpParamB); }
  uint8_t bumpParamC() const { return u8(kBumpParamC); }
  uint8_t textureModeA() const { return u8(kTextureModeA); }
  void setTextureModeA(uint8_t v) { setU8(kTextureModeA, v); }
  float scaleA() const { return f32(kScaleA); }
  void setScaleA(float v) { setF32(kScaleA, v); }
  float scaleB() const { return f32(kScaleB); }
  void setScaleB(float v) { setF32(kScaleB, v); }
  uint8_t textureModeB() const { return u8(kTextureModeB); }
  void setTextureModeB(uint8_t v) { setU8(kTextureModeB, v); }
  float alpha() const { return f32(kAlpha); }
  void setAlpha(float v) { setF32(kAlpha, v); }
  uint32_t averageColor() const { return u32(kAverageColor); }
  void setAverageColor(uint32_t v) { setU32(kAverageColor, v); }
  int32_t mapTexture() const { return i32(kMapTexture); }
  void setMapTexture(int32_t v) { setI32(kMapTexture, v); }
  uint8_t grassType(int i) const { return u8(kGrassTypes + size_t(i)); }
  void setGrassType(int i, uint8_t v) { setU8(kGrassTypes + size_t(i), v); }

  // The map compiler's fields. It writes its culling byte (0x80 one-sided, 0
  // two-sided) at 256 and its blend mode (0 opaque, 1 additive, 2 subtractive,
  // 4 alpha blend, 5 water, 0xFF alpha-tested) at 257, the byte the game reads
  // as `noCollide`; both are also written to the surface fields the renderer
  // reads (`cullBackFaces`, `blendKind`). Byte 258 (`terrain` to the game)
  // marks a material some polygon uses; 312 and 313 hold the specular mode (0
  // none, 1 glow, 2 shine map) and glow level.
  static constexpr size_t kCulling = 256, kBlendMode = kNoCollide, kUsed = kTerrain, kScrollU = 260;
  static constexpr size_t kScrollV = 264, kSelfIllumination = 276, kSpecularMode = kTextureLoadMode;
  static constexpr size_t kSpecularLevel = kAlphaByte;
  uint8_t culling() const { return u8(kCulling); }
  void setCulling(uint8_t v) { setU8(kCulling, v); }
  uint8_t blendMode() const { return u8(kBlendMode); }
  void setBlendMode(uint8_t v) { setU8(kBlendMode, v); }
  uint8_t used() const { return u8(kUsed); }
  void setUsed(uint8_t v) { setU8(kUsed, v); }
  float scrollU() const { return f32(kScrollU); }
  void setScrollU(float v) { setF32(kScrollU, v); }
  float scrollV() const { return f32(kScrollV); }
  void setScrollV(float v) { setF32(kScrollV, v); }
  float selfIllumination() const { return f32(kSelfIllumination); }
  void setSelfIllumination(float v) { setF32(kSelfIllumination, v); }
  uint8_t specularMode() const { return u8(kSpecularMode); }
  void setSpecularMode(uint8_t v) { setU8(kSpecularMode, v); }
  uint8_t specularLevel() const { return u8(kSpecularLevel); }
  void setSpecularLevel(uint8_t v) { setU8(kSpecularLevel, v); }

  // Surface and glow fields after the grass types: back faces culled, blend
  // kind (0 opaque, 255 alpha-tested, 1-7 transparent), and the glow animation
  // (mode 0 none; kind 0-10; value and speed; scale; the level written per frame).
  // `materialUsed` is set when the map is loaded for the faces that use it.
  // The glow mode is the compiler's specular mode byte (312: 0 none, 1
  // constant glow, 2 glow from the base texture's alpha, the shine map);
  // `glowLevel` starts at the compiler's level (313) when the map loads and is
  // the light animation's output after that.
  static constexpr size_t kCullBackFaces = 818, kBlendKind = 819, kMaterialUsed = 820, kGlowMode = kSpecularMode;
  static constexpr size_t kGlowLevel = 822, kGlowAnimKind = 823, kGlowAnimValue = 824, kGlowAnimSpeed = 828;
  static constexpr size_t kGlowScale = 832;

  // The surface passes' fields of the material (the compiler writes them from
  // the scene's surface lines; 0 in a map without them): the detail layer and
  // the environment bump (both with the detail texture, the layer texture of
  // kind 5), the alpha variant of the bump-cube shader, the lightmap kept
  // still under a scrolling alpha-tested texture, the parallax scale (0: the
  // default 0.04), the animated normal map's frame rate (frames per 1/30 s),
  // the specular power (0: the default) and the specular-mask override.
  static constexpr size_t kDetail = 293, kEnvBump = 294, kBumpCubeAlpha = 295, kParallaxScale = 296;
  static constexpr size_t kAnimFrameRate = 300, kLightmapScrollOff = 304, kSpecularMaskOn = 305;
  static constexpr size_t kSpecularMask = 306, kSpecularPower = 307;
  // The layer kind of the reflection byte that names a detail texture.
  static constexpr uint8_t kDetailLayer = 5;
  uint8_t detail() const { return u8(kDetail); }
  void setDetail(uint8_t v) { setU8(kDetail, v); }
  uint8_t envBump() const { return u8(kEnvBump); }
  void setEnvBump(uint8_t v) { setU8(kEnvBump, v); }
  uint8_t bumpCubeAlpha() const { return u8(kBumpCubeAlpha); }
  void setBumpCubeAlpha(uint8_t v) { setU8(kBumpCubeAlpha, v); }
  float parallaxScale() const { return f32(kParallaxScale); }
  void setParallaxScale(float v) { setF32(kParallaxScale, v); }
  float animFrameRate() const { return f32(kAnimFrameRate); }
  void setAnimFrameRate(float v) { setF32(kAnimFrameRate, v); }
  uint8_t lightmapScrollOff() const { return u8(kLightmapScrollOff); }
  void setLightmapScrollOff(uint8_t v) { setU8(kLightmapScrollOff, v); }
  uint8_t specularMaskOn() const { return u8(kSpecularMaskOn); }
  void setSpecularMaskOn(uint8_t v) { setU8(kSpecularMaskOn, v); }
  uint8_t specularMask() const { return u8(kSpecularMask); }
  void setSpecularMask(uint8_t v) { setU8(kSpecularMask, v); }
  uint8_t specularPower() const { return u8(kSpecularPower); }
  void setSpecularPower(uint8_t v) { setU8(kSpecularPower, v); }
  void setReflectionTextureName(const std::string& s) {
    setText(kReflectionTextureName, kReflectionTextureNameSize, s);
  }
  void setBumpTextureName(const std::string& s) { setText(kBumpTextureName, kBumpTextureNameSize, s); }
  uint8_t cullBackFaces() const { return u8(kCullBackFaces); }
  void setCullBackFaces(uint8_t v) { setU8(kCullBackFaces, v); }
  uint8_t blendKind() const { return u8(kBlendKind); }
  void setBlendKind(uint8_t v) { setU8(kBlendKind, v); }
  uint8_t materialUsed() const { return u8(kMaterialUsed); }
  void setMaterialUsed(uint8_t v) { setU8(kMaterialUsed, v); }
  uint8_t glowMode() const { return u8(kGlowMode); }
  void setGlowMode(uint8_t v) { setU8(kGlowMode, v); }
  uint8_t glowLevel() const { return u8(kGlowLevel); }
  void setGlowLevel(uint8_t v) { setU8(kGlowLevel, v); }
  uint8_t glowAnimKind() const { return u8(kGlowAnimKind); }
  void setGlowAnimKind(uint8_t v) { setU8(kGlowAnimKind, v); }
  float glowAnimValue() const { return f32(kGlowAnimValue); }
  void setGlowAnimValue(float v) { setF32(kGlowAnimValue, v); }
  float glowAnimSpeed() const { return f32(kGlowAnimSpeed); }
  void setGlowAnimSpeed(float v) { setF32(kGlowAnimSpeed, v); }
  float glowScale() const { return f32(kGlowScale); }
  void setGlowScale(float v) { setF32(kGlowScale, v); }
};

// A level light (500 bytes).
struct LevelLight : ByteRecord<LEVEL_LIGHT_SIZE> {
  static constexpr size_t kEnabled = 0, kCast = 1, kType = 2, kColour = 4, kLevel = 16, kUseAttenuation = 20;
  static constexpr size_t kNearDistance = 24, kFarDistance = 28, kInnerCone = 32, kOuterCone = 36;
  static constexpr size_t kPosition = 40, kDirection = 52, kAnimationKind = 68, kIntensity = 72;
  static constexpr size_t kCastFlag = 84, kPresentFlag = 85, kIsSun = 252, kFarDistanceSq = 256;
  static constexpr size_t kColourCopy = 260, kBaseIntensity = 272, kSpareFlag = 276, kRangeA = 280;
  static constexpr size_t kRangeB = 292, kAnimationState = 416, kSpareFlag2 = 445;
  enum Type : uint8_t { Point = 0, Directional = 1, Spot = 2 };

  uint8_t enabled() const { return u8(kEnabled); }
  void setEnabled(uint8_t v) { setU8(kEnabled, v); }
  uint8_t cast() const { return u8(kCast); }
  void setCast(uint8_t v) { setU8(kCast, v); }
  uint8_t type() const { return u8(kType); }
  void setType(uint8_t v) { setU8(kType, v); }
  D3DXVECTOR3 colour() const { return vec3(kColour); }
  void setColour(const D3DXVECTOR3& v) { setVec3(kColour, v); }
  float level() const { return f32(kLevel); }
  void setLevel(float v) { setF32(kLevel, v); }
  uint8_t useAttenuation() const { return u8(kUseAttenuation); }
  void setUseAttenuation(uint8_t v) { setU8(kUseAttenuation, v); }
  float nearDistance() const { return f32(kNearDistance); }
  void setNearDistance(float v) { setF32(kNearDistance, v); }
  float farDistance() const { return f32(kFarDistance); }
  void setFarDistance(float v) { setF32(kFarDistance, v); }
  float innerCone() const { return f32(kInnerCone); }
  void setInnerCone(float v) { setF32(kInnerCone, v); }
  float outerCone() const { return f32(kOuterCone); }
  void setOuterCone(float v) { setF32(kOuterCone, v); }
  D3DXVECTOR3 position() const { return vec3(kPosition); }
  void setPosition(const D3DXVECTOR3& v) { setVec3(kPosition, v); }
  D3DXVECTOR3 direction() const { return vec3(kDirection); }
  void setDirection(const D3DXVECTOR3& v) { setVec3(kDirection, v); }
  uint8_t animationKind() const { return u8(kAnimationKind); }
  void setAnimationKind(uint8_t v) { setU8(kAnimationKind, v); }
  float intensity() const { return f32(kIntensity); }
  void setIntensity(float v) { setF32(kIntensity, v); }
  uint8_t castFlag() const { return u8(kCastFlag); }
  void setCastFlag(uint8_t v) { setU8(kCastFlag, v); }
  uint8_t presentFlag() const { return u8(kPresentFlag); }
  void setPresentFlag(uint8_t v) { setU8(kPresentFlag, v); }
  uint8_t isSun() const { return u8(kIsSun); }
  void setIsSun(uint8_t v) { setU8(kIsSun, v); }
  float farDistanceSq() const { return f32(kFarDistanceSq); }
  void setFarDistanceSq(float v) { setF32(kFarDistanceSq, v); }
  D3DXVECTOR3 colourCopy() const { return vec3(kColourCopy); }
  void setColourCopy(const D3DXVECTOR3& v) { setVec3(kColourCopy, v); }
  float baseIntensity() const { return f32(kBaseIntensity); }
  void setBaseIntensity(float v) { setF32(kBaseIntensity, v); }
  uint8_t spareFlag() const { return u8(kSpareFlag); }
  uint8_t spareFlag2() const { return u8(kSpareFlag2); }
  float rangeA() const { return f32(kRangeA); }
  void setRangeA(float v) { setF32(kRangeA, v); }
  float rangeB() const { return f32(kRangeB); }
  void setRangeB(float v) { setF32(kRangeB, v); }
  uint8_t animationState() const { return u8(kAnimationState); }
  void setAnimationState(uint8_t v) { setU8(kAnimationState, v); }

  // The renderer's fields. `cast` 2: occlusion rays are cast for the light;
  // `colour` is the base colour and `colourCopy` the current one; `nearDistance`
  // and `farDistance` the start and end of the fall-off, `farDistanceSq` its
  // square; `outerCone` the spot cosine; `castFlag` takes part in the static
  // lighting; `enabled` 0 is a disabled light. The animation (value, speed,
  // fixed intensity of kind 11, packed grey intensity), the sound switched with
  // the light, the sun plane and the initialised byte follow.
  static constexpr size_t kSunPlane = 300, kAnimValue = 316, kAnimSpeed = 320, kPackedIntensity = 324;
  static constexpr size_t kFixedIntensity = 328, kHasSound = 329, kSoundInverted = 330, kInitialised = 331;
  static constexpr size_t kSoundSlot = 332;
  D3DXPLANE sunPlane() const { return D3DXPLANE(f32(kSunPlane), f32(kSunPlane + 4), f32(kSunPlane + 8), f32(kSunPlane + 12)); }
  void setSunPlane(const D3DXPLANE& p) {
    setF32(kSunPlane, p.a); setF32(kSunPlane + 4, p.b); setF32(kSunPlane + 8, p.c); setF32(kSunPlane + 12, p.d);
  }
  float animValue() const { return f32(kAnimValue); }
  void setAnimValue(float v) { setF32(kAnimValue, v); }
  float animSpeed() const { return f32(kAnimSpeed); }
  void setAnimSpeed(float v) { setF32(kAnimSpeed, v); }
  uint32_t packedIntensity() const { return u32(kPackedIntensity); }
  void setPackedIntensity(uint32_t v) { setU32(kPackedIntensity, v); }
  uint8_t fixedIntensity() const { return u8(kFixedIntensity); }
  void setFixedIntensity(uint8_t v) { setU8(kFixedIntensity, v); }
  uint8_t hasSound() const { return u8(kHasSound); }
  void setHasSound(uint8_t v) { setU8(kHasSound, v); }
  uint8_t soundInverted() const { return u8(kSoundInverted); }
  void setSoundInverted(uint8_t v) { setU8(kSoundInverted, v); }
  uint8_t initialised() const { return u8(kInitialised); }
  void setInitialised(uint8_t v) { setU8(kInitialised, v); }
  int32_t soundSlot() const { return i32(kSoundSlot); }
  void setSoundSlot(int32_t v) { setI32(kSoundSlot, v); }

  // The map compiler's fields: the light-to-target distance, the random phase
  // (the byte range the game animates as `intensity`), the animation speed, a
  // word of -1, the plane through the position facing along the direction
  // (directional and target lights) and the no-specular flag.
  static constexpr size_t kTargetDistance = 64, kRandomPhase = kIntensity, kAnimationSpeed = 76;
  static constexpr size_t kUnusedLink = 80, kCompilerPlane = 236, kNoSpecular = 277;
  float targetDistance() const { return f32(kTargetDistance); }
  void setTargetDistance(float v) { setF32(kTargetDistance, v); }
  float randomPhase() const { return f32(kRandomPhase); }
  void setRandomPhase(float v) { setF32(kRandomPhase, v); }
  float animationSpeed() const { return f32(kAnimationSpeed); }
  void setAnimationSpeed(float v) { setF32(kAnimationSpeed, v); }
  int32_t unusedLink() const { return i32(kUnusedLink); }
  void setUnusedLink(int32_t v) { setI32(kUnusedLink, v); }
  float compilerPlane(int i) const { return f32(kCompilerPlane + size_t(i) * 4); }
  void setCompilerPlane(int i, float v) { setF32(kCompilerPlane + size_t(i) * 4, v); }
  uint8_t noSpecular() const { return u8(kNoSpecular); }
  void setNoSpecular(uint8_t v) { setU8(kNoSpecular, v); }
};

// A portal or mirror quad (92 bytes).
struct MapPortal : ByteRecord<MAP_PORTAL_SIZE> {
  static constexpr size_t kCorners = 0, kPlane = 48, kActive = 64, kEyePlaneDistance = 68, kCentre = 72;
  static constexpr size_t kEyeCentreDistance = 84, kDisabled = 88, kLightPortal = 89;
  D3DXVECTOR3 corner(int i) const { return vec3(kCorners + size_t(i) * 12); }
  void setCorner(int i, const D3DXVECTOR3& v) { setVec3(kCorners + size_t(i) * 12, v); }
  D3DXPLANE plane() const { return D3DXPLANE(f32(kPlane), f32(kPlane + 4), f32(kPlane + 8), f32(kPlane + 12)); }
  void setPlane(const D3DXPLANE& p) {
    setF32(kPlane, p.a); setF32(kPlane + 4, p.b); setF32(kPlane + 8, p.c); setF32(kPlane + 12, p.d);
  }
  D3DXVECTOR3 centre() const { return vec3(kCentre); }
  void setCentre(const D3DXVECTOR3& v) { setVec3(kCentre, v); }
  // A mirror's byte after its plane: set by the frame for every mirror that is
  // not drawn in that frame.
  static constexpr size_t kMirrorSkip = kActive;
  uint8_t mirrorSkip() const { return u8(kMirrorSkip); }
  void setMirrorSkip(uint8_t v) { setU8(kMirrorSkip, v); }
  uint8_t disabled() const { return u8(kDisabled); }
  void setDisabled(uint8_t v) { setU8(kDisabled, v); }
  uint8_t lightPortal() const { return u8(kLightPortal); }
  void setLightPortal(uint8_t v) { setU8(kLightPortal, v); }
};
using MapMirror = MapPortal;

// A level object (static model instance): the 1220-byte run-time record whose
// first 768 bytes are the file record. Offsets of the file part.
struct LevelObjectRecord : ByteRecord<LEVEL_OBJECT_SIZE> {
  static constexpr size_t kModelName = 0, kModelNameSize = 512, kWorld = 512, kNoModel = 612, kEnabled = 613;
  static constexpr size_t kModelIndex = 616, kBoundsCentre = 624, kMinOffset = 636, kMaxOffset = 648;
  static constexpr size_t kHalfExtent = 660, kRadius = 672, kVertexCount = 688, kLightIndices = 696;
  // Set by the compiler: a second 1 after `enabled`, and 1 when the mesh loaded.
  static constexpr size_t kPlaced = 615, kMeshLoaded = 676;
  uint8_t placed() const { return u8(kPlaced); }
  void setPlaced(uint8_t v) { setU8(kPlaced, v); }
  uint8_t meshLoaded() const { return u8(kMeshLoaded); }
  void setMeshLoaded(uint8_t v) { setU8(kMeshLoaded, v); }

  std::string modelName() const { return text(kModelName, kModelNameSize); }
  void setModelName(const std::string& s) { setText(kModelName, kModelNameSize, s); }
  D3DXMATRIX world() const {
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = f32(kWorld + size_t(i) * 4);
    return m;
  }
  void setWorld(const D3DXMATRIX& m) {
    for (int i = 0; i < 16; ++i) setF32(kWorld + size_t(i) * 4, m.m[i / 4][i % 4]);
  }
  uint8_t noModel() const { return u8(kNoModel); }
  void setNoModel(uint8_t v) { setU8(kNoModel, v); }
  uint8_t enabled() const { return u8(kEnabled); }
  void setEnabled(uint8_t v) { setU8(kEnabled, v); }
  int32_t modelIndex() const { return i32(kModelIndex); }
  void setModelIndex(int32_t v) { setI32(kModelIndex, v); }
  D3DXVECTOR3 boundsCentre() const { return vec3(kBoundsCentre); }
  void setBoundsCentre(const D3DXVECTOR3& v) { setVec3(kBoundsCentre, v); }
  D3DXVECTOR3 minOffset() const { return vec3(kMinOffset); }
  void setMinOffset(const D3DXVECTOR3& v) { setVec3(kMinOffset, v); }
  D3DXVECTOR3 maxOffset() const { return vec3(kMaxOffset); }
  void setMaxOffset(const D3DXVECTOR3& v) { setVec3(kMaxOffset, v); }
  int32_t vertexCount() const { return i32(kVertexCount); }
  void setVertexCount(int32_t v) { setI32(kVertexCount, v); }
  int32_t lightIndex(int i) const { return i32(kLightIndices + size_t(i) * 4); }
  void setLightIndex(int i, int32_t v) { setI32(kLightIndices + size_t(i) * 4, v); }
};

// ---------------------------------------------------------------------------
// The ".map" file as a whole, section by section.

struct MapFileLayer {
  uint16_t lightmap = 0xFFFF;  // the layer's lightmap index
  uint16_t key = 0xFFFF;       // 0xFFFF: no layer
  float uv[4][2] = {};         // one (u, v) per corner; 3 corners are stored for a triangle
};

struct MapFileFace {
  uint16_t firstVertex = 0;
  uint32_t flags = 0;
  uint16_t material = 0;
  uint16_t lightmap = 0;
  std::vector<MapFileLayer> layers;  // at most MAX_FACE_LAYERS
  D3DXVECTOR3 normal;
  D3DXVECTOR3 vertexNormals[4];      // stored only with FACE_FILE_VERTEX_NORMALS
  int cornerCount() const { return (flags & FACE_FILE_QUAD) ? 4 : 3; }
};

struct MapFileCoords {
  float u = 0, v = 0, lightmapU = 0, lightmapV = 0;
};

struct MapFileObject {
  D3DXVECTOR3 boundsMin, boundsMax;
  std::vector<MapFileFace> faces;
  std::vector<D3DXVECTOR3> positions;
  std::vector<MapFileCoords> coords;  // as many as positions
};

struct MapFileLightmap {
  uint16_t width = 0, height = 0;
  // Texels as stored: 3 bytes (B, G, R) below 0x200, 3 floats (B, G, R) for
  // 0x200..0x2FF, 1 byte from 0x300.
  std::vector<uint8_t> texels;
};

// Bytes per texel of a lightmap of this file version.
size_t LightmapTexelBytes(uint32_t version);

struct MapFileLevelObject {
  LevelObjectRecord record;       // the first `recordSize` bytes are stored
  std::vector<uint32_t> colours;  // record.vertexCount() colours
  std::vector<std::vector<uint32_t>> lightSlots;  // 0..8 arrays of vertexCount values
  size_t colourOffset = 0;  // filled by the reader: file position of the colours
};

struct MapFile {
  uint32_t version = MAP_VERSION_HDR;
  std::string kind = MAP_KIND_HDR;  // at most 15 characters are stored
  D3DXVECTOR3 boundsMin, boundsMax;
  std::vector<MapFileObject> objects;
  std::vector<MapFileLightmap> lightmaps;
  uint32_t materialRecordSize = MAP_MATERIAL_SIZE;
  std::vector<MapMaterial> materials;
  uint32_t flameRecordSize = FLAME_SOURCE_SIZE;
  std::vector<FlameSourceRecord> flames;
  uint32_t ambient = 0;  // 0xAARRGGBB
  uint32_t lightRecordSize = LEVEL_LIGHT_SIZE;
  std::vector<LevelLight> lights;
  std::string reflectionName;  // 256-byte field
  uint32_t portalRecordSize = MAP_PORTAL_SIZE;
  std::vector<MapPortal> portals;
  uint32_t mirrorRecordSize = MAP_PORTAL_SIZE;
  std::vector<MapMirror> mirrors;
  uint32_t lightObjectRecordSize = LIGHT_OBJECT_SIZE;
  std::vector<LightObjectRecord> lightObjects;
  uint32_t levelObjectRecordSize = LEVEL_OBJECT_FILE_SIZE;
  std::vector<MapFileLevelObject> levelObjects;

  // Filled by the reader: the file position right after the lightmap count
  // (the radiosity tool rewrites the lightmaps in place from there).
  size_t lightmapSectionOffset = 0;
};

// Reads a whole ".map" image. Every count, record size and index is checked
// against the bytes left and the tables it fills: layer counts above 8, record
// sizes above the in-memory record, more than 1024 flame sources or 256 light
// objects, vertex indices outside their object, light-slot counts above 8.
// On failure returns false with a one-line reason in `error` and leaves `out`
// partly filled. Material and lightmap indices are left to the loader.
bool ReadMapFile(const uint8_t* data, size_t size, MapFile& out, std::string* error = nullptr);
// Writes the image in the same order with the given record sizes (the
// standard sizes unless changed). The writer checks nothing: a size above the
// record is padded with zeros, every layer and light slot given is written.
std::vector<uint8_t> WriteMapFile(const MapFile& map);
// The file helpers: whole-file read of the bytes (a regular file of bounded
// size only) and write (as a new file put in place of the old one, never
// through a link or pipe of that name).
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);

// ---------------------------------------------------------------------------
// The ".mapnak" file beside a map: the placed dynamic models.

struct DynamicModelRecord : ByteRecord<DYNAMIC_MODEL_SIZE> {
  static constexpr size_t kModelName = 0, kModelNameSize = 292, kWorld = 292;

  std::string modelName() const { return text(kModelName, kModelNameSize); }
  void setModelName(const std::string& s) { setText(kModelName, kModelNameSize, s); }
  D3DXMATRIX world() const {
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = f32(kWorld + size_t(i) * 4);
    return m;
  }
  void setWorld(const D3DXMATRIX& m) {
    for (int i = 0; i < 16; ++i) setF32(kWorld + size_t(i) * 4, m.m[i / 4][i % 4]);
  }
};

struct MapNakFile {
  uint32_t recordSize = DYNAMIC_MODEL_SIZE;
  std::vector<DynamicModelRecord> models;
};

// Count (uint32), record size (uint32), records; the same checks as the map's
// record sections.
bool ReadMapNakFile(const uint8_t* data, size_t size, MapNakFile& out, std::string* error = nullptr);
std::vector<uint8_t> WriteMapNakFile(const MapNakFile& nak);

// ---------------------------------------------------------------------------
// Camera path file "<map stem>_NN.cam".

struct CameraFile {
  std::vector<D3DXVECTOR3> positions;
  std::vector<D3DXVECTOR3> second;           // a second vector per key (unused by the game)
  std::vector<D3DXQUATERNION> rotations;     // as stored (x, y, z, w) in the compiler's axes
};

bool ReadCameraFile(const uint8_t* data, size_t size, CameraFile& out, std::string* error = nullptr);
std::vector<uint8_t> WriteCameraFile(const CameraFile& cam);
// "<path cut at the first '.' of its file name>_NN.cam" for track k.
std::string CameraFileName(const std::string& mapPath, int k);
