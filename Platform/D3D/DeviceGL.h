#pragma once
// Internal state of the OpenGL device behind IDirect3DDevice9 (not for game code).
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/D3D/D3D9.h"

struct GLFormat {
  GLenum internalFormat = 0, format = 0, type = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool compressed = false;
  bool decompress = false;  // block-compressed texels the driver cannot take: uploaded as A8R8G8B8
  bool ok = false;
};
GLFormat GLFormatFor(D3DFORMAT format, bool s3tc);

// A linked program with the locations the device feeds.
struct GLProgram {
  GLuint program = 0;
  struct Attribute {
    GLint location;
    uint8_t usage, index;
  };
  std::vector<Attribute> attributes;
  GLint vsConst = -1, psConst = -1, fix = -1, samplers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  GLint clipPlanes = -1;
  // Fixed-function uniforms.
  GLint world = -1, view = -1, proj = -1, texMat = -1, viewportRhw = -1;
  GLint tfactor = -1, stageConst = -1, fogColor = -1, fogParams = -1, alphaRef = -1, bumpMat = -1;
  GLint ambient = -1, matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1;
  GLint lightPos = -1, lightDir = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightAtt = -1,
        lightSpot = -1;
  uint64_t uploadedGeneration = ~0ull;
  uint64_t uploadedVsConst = ~0ull, uploadedPsConst = ~0ull;
  // The registers of the shader constant arrays the program reads (0 when it
  // reads none), and whether element i of each array is at its location + i,
  // so that a run of changed registers goes to the driver alone.
  int vsConstCount = 0, psConstCount = 0;
  bool vsConstRuns = false, psConstRuns = false;
  // What the program's uniforms were last given (UploadUniforms): each value
  // goes to the driver's queue only when it differs from this copy. `sent`
  // has a bit for each part of `sentValues` uploaded at least once.
  std::vector<float> sentValues;
  uint32_t sent = 0;
  uint64_t vsHash = 0, psHash = 0;   // the shaders' sources (0: the generated stage; a feedback program's vertex shader)
  std::string key;                   // its key in DeviceGL::programs
  uint64_t sourcesHash = 0;          // of the two sources it was linked from
  bool checked = true;               // false: built ahead from the list, sources not yet compared
  uint32_t listedUnder = 0;          // the last list (DeviceGL::listNames index + 1) it was noted in
  const void* extraOwner = nullptr;
  uint64_t extraGeneration = 0;
  std::vector<GLint> extraLocations;
  // Every effect parameter's location asked of GL for this program, by name:
  // asked once (the question waits for the driver's queue), whichever
  // effects take turns drawing with it.
  std::vector<std::pair<std::string, GLint>> namedLocations;
};

// Textures whose last reference went while they had a key (see
// IDirect3DBaseTexture9::KeepWhenReleased): held without a reference on the
// device, the least recently kept first out when over the byte budget.
struct KeptTextures {
  // Takes over a texture whose last reference went: false when it cannot be
  // kept (the caller deletes it).
  bool Adopt(IDirect3DBaseTexture9* texture);
  // The newest one kept under `key` of the kind asked for, revived (holding
  // the device again), or null.
  IDirect3DBaseTexture9* Take(const std::string& key, bool cube);
  void Drop(IDirect3DBaseTexture9* texture);
  void DropAll();
  void Trim();

  struct Entry {
    IDirect3DBaseTexture9* texture;
    size_t bytes;
  };
  std::list<Entry> entries;  // newest first
  std::unordered_multimap<std::string, std::list<Entry>::iterator> byKey;
  size_t budget = size_t(64) << 20;
  bool closed = false;  // the device is ending: nothing more is kept
  D3DKeptTextureStats stats;
};

// A listed program to build from its kept binary (else from its sources),
// and the result: `program.program` 0 when it failed.
struct ProgramBuild {
  std::string key, vs, fs;
  std::string folder;  // the program binaries' folder
  uint32_t list = 0;   // the list it is built for (DeviceGL::listNames index + 1)
  GLProgram program;
  D3DProgramCacheStats stats;  // its binary taken or written
};
// Builds it on the calling thread, whose current context shares the
// device's objects (the device's own or the worker's): touches nothing else.
void BuildListedProgram(ProgramBuild& b);

// A thread with a GL context of its own, sharing the device's objects, that
// builds listed programs one after another while the device's thread goes on.
// A program it built is finished in its context (glFinish) before it is
// handed over, so it is complete wherever it is used from then on; the
// device's thread (and the driver's queue behind it, see
// Platform/DriverThread.h) touches it only once taken.
class ProgramWorker {
 public:
  // Made where the device's context is current (it is again afterwards):
  // null when no context sharing its objects can be made (a driver or video
  // subsystem without shared contexts).
  static std::unique_ptr<ProgramWorker> Make(SDL_Window* window, SDL_GLContext context);
  // Waits for the build under way (the queued ones are dropped), ends the
  // thread and deletes the context; what was built and not taken must be
  // taken by Stop first.
  ~ProgramWorker();
  ProgramWorker(const ProgramWorker&) = delete;
  ProgramWorker& operator=(const ProgramWorker&) = delete;

  void Add(std::vector<ProgramBuild> builds);
  // Queued or built and not yet taken (the device's thread only).
  bool Building(const std::string& key) const { return pending_.count(key) != 0; }
  // Every build done so far, after waiting for the one of `key` (null: for
  // every queued one).
  std::vector<ProgramBuild> Take(const std::string* key);
  // Drops the queued builds, waits for the one under way: what was built.
  std::vector<ProgramBuild> Stop();

 private:
  ProgramWorker(SDL_Window* window, SDL_GLContext context);
  void Run();
  SDL_Window* window_;
  SDL_GLContext context_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, built_;
  std::deque<ProgramBuild> queue_;
  std::vector<ProgramBuild> done_;
  std::string underWay_;  // the key being built (empty: none)
  bool stopping_ = false;
  std::unordered_set<std::string> pending_;
};

struct StreamSource {
  IDirect3DVertexBuffer9* vb = nullptr;
  UINT offset = 0, stride = 0;
  UINT freq = 1;  // SetStreamSourceFreq's value (flags in the top two bits)
};

// Blocks of GL fixed state: a render-state change marks its block, and
// ApplyState sends only the marked blocks.
enum StateBlock : uint32_t {
  kStateViewport = 1u << 0,
  kStateScissor = 1u << 1,
  kStateDepth = 1u << 2,
  kStateBlend = 1u << 3,
  kStateStencil = 1u << 4,
  kStateRaster = 1u << 5,  // culling, fill mode, depth bias
  kStateClip = 1u << 6,    // user clip planes
  kStateColourMask = 1u << 7,
  kStateAll = (1u << 8) - 1,
};
// The block a render state belongs to (0: none, the state is read by programs only).
uint32_t StateBlockOf(D3DRENDERSTATETYPE state);

// One vertex attribute as last set in the vertex array object.
struct AttributeBinding {
  static constexpr GLuint kUnknown = ~0u;
  GLuint buffer = kUnknown;  // 0 with `constant` set: a constant value instead of an array
  intptr_t offset = 0;
  GLsizei stride = 0;
  BYTE type = 0xFF;
  GLuint divisor = 0;
  uint8_t constant = 0;  // 1 white, 2 black, 3 (0, 0, 0, 1)
};

// What of a draw's state a software rasteriser makes code for, as the device
// sent it to GL: the driver makes new code at the first draw of each
// combination (some of it tens of milliseconds), so the combinations a run
// drew are kept beside the program list and drawn once, cut to one pixel, at
// a later run's load (see IDirect3DDevice9::WarmUpDrawStates). Plain 32-bit
// numbers, no padding; what the driver ignores is left zero (blend factors
// without blending, samplers the program does not read, stencil operations
// without a stencil test), so that it does not make combinations of its own.
struct DrawStateKey {
  static constexpr int kSamplers = 8, kAttributes = 16;
  static constexpr uint32_t kConstantAttribute = 0xFE;  // `type` of an input read as a constant
  uint32_t program;    // the GL program in this run (zero as listed)
  uint32_t feedback;   // 1: a vertex processing pass (ProcessVertices), its shader and outputs named by its key
  uint32_t primitive;  // GL_POINTS, GL_LINES or GL_TRIANGLES
  uint32_t fillMode, clipPlanes;
  uint32_t colourMasks[4];
  uint32_t blend[8];     // on, source, destination, operation, separate alpha, its source, destination, operation
  uint32_t depth[3];     // on, function, write
  uint32_t stencil[12];  // on, function, fail, depth fail, pass, read mask, write mask, two-sided, the back's four
  uint32_t depthBias[2];  // the bias and the slope's, as the render states' bits
  uint32_t targets[5];    // the colour targets' formats, the depth-stencil surface's (0: none)
  struct Sampler {
    uint32_t format;  // 0: the program reads no texture here
    uint32_t shape;   // bit 0 cube, bit 1 width a power of two, bit 2 height, bit 3 more than one level
    uint32_t modes;   // address u, v, w, then mag, min, mip filter, 4 bits each, the anisotropy from bit 24
    uint32_t lod[2];  // the mip bias's bits and the largest level used
  } samplers[kSamplers];
  struct Attribute {
    uint32_t type;    // D3DDECLTYPE (0 with `layout` 0: the location is not read)
    uint32_t layout;  // the buffer's number among the draw's (bits 0-3), instanced (bit 4)
    uint32_t offset, stride;  // within the buffer's first vertex read; bytes per vertex
  } attributes[kAttributes];
};
static_assert(sizeof(DrawStateKey) % 4 == 0 && std::is_trivially_copyable<DrawStateKey>::value,
              "a draw state is kept as 32-bit numbers");

// The lists kept beside the program binaries (the program list, the draw
// states): a text is a 32-bit length and its bytes; a file begins with its
// four-letter kind and ends with a 32-bit FNV-1a of what is before it.
namespace le {
class Reader;
}
void ListPutText(std::vector<uint8_t>& out, const std::string& text);
bool ListTakeText(le::Reader& in, std::string& text);
// The file's bytes before its checksum, when it is of the `magic` kind, at
// least `minBytes` long, at most `maxBytes`, and its checksum fits.
bool ReadListFile(const std::string& path, const char* magic, size_t minBytes, size_t maxBytes,
                  std::vector<uint8_t>& file);
// Appends the checksum to `out` and writes it whole in place of the file
// (making its folder): false when it cannot be written.
bool WriteListFile(const std::string& path, std::vector<uint8_t>& out);

struct DrawStateKeyHash {
  size_t operator()(const DrawStateKey& k) const;
};
struct DrawStateKeyEqual {
  bool operator()(const DrawStateKey& a, const DrawStateKey& b) const {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
};

struct DeviceGL {
  SDL_Window* window = nullptr;
  bool ownWindow = false;
  SDL_GLContext context = nullptr;
  bool s3tc = false, anisotropic = false;
  // The driver clears texture images itself (a new texture's zeros are not
  // uploaded from memory).
  bool clearTexture = false;
  // A texture's every level can be made at once without texels (immutable
  // storage, core since 4.2): a level too large for the texel ring is then
  // written into it in bands.
  bool textureStorage = false;
  // The driver runs its work on a thread of its own (Mesa's "mesa_glthread"):
  // a call that returns something (a buffer mapping, a fence's state) waits
  // for every call queued before it, so buffers are written with copies the
  // driver queues in order with the draws (which already took their data),
  // and no storage is put aside for queued draws.
  bool queued = false;
  D3DPRESENT_PARAMETERS pp{};
  DWORD behavior = 0;

  // Frame pacing: the swap interval asked of the driver; when the driver
  // refuses it, Present waits out the display's refresh periods itself.
  int swapInterval = 0;
  bool pacedBySwap = true;
  uint64_t lastPresent = 0;
  void ApplyPresentInterval();
  void PaceFrame();

  // Lost-device simulation: 0 fine, 1 lost (not yet resettable), 2 resettable.
  int lostPhase = 0;

  DWORD rs[D3D_RENDERSTATE_COUNT] = {};
  DWORD tss[8][D3D_TSS_COUNT] = {};
  DWORD samp[16][D3D_SAMP_COUNT] = {};
  IDirect3DBaseTexture9* textures[16] = {};
  KeptTextures kept;
  D3DXMATRIX world, view, proj, texMat[8];
  D3DMATERIAL9 material{};
  D3DLIGHT9 lights[8]{};
  bool lightOn[8] = {};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  float clipPlanes[6][4] = {};
  D3DGAMMARAMP gamma{};
  // The window took no ramp and the ramp is not the identity: the device
  // applies it (Present's lookup pass, back-buffer read-back).
  bool gammaByDevice = false;
  GLuint gammaProgram = 0, gammaLut = 0;
  bool gammaProgramFailed = false;
  void PresentThroughGamma(GLuint source, int width, int height);

  StreamSource streams[4];
  IDirect3DIndexBuffer9* indices = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;  // the set declaration (holds a reference)
  DWORD fvf = 0;
  std::unordered_map<DWORD, IDirect3DVertexDeclaration9*> fvfDecls;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  float vsConst[256 * 4] = {};
  float psConst[32 * 4] = {};
  uint64_t vsConstGen = 1, psConstGen = 1;

  IDirect3DSurface9* rt[4] = {};
  IDirect3DSurface9* ds = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* autoDepth = nullptr;
  bool targetsDirty = true;

  GLuint fbo = 0, readFbo = 0, writeFbo = 0, vao = 0, upVbo = 0, upIbo = 0;
  // The pixel-unpack buffer texels go through to a texture when the driver's
  // work is queued and the texel ring below has no room (see StagedTexels in
  // Resources.cpp); made at its first use.
  GLuint unpackBuffer = 0;
  // With the driver's queue, a level's texels go to the driver through one
  // pixel-unpack buffer mapped once for good: copied into it on the calling
  // thread, one level behind another around the ring, and read from it by the
  // queued upload. (Written into a buffer through the queue instead, every
  // range past a buffer's first bytes made the calling thread wait for the
  // queue, run its last batch and copy the range into a buffer the driver
  // allocated and cleared for it.) After the uploads reading a range the
  // queue writes the next number of a count into a second mapped buffer
  // (`mark`), and a range is written again only once the count shows that the
  // driver has passed them. A ring that is full waits for the driver to pass
  // enough of it (16 MB hold a level's map textures, so that the load seldom
  // waits); a level over half the ring is written into its image in bands.
  struct TexelRing {
    GLuint buffer = 0, markBuffer = 0;
    uint8_t* mapped = nullptr;
    const uint64_t* mark = nullptr;  // the count as the driver last wrote it
    size_t size = 0;
    uint64_t written = 0;  // bytes handed out (a wrap skips the ring's rest)
    uint64_t marked = 0;   // `written` when the last number was queued
    uint64_t readUpTo = 0; // `written` when the last number the driver passed was queued
    uint64_t marks = 0;    // numbers queued
    std::deque<std::pair<uint64_t, uint64_t>> pending;  // (number, `written` then), oldest first
    bool unavailable = false;
    uint64_t staged = 0, refused = 0;  // levels taken and refused (tests)
  } texelRing;
  static constexpr size_t kTexelRingBytes = size_t(16) << 20;
  static constexpr GLbitfield kRingWrite = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  static constexpr GLbitfield kRingRead = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  // The ring's storage, asked for when the device is made (the driver's
  // thread allocates and clears it then, not the thread that first maps it).
  void MakeTexelRingStorage();
  // Room for `bytes` of texels in the texel ring (made at its first use), at
  // `offset` in its buffer. A ring that is full for now waits (without a GL
  // call) for the driver to pass the uploads that hold it: far shorter than
  // the wait of the way round it, which empties the driver's whole queue and
  // has the calling thread run its last batch. Null for a size over half the
  // ring, a ring that cannot be had, or a driver that does not move on: the
  // caller then sends the texels another way.
  uint8_t* TexelSpace(size_t bytes, size_t& offset);
  // Queues the count's next number behind the uploads from the ring so far.
  void MarkTexelRing();
  // The count's mapped number (mapping the ring at its first use): false
  // when the ring cannot be had.
  bool MapTexelRing();
  // Queues the count's next number: the driver writes it once it has passed
  // every call queued before. Its number.
  uint64_t QueueMark();
  // Sends the queue's last batch to the driver's thread and waits until
  // `done` (which reads what the driver wrote, no GL call) is true: false
  // when the driver has not got there in two seconds.
  bool AwaitDriver(const std::function<bool()>& done);
  // The last number the driver has written.
  uint64_t PassedMark() const { return __atomic_load_n(texelRing.mark, __ATOMIC_ACQUIRE); }
  // The room search of TexelSpace (maps the ring at its first use); null
  // when there is none now.
  uint8_t* TexelRoom(size_t bytes, size_t& offset);
  void ReleaseTexelRing();
  // A buffer of zeros, never written once filled, that new images and vertex
  // and index buffers copy theirs from when the driver's work is queued
  // (sending them, or clearing an image, waits for the queue).
  GLuint zeroBuffer = 0;
  size_t zeroBytes = 0;
  // Makes the zero buffer at least `size` bytes (the first from memory by
  // queued writes, a larger one filled by the driver from the zeros it has).
  void GrowZeros(size_t size);
  // Names for new textures and buffers. Asking the driver for a name waits for
  // its queue (and runs the queue's last batch, uploads included, on the
  // calling thread), so with the queue names are asked for 64 at a time.
  GLuint NewTextureName();
  GLuint NewBufferName();
  std::vector<GLuint> spareTextureNames, spareBufferNames;
  GLuint samplers[16] = {};
  bool samplerDirty[16] = {};
  uint32_t dirtyBlocks = kStateAll;  // StateBlock bits to send before the next draw
  bool ffDirty = true;     // fixed-function program key needs rebuilding
  uint64_t ffGeneration = 1;  // bumped by any change of fixed-function uniforms

  std::string ffKey;  // the last key built by SelectProgram (storage kept between draws)
  // The programs, by number (addresses stay; a deleted one's place is reused),
  // and their numbers by key: the fixed-function state's key followed by the
  // shaders' source hashes.
  std::deque<GLProgram> programStore;
  std::vector<uint32_t> freePrograms;
  std::unordered_map<std::string, uint32_t> programs;
  // The programs of the fixed-function states drawn lately, by their key's
  // hash (direct-mapped; a slot holds its program's number + 1, checked
  // against the program's key): a frame goes back and forth between a few
  // dozen states, and the map's nodes are far apart in memory.
  struct RecentProgram {
    size_t hash = 0;
    uint32_t index = 0;
  };
  static constexpr size_t kRecentPrograms = 128;
  RecentProgram recentPrograms[kRecentPrograms];
  void ForgetRecentPrograms() { std::fill(std::begin(recentPrograms), std::end(recentPrograms), RecentProgram{}); }
  // A program of two shaders is found by their source numbers: for each
  // vertex shader's number, the (pixel shader's number, program number) pairs.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> shaderPairs;
  std::unordered_map<uint64_t, uint32_t> sourceSlots;  // source hash -> number (from 1)
  std::unordered_map<uint64_t, int> liveSources;       // source hash -> shaders alive with it
  uint32_t StoreProgram(const std::string& key, GLProgram&& p);
  void DeleteProgram(uint32_t index);
  uint32_t SourceSlot(uint64_t hash);
  // The list of programs kept beside the binary folder (see PrebuildPrograms).
  struct ListedProgram {
    std::string vs, fs;
    std::vector<std::string> lists;
  };
  std::unordered_map<std::string, ListedProgram> listed;  // by key
  // The shader texts (hashes) that compiled with this driver, in this run or
  // a past one (from the list): a new shader of one of them is not compiled
  // at its creation, its programs compile it when no binary serves them.
  std::unordered_set<uint64_t> sourcesCompiled;
  std::vector<std::string> listNames;
  uint32_t listInUse = 0;  // listNames index + 1; 0: programs are not listed
  bool listChanged = false;
  std::string ListPath() const { return binaryFolder + ".list"; }
  // The draw states drawn with (see DrawStateKey), by program: those noted in
  // this run (`seenStates`, with the program's number in `program`) and
  // those of the file beside the program list ("<binary folder>.states"),
  // each with the names of the lists it was drawn under.
  struct ListedDrawState {
    std::string program;  // the program's key
    DrawStateKey state;   // its `program` zero
    std::vector<std::string> lists;
  };
  std::vector<ListedDrawState> drawStates;
  std::unordered_map<std::string, size_t> drawStateIndex;  // program key + state bytes -> drawStates index
  std::unordered_set<DrawStateKey, DrawStateKeyHash, DrawStateKeyEqual> seenStates;  // keys with `program` set
  // The states drawn with in this device's life (keys with `program` set):
  // the driver keeps its code for them while the program lives, so a later
  // load does not draw them ahead again.
  std::unordered_set<DrawStateKey, DrawStateKeyHash, DrawStateKeyEqual> drawnStates;
  void ForgetDrawnStates(GLuint program);
  DrawStateKey lastState{};
  uint32_t lastStateList = 0;
  bool drawStatesRead = false, drawStatesChanged = false;
  std::string DrawStatesPath() const { return binaryFolder + ".states"; }
  // Notes the state of the draw about to be made with `p` under the list in
  // use, or of the vertex processing pass about to be made with the vertex
  // shader in use (its program `p`, storing `outputs`).
  void NoteDrawState(const GLProgram& p, D3DPRIMITIVETYPE type);
  void NoteFeedbackState(const GLProgram& p, const std::vector<std::string>& outputs);
  void NoteState(const std::string& key, DrawStateKey& k);
  // Whether `k` (its `program` set) is noted for the first time under the
  // list in use (then kept as drawn); ListState files it with its program's
  // key under the list.
  bool FirstNoted(const DrawStateKey& k);
  void ListState(const std::string& key, DrawStateKey& k);
  // The vertex shaders alive (a vertex processing pass is drawn ahead with
  // the shader of its source that the game made).
  std::vector<IDirect3DVertexShader9*> vertexShaders;
  void ReadDrawStates();
  bool SaveDrawStates();
  // Draws each state listed under the list in use whose program is held,
  // cut to one pixel of small targets of its own: the number drawn.
  int DrawListedStates(IDirect3DDevice9* dev);
  void ReadProgramList();
  // The program is used under the list in use: noted there once.
  void NoteListed(GLProgram& p) {
    if (p.listedUnder != listInUse) NoteListedSlow(p);
  }
  void NoteListedSlow(GLProgram& p);
  // The number of a list's name (from 1), added when new.
  uint32_t ListNumber(const std::string& list);
  // Builds of the programs listed under list number `list` that are neither
  // held nor being built by the worker.
  std::vector<ProgramBuild> ListedBuilds(uint32_t list);
  // Holds a built program (its binary counts in `stats`): false when it
  // failed or one of its key is held already (it is deleted).
  bool StoreBuilt(ProgramBuild& b);
  // The worker's built programs held, once the one of `key` is built (null:
  // every queued one).
  void TakeWorkerPrograms(const std::string* key);
  // Per list number - 1: the worker's programs held since the list's last
  // PrebuildPrograms (which counts them as its own).
  std::vector<int> takenFor;
  // Builds listed programs in a context of its own (made at the first
  // StartPrebuildingPrograms; refused: none can be made, the device's thread
  // builds them).
  std::unique_ptr<ProgramWorker> worker;
  bool workerRefused = false;
  // Programs of ProcessVertices: the vertex shader alone, linked with the
  // outputs it stores (key: FeedbackProgramKey, the source hash and output names).
  std::unordered_map<std::string, GLProgram> feedbackPrograms;
  GLProgram* current = nullptr;
  D3DProgramCacheStats stats;
  std::string binaryFolder;  // the program binaries kept between runs (empty: none)
  uint64_t nextSerial = 1;
  uint32_t nextDeclId = 1;
  bool inScene = false;
  IDirect3DVertexBuffer9* upVertices = nullptr;  // scratch buffers of the ...UP draws
  IDirect3DIndexBuffer9* upIndices = nullptr;
  UINT upVertexEnd = 0, upIndexEnd = 0;  // where the next ...UP draw's data goes in them
  // The ...UP draws' vertices (the 2D layer's quads and texts) are written
  // straight into one buffer mapped once for good, one draw behind another
  // around the ring, frame after frame: no lock, unlock or upload per draw.
  // Its bytes are counted since it was made (`written`); a range is written
  // again only when the frames that drew from it are done (a fence set at
  // their Present or a later one has passed). When the data of frames not
  // done fills it, or the driver cannot map a buffer for good, the scratch
  // buffer above is used.
  struct VertexRing {
    IDirect3DVertexBuffer9* vb = nullptr;  // its GL name holds the mapped storage
    uint8_t* mapped = nullptr;
    UINT size = 0;
    uint64_t written = 0;  // bytes handed out (a wrap skips the ring's rest)
    uint64_t doneUpTo = 0;  // `written` at the end of the last frame known done
    uint64_t fencedAt = 0;  // `written` when the last fence was set
    std::deque<std::pair<uint64_t, uint64_t>> frames;  // frames not known done: (serial, `written` after it)
    // With the driver's queue: frames not known passed, each by the number
    // of the texel ring's count queued after it, and `written` then.
    std::deque<std::pair<uint64_t, uint64_t>> marked;
    bool usedThisFrame = false;
    bool unavailable = false;
    uint64_t fallbacks = 0;  // draws that found no room (tests)
  } ring;
  static constexpr UINT kVertexRingBytes = 4u << 20;
  // Room for `bytes` at a multiple of `align` in the ring (made at its first
  // use); false when there is none.
  bool RingSpace(IDirect3DDevice9* dev, UINT bytes, UINT align, UINT& offset);
  void ReleaseRing();
  const std::vector<D3DExtraUniform>* extra = nullptr;
  uint64_t extraGeneration = 0;

  // What the draws left bound in GL (units 0-7 and the vertex array object),
  // so that a draw binds only what changed. kUnknown: rebind on the next draw.
  static constexpr GLuint kUnknown = ~0u;
  GLuint boundTexture[8] = {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown};
  GLenum boundTarget[8] = {};
  bool samplersBound = false;
  AttributeBinding attributes[16];
  uint32_t enabledAttributes = 0;
  GLuint boundElements = kUnknown;
  GLuint usedProgram = kUnknown;
  GLuint drawFramebuffer = kUnknown;  // bound for drawing (Present and StretchRect bind others)
  D3DBindingStats bindings;

  // Storage for vertex buffers whose whole contents a lock replaces (a
  // discarding or whole-buffer lock): instead of new storage from the driver
  // every time (which it allocates and clears, the size of the buffer, however
  // little is written), the buffer takes storage it used before and that the
  // frames drawing from it are done with. Each Present sets a fence; storage
  // put aside in frame F is idle once F's fence has passed.
  struct SpareStorage {
    GLuint buffer;
    uint64_t retiredFrame;
  };
  static constexpr size_t kMaxSpareStorage = 16;  // per buffer; past it the driver renews the storage
  std::unordered_map<const void*, std::vector<SpareStorage>> spareStorage;
  std::deque<std::pair<uint64_t, GLsync>> frameFences;
  uint64_t frameSerial = 1, finishedFrame = 0;
  uint64_t storageReused = 0, storageCreated = 0;  // tests
  // Idle storage of `size` bytes for `owner` in place of `current` (which is
  // put aside until this frame is done); 0 when the owner has as many spares
  // as it may and none is idle.
  GLuint RenewStorage(const void* owner, GLuint current, GLsizeiptr size, GLenum usage);
  // The owner goes: its spare storage is deleted.
  void DropStorage(const void* owner);
  // After a Present: the frame's fence (when one is due), and which frames
  // are done (without the driver's queue; with it RingSpace asks when full).
  void FencePresentedFrame();
  // Which fenced frames are done: their ring ranges and storage are free.
  void RetireFinishedFrames();
  // Which marked frames the driver has passed: their ring ranges are free.
  void RetireMarkedFrames();
  uint64_t retiredInFrame = 0;  // the frame whose fences were last looked at
  uint64_t fencesSet = 0;       // tests

  void BindTargets();
  void ApplyState();
  void BindTextures();
  void UseProgram(GLuint program);
  // A GL object is going away: forget where it was bound.
  void ForgetTexture(GLuint texture);
  void ForgetBuffer(GLuint buffer);
  GLProgram* SelectProgram(IDirect3DVertexDeclaration9* decl, std::string& why);
  // The program that stores the set vertex shader's `outputs` (GLSL names, in
  // buffer order) for ProcessVertices, one for every shader of the same
  // source; null with `why` on failure.
  GLProgram* FeedbackProgram(const std::vector<std::string>& outputs, std::string& why);
  // A vertex processing pass with the program in use and its attributes set:
  // `count` vertices from `first` stored into `bytes` of `buffer` at
  // `offset`, under fixed states (no blend, depth or stencil test, colour or
  // depth write, clip plane, depth bias; fragments discarded).
  void DrawFeedbackPass(GLuint buffer, GLintptr offset, GLsizeiptr bytes, GLint first, GLsizei count);
  static std::string FeedbackProgramKey(uint64_t sourceHash, const std::vector<std::string>& outputs);
  void UploadUniforms(GLProgram& p);
  bool SetupAttributes(GLProgram& p, IDirect3DVertexDeclaration9* decl, bool instanced, std::string& why);
  // A shader goes: the programs of its source (feedback programs too) when
  // no other shader has it.
  void ForgetShader(uint64_t sourceHash);
  UINT TargetWidth() const;
  UINT TargetHeight() const;
};

// While it lives, the device's context is current. An object released while
// another device's context is current (an older device's texture freed after
// a new device was made) is deleted in its own context, since GL names belong
// to one context; the other context is current again afterwards.
class ContextScope {
 public:
  explicit ContextScope(const DeviceGL& d) {
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!d.context || current == d.context) return;
    window_ = SDL_GL_GetCurrentWindow();
    previous_ = current;
    switched_ = SDL_GL_MakeCurrent(d.window, d.context) == 0;
  }
  ~ContextScope() {
    if (switched_) SDL_GL_MakeCurrent(window_, previous_);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext previous_ = nullptr;
  bool switched_ = false;
};

// The GL version and profile every context of the device is made with.
void SetContextAttributes();
// Vertex-declaration usage names for shader attributes ("position0", "texcoord1" ...).
const char* D3DUsageName(uint8_t usage);
// Builds the GLSL of a fixed-function vertex or fragment shader for the key state.
std::string BuildFixedVertexShader(const DeviceGL& d, IDirect3DVertexDeclaration9* decl);
std::string BuildFixedPixelShader(const DeviceGL& d);
// The key of the fixed-function state that the generated shaders depend on,
// written into `key` (its storage reused).
void FixedFunctionKey(std::string& key, const DeviceGL& d, IDirect3DVertexDeclaration9* decl);
// Wraps a shader file's GLSL into a complete shader of the device's conventions.
std::string WrapVertexShaderSource(const std::string& body);
std::string WrapPixelShaderSource(const std::string& body);
// The vertex shader of ProcessVertices: no view fix-up; the position as the
// shader wrote it is the output "kavel_oPos".
std::string WrapProcessVertexSource(const std::string& body);
GLuint CompileGLShader(GLenum type, const std::string& source, std::string* log);
// A 64-bit hash of a shader's text (programs of equal texts are shared).
uint64_t SourceHash(const std::string& text);
IDirect3DVertexDeclaration9* DeclForFVF(DeviceGL& d, DWORD fvf);
