// The texture slot table: twin files, animation frames, identity, on-demand
// slots and their eviction, release, the du/dv mode and full tables; the
// map-texture and cube tables.
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Misc/Logs.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Image/ImageCodec.h"
#include "RenderTexels/GeneratedTexels.h"
#include "Render/TextureTables.h"
#include "TexFixture.h"
#include "Misc/Services.h"
#include "file_system/file_system.h"
#include "tests/core/ResArchiveBuilder.h"
#include "tests/ScopedServices.h"

namespace {

using TextureTables = TexFixture;

int Load(const char* name, uint8_t kind = 0, int mips = 0, uint8_t onDemand = 0, uint8_t permanent = 0) {
  return CreateMdlTexture(name, kind, 1.0f, mips, D3DFMT_UNKNOWN, 0, onDemand, 0, permanent);
}

TEST_F(TextureTables, TwinFilesAreLoadedFirst) {
  // a.tga with a.dds beside it: the dds is loaded, the slot keeps the asked name.
  WriteImage("a.tga", 0xFFFF0000, 4, 4, D3DXIFF_TGA);
  WriteImage("a.dds", 0xFF00FF00);
  int a = Load("a.tga");
  ASSERT_GE(a, 0);
  EXPECT_STREQ(TextureSlots[a].name, "a.tga");
  ASSERT_NE(TextureSlots[a].texture, nullptr);
  EXPECT_EQ(Texel(TextureSlots[a].texture) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(TextureSlots[a].frameCount, 1);
  EXPECT_EQ(TextureSlots[a].loaded, 1);
  // Average colour: doubled and capped, alpha 255.
  EXPECT_EQ(TextureSlots[a].averageColour, 0xFF00FF00u);

  // Only b.ddc exists: the key name becomes "b.ddc".
  WriteImage("b.ddc", 0xFF0000FF);
  int b = Load("b.tga");
  ASSERT_GE(b, 0);
  EXPECT_STREQ(TextureSlots[b].name, "b.ddc");
  EXPECT_EQ(Texel(TextureSlots[b].texture) & 0xFFFFFF, 0x0000FFu);

  // Without twins the file itself is loaded (in A8R8G8B8 without DXT1 support).
  WriteImage("c.tga", 0xFF808080, 4, 4, D3DXIFF_TGA);
  int c = Load("c.tga");
  ASSERT_GE(c, 0);
  EXPECT_EQ(TextureSlots[c].texture->format(), D3DFMT_A8R8G8B8);
  EXPECT_EQ(Texel(TextureSlots[c].texture) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(TextureSlots[c].averageColour, 0xFFFFFFFFu);  // 128 doubled is capped at 255

  // Loaded slots survive a device reset, and do not stand in its way.
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(Texel(TextureSlots[a].texture) & 0xFFFFFF, 0x00FF00u);
}

// The average colour of a texture of any format the slots hold, from its last
// level or (with the limit flag) its third: the same as through a copy of that
// level into an A8R8G8B8 system-memory surface.
// While a level loads, a name's ".ddc" twin is looked for once; after the
// load a twin that appeared is found.
TEST_F(TextureTables, TwinLookupsAreKeptOnlyWhileHeld) {
  WriteImage("t.tga", 0xFFFF0000, 4, 4, D3DXIFF_TGA);
  {
    const TextureTwinLookupsKept kept;
    const int first = Load("t.tga");
    ASSERT_GE(first, 0);
    EXPECT_STREQ(TextureSlots[first].name, "t.tga");
    ReleaseTextureSlot(first);
    WriteImage("t.ddc", 0xFF00FF00);
    const int again = Load("t.tga");
    ASSERT_GE(again, 0);
    EXPECT_STREQ(TextureSlots[again].name, "t.tga");
    ReleaseTextureSlot(again);
  }
  const int after = Load("t.tga");
  ASSERT_GE(after, 0);
  EXPECT_STREQ(TextureSlots[after].name, "t.ddc");
  EXPECT_EQ(Texel(TextureSlots[after].texture) & 0xFFFFFF, 0x00FF00u);
}

// A large picture's average colour is kept by its file: loaded again it is the
// same, and a changed file gives its own.
TEST_F(TextureTables, ALargePicturesAverageColourFollowsItsFile) {
  const struct {
    uint32_t colour, average;
  } steps[] = {{0xFF204060u, 0xFF4080C0u}, {0xFF204060u, 0xFF4080C0u}, {0xFF102030u, 0xFF204060u}};
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step);
    if (step != 1) {
      WriteImage("big.dds", s.colour, 256, 256);
      // A later change of the file (the clock's tick may be coarser than the writes).
      std::error_code ec;
      std::filesystem::last_write_time("big.dds", std::filesystem::file_time_type::clock::now() +
                                                      std::chrono::seconds(10 * step), ec);
      ASSERT_FALSE(ec);
    }
    const int h = Load("big.dds", 0, 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(TextureSlots[h].texture->GetLevelCount(), 1u);
    EXPECT_EQ(TextureSlotAverageColour(h), s.average);
    ReleaseTextureSlot(h);
    ++step;
  }
}

// A large picture's colour is summed when it is first asked for, from the
// texture as it was loaded: a file changed since does not count, a slot given
// to another texture answers with that one's, and what was never asked for
// costs nothing when the slot goes.
TEST_F(TextureTables, ALargePicturesAverageColourIsSummedWhenFirstAskedFromItsTexture) {
  const struct Case {
    const char* what;
    uint32_t loaded, rewritten;  // texels at the load, and written over the file before the ask (0: kept)
    uint32_t width;              // of the picture, stored without a mip chain
    bool releasedFirst;          // the slot is released unasked and a 4 x 4 picture loaded into it
    uint32_t want;
  } cases[] = {
      {"asked after the load", 0xFF102030u, 0, 256, false, 0xFF204060u},
      {"the file changed before the ask", 0xFF102030u, 0xFF405060u, 256, false, 0xFF204060u},
      {"released unasked, slot reused", 0xFF102030u, 0, 256, true, 0xFF80A0C0u},
      {"a small picture", 0xFF304050u, 0, 64, false, 0xFF6080A0u},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "late" + std::to_string(n++) + ".dds";
    WriteImage(file, c.loaded, c.width, c.width);
    int h = Load(file.c_str(), 0, 1);
    ASSERT_GE(h, 0);
    if (c.rewritten) {
      WriteImage(file, c.rewritten, c.width, c.width);
      std::error_code ec;
      std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(30),
                                       ec);
      ASSERT_FALSE(ec);
    }
    if (c.releasedFirst) {
      ReleaseTextureSlot(h);
      WriteImage("small.dds", 0xFF405060u);
      const int again = Load("small.dds");
      ASSERT_EQ(again, h) << "the freed slot is taken again";
      h = again;
    }
    EXPECT_EQ(TextureSlotAverageColour(h), c.want);
    EXPECT_EQ(TextureSlotAverageColour(h), c.want) << "asked again";
    ReleaseTextureSlot(h);
  }
}

TEST_F(TextureTables, AverageColourOfEveryStoredFormatIsThatOfItsLevelAsARGB) {
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_DXT1, D3DFMT_DXT5})
    for (UINT levels : {1u, 0u})
      for (uint8_t limit : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(std::to_string(format) + " levels " + std::to_string(levels) + " limit " + std::to_string(limit));
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(32, 32, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
          const UINT w = t->levelWidth(l), h = t->levelHeight(l);
          std::vector<uint8_t> argb(size_t(w) * h * 4);
          for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint32_t c = (i / w + l) % 3 == 0 ? 0xFF204060u : (i % 2 ? 0xFF10C020u : 0xFF402008u);
            std::memcpy(&argb[i * 4], &c, 4);
          }
          std::vector<uint8_t> stored;
          ASSERT_TRUE(D3DXConvertSurface(argb.data(), D3DFMT_A8R8G8B8, w, h, format, stored));
          ASSERT_TRUE(t->WriteLevel(0, l, stored.data(), stored.size()));
        }
        const UINT count = t->GetLevelCount();
        const UINT level = limit && count > 3 ? 2 : count - 1;
        IDirect3DSurface9* src = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(level, &src), D3D_OK);
        const UINT w = t->levelWidth(level), h = t->levelHeight(level);
        IDirect3DTexture9* copy = nullptr;
        ASSERT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        IDirect3DSurface9* dst = nullptr;
        copy->GetSurfaceLevel(0, &dst);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(copy->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        for (UINT y = 0; y < h; ++y)
          std::memcpy(&texels[size_t(y) * w * 4], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, w * 4);
        copy->UnlockRect(0);
        EXPECT_EQ(GetTextureAverageColor(t, limit), gentex::AverageColorDoubled(texels.data(), size_t(w) * h));
        dst->Release();
        copy->Release();
        src->Release();
        t->Release();
      }
}

// An archived texture: the existence checks (twins, frames) read the archive's
// directory, and only the load itself unpacks the entry.
TEST_F(TextureTables, ArchivedTextureIsUnpackedOnce) {
  WriteImage("scratch.dds", 0xFF102030);
  const std::string bytes = TestDir::Read("scratch.dds");
  std::remove("scratch.dds");
  TestDir::Write("tex/wall.res", BuildResArchive({{"tex/other.dds", bytes}, {"Tex\\Wall.dds", bytes}}));
  uint64_t before = ArchiveInflates;
  const int h = Load("TEX/wall.TGA");
  ASSERT_GE(h, 0);
  EXPECT_EQ(ArchiveInflates - before, 1u);
  ASSERT_NE(TextureSlots[h].texture, nullptr);
  EXPECT_EQ(Texel(TextureSlots[h].texture), 0xFF102030u);
  // The same name in another case is the same slot, found without the archive.
  before = ArchiveInflates;
  EXPECT_EQ(Load("tex/WALL.tga"), h);
  EXPECT_EQ(ArchiveInflates, before);
}

// A level loaded again takes back from the device the textures it released
// whose files are unchanged: the same textures, their files neither read nor
// unpacked again, a computed normal map with them (kept under its heights'
// file and the computation's arguments). A changed file is loaded afresh, and
// a normal map of other arguments is computed anew.
TEST_F(TextureTables, TexturesOfUnchangedFilesAreTakenBackAfterARelease) {
  WriteImage("kept.dds", 0xFF204060);
  WriteImage("changed.dds", 0xFF102030);
  // Heights that make a normal map other than flat: a ramp along x.
  std::vector<uint32_t> ramp(16);
  for (int i = 0; i < 16; ++i) ramp[size_t(i)] = D3DCOLOR_ARGB(255, 40 * (i % 4), 0, 0);
  WriteTexels("heights.tga", ramp, 4, 4, D3DXIFF_TGA);
  WriteImage("scratch.dds", 0xFF305070);
  TestDir::Write("tex/packed.res", BuildResArchive({{"tex/packed.dds", TestDir::Read("scratch.dds")}}));
  // Files are kept by their status only once older than the file system's clock tick.
  const auto age = [](const char* file, int seconds) {
    std::error_code ec;
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds), ec);
    ASSERT_FALSE(ec) << file;
  };
  for (const char* f : {"kept.dds", "changed.dds", "heights.tga", "tex/packed.res"}) age(f, 60);
  enum { kKept, kChanged, kNormals, kPacked, kCount };
  const auto loadAll = [] {
    return std::vector<int>{Load("kept.dds"), Load("changed.dds"), Load("heights.tga", 1), Load("tex/packed.tga")};
  };
  const std::vector<int> first = loadAll();
  std::vector<IDirect3DTexture9*> before;
  for (int h : first) {
    ASSERT_GE(h, 0);
    before.push_back(TextureSlots[h].texture);
  }
  const uint32_t normal = Texel(before[kNormals]);
  const D3DKeptTextureStats start = dev->GetKeptTextureStats();
  ReleaseLevelTextures();
  EXPECT_EQ(dev->GetKeptTextureStats().kept - start.kept, 4u);

  WriteImage("changed.dds", 0xFF405060);
  age("changed.dds", 30);
  const uint64_t inflates = ArchiveInflates;
  const std::vector<int> second = loadAll();
  ASSERT_EQ(second.size(), size_t(kCount));
  for (int h : second) ASSERT_GE(h, 0);
  EXPECT_EQ(TextureSlots[second[kKept]].texture, before[kKept]);
  EXPECT_EQ(Texel(TextureSlots[second[kKept]].texture), 0xFF204060u);
  EXPECT_EQ(TextureSlotAverageColour(second[kKept]), TextureSlotAverageColour(first[kKept]));
  EXPECT_EQ(TextureSlots[second[kPacked]].texture, before[kPacked]);
  EXPECT_EQ(ArchiveInflates, inflates) << "the archived file is not unpacked again";
  EXPECT_NE(TextureSlots[second[kChanged]].texture, before[kChanged]);
  EXPECT_EQ(Texel(TextureSlots[second[kChanged]].texture), 0xFF405060u);
  EXPECT_EQ(TextureSlots[second[kNormals]].texture, before[kNormals]);
  EXPECT_EQ(Texel(TextureSlots[second[kNormals]].texture), normal);
  EXPECT_EQ(dev->GetKeptTextureStats().taken - start.taken, 3u);
  // Another amplitude is another normal map, made from the heights again.
  ReleaseLevelTextures();
  const int steeper = CreateMdlTexture("heights.tga", 1, 4.0f, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  ASSERT_GE(steeper, 0);
  EXPECT_NE(TextureSlots[steeper].texture, before[kNormals]);
  EXPECT_NE(Texel(TextureSlots[steeper].texture), normal);
}

TEST_F(TextureTables, AnimationFramesFillConsecutiveSlots) {
  const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int i = 0; i < 3; ++i) WriteImage("fx/fire00" + std::to_string(i) + ".dds", colours[i]);
  int h = Load("fx/fire000.tga");
  ASSERT_GE(h, 0);
  EXPECT_EQ(TextureSlots[h].frameCount, 3);
  EXPECT_EQ(TextureSlotCount, h + 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(TextureSlots[h + i].texture, nullptr) << i;
    EXPECT_EQ(Texel(TextureSlots[h + i].texture), colours[i]) << i;
    EXPECT_EQ(TextureSlots[h + i].loaded, 1);
  }
  // Only the first slot carries the name.
  EXPECT_STREQ(TextureSlots[h].name, "fx/fire000.tga");
  EXPECT_STREQ(TextureSlots[h + 1].name, "");
}

TEST_F(TextureTables, AnimationStopsAtASlotInUse) {
  WriteImage("x.dds", 0xFFFFFFFF);
  WriteImage("y.dds", 0xFFFFFFFF);
  int x = Load("x.dds");
  int y = Load("y.dds");
  ASSERT_EQ(y, x + 1);
  ReleaseTextureSlot(x);  // a free slot right before y
  for (int i = 0; i < 2; ++i) WriteImage("anim00" + std::to_string(i) + ".dds", 0xFF112233);
  int h = Load("anim000.dds");
  EXPECT_EQ(h, x);
  EXPECT_EQ(TextureSlots[h].frameCount, 1);
  EXPECT_STREQ(TextureSlots[y].name, "y.dds");  // y kept its slot
  EXPECT_NE(TexFixture::dir.Read("startup_log.txt").find("CreateAnimMdlTexture failed, Slot used"),
            std::string::npos);
}

TEST_F(TextureTables, SameNameAndKindGiveTheSameHandle) {
  WriteImage("textures/wall.dds", 0xFF404040);
  int a = Load("textures/wall.dds");
  EXPECT_EQ(Load("TEXTURES/WALL.DDS"), a);
  int n = Load("textures/wall.dds", 1);
  EXPECT_NE(n, a);
  EXPECT_EQ(TextureSlots[n].kind, 1);
  EXPECT_EQ(Load("textures/wall.dds", 1), n);
  // A computed normal map of a flat height map points straight up.
  uint32_t t = Texel(TextureSlots[n].texture);
  EXPECT_NEAR(int((t >> 16) & 0xFF), 128, 2);
  EXPECT_NEAR(int((t >> 8) & 0xFF), 128, 2);
  EXPECT_EQ(t & 0xFF, 255u);

  // A sloped height map: the top level holds the normals of the file's heights.
  std::vector<uint32_t> heights(16 * 16);
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = 0xFF000000u | uint32_t((i % 16) * 15 + (i / 16) * 2) << 16;
  WriteTexels("textures/slope.dds", heights, 16, 16);
  const int s = Load("textures/slope.dds", 1);
  ASSERT_GE(s, 0);
  std::vector<uint8_t> argb(heights.size() * 4), expected, top;
  std::memcpy(argb.data(), heights.data(), argb.size());
  ASSERT_TRUE(D3DXComputeNormalMapARGB(argb.data(), 16, 16, kNormalMapChannelRed, 1.0f, expected));
  ASSERT_TRUE(TextureSlots[s].texture->ReadLevel(0, 0, top));
  ASSERT_EQ(top.size(), expected.size());
  for (size_t i = 0; i < top.size(); i += 4)
    ASSERT_EQ(std::memcmp(&top[i], &expected[i], 3), 0) << "texel " << i / 4;
}

// The entry of a name counts only before the first free slot: one behind a
// freed slot is loaded again into that slot, one before it is found.
TEST_F(TextureTables, AnEntryBehindAFreeSlotIsLoadedAgainThere) {
  WriteImage("textures/a.dds", 0xFF101010);
  WriteImage("textures/b.dds", 0xFF202020);
  WriteImage("textures/c.dds", 0xFF303030);
  const int a = Load("textures/a.dds"), b = Load("textures/b.dds"), c = Load("textures/c.dds");
  ASSERT_TRUE(a >= 0 && b > a && c > b);
  ReleaseTextureSlot(b);
  EXPECT_EQ(Load("TEXTURES/A.DDS"), a);
  const int again = Load("textures/c.dds");
  EXPECT_EQ(again, b);
  EXPECT_STREQ(TextureSlots[again].name, "textures/c.dds");
  EXPECT_EQ(Load("textures/c.dds"), b);  // now the first entry of the name
}

TEST_F(TextureTables, FailuresReturnMinusOneAndLog) {
  EXPECT_EQ(Load("missing.tga"), -1);
  EXPECT_EQ(Load("noextension"), -1);
  EXPECT_EQ(Load(nullptr), -1);
  std::string log = TexFixture::dir.Read("startup_log.txt");
  EXPECT_NE(log.find("CreateMdlTexture failed\nmissing.tga\n"), std::string::npos);
  EXPECT_NE(log.find("CreateMdlTexture failed\nnoextension\n"), std::string::npos);
}

TEST_F(TextureTables, FullTablesRefuseNewEntries) {
  WriteImage("new.dds", 0xFFFFFFFF);
  // Every slot holds a failed load: no free slot is left.
  for (auto& s : TextureSlots) s.loaded = 1;
  EXPECT_EQ(Load("new.dds"), -1);
  for (auto& s : TextureSlots) s.loaded = 0;
  EXPECT_GE(Load("new.dds"), 0);

  // Map textures: every record holds a texture.
  IDirect3DTexture9* shared = Solid(0xFFFFFFFF);
  for (auto& r : MapTextureTable) {
    r = static_cast<MapTextureRecord*>(std::calloc(1, sizeof(MapTextureRecord)));
    shared->AddRef();
    ++LiveTextures;
    r->texture = shared;
    std::snprintf(r->name, sizeof r->name, "other.dds");
  }
  EXPECT_EQ(CreateMapTexture("new.dds", D3DFMT_UNKNOWN, 0, 0), -1);
  ReleaseLevelTextures();

  // Cube textures: every entry holds a texture.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  for (auto& e : CubeTextureTable) {
    cube->AddRef();
    ++LiveTextures;
    e.texture = cube;
    std::snprintf(e.name, sizeof e.name, "sky.dds");
  }
  EXPECT_EQ(LoadCubeTexture("new.dds", 1), -1);
  ReleaseLevelTextures();
  cube->Release();
  shared->Release();
}

TEST_F(TextureTables, OnDemandSlotsLoadWhenBoundAndAreEvictedWhenIdle) {
  static uint32_t memory;
  InitialTextureMemory = 300;
  ScopedService textureMemory(g_App.app.availableTextureMemory, [] { return memory; });
  memory = 300;
  WriteImage("far.dds", 0xFF336699);
  WriteImage("near.dds", 0xFF996633);
  int far = Load("far.dds", 0, 0, 1);
  int near = Load("near.dds", 0, 0, 1);
  ASSERT_GE(far, 0);
  EXPECT_EQ(TextureSlots[far].texture, nullptr);
  EXPECT_EQ(TextureSlots[far].loaded, 0);
  EXPECT_EQ(Load("far.dds", 0, 0, 1), far);  // found by name while unloaded

  RendererClock = 10;
  SetTextureSlot(0, far);
  SetTextureSlot(0, near);
  ASSERT_NE(TextureSlots[far].texture, nullptr);
  EXPECT_EQ(TextureSlots[far].loaded, 1);
  EXPECT_EQ(Texel(TextureSlots[far].texture), 0xFF336699u);

  struct Step {
    float clock;
    uint32_t memory;
    bool farEvicted;
  };
  // 60 s idle with plenty of memory stays; below a third of the start it goes;
  // after 120 s it goes whatever the memory.
  const Step steps[] = {{70, 300, false}, {70, 99, true}};
  for (const Step& s : steps) {
    RendererClock = s.clock;
    memory = s.memory;
    EvictIdleTextures();
    EXPECT_EQ(TextureSlots[far].loaded == 0, s.farEvicted) << s.clock << " " << s.memory;
  }
  // One slot per frame: the earliest of two equally idle slots went first.
  EXPECT_EQ(TextureSlots[near].loaded, 1);
  memory = 300;
  RendererClock = 10 + 121;
  EvictIdleTextures();
  EXPECT_EQ(TextureSlots[near].loaded, 0);
  EXPECT_EQ(TextureSlots[near].texture, nullptr);
  EXPECT_EQ(TextureSlots[near].onDemand, 1);

  // Bound again, it is reloaded.
  SetTextureSlot(1, near);
  EXPECT_EQ(TextureSlots[near].loaded, 1);
}

TEST_F(TextureTables, ReleaseKeepsPermanentSlots) {
  WriteImage("keep.dds", 0xFFFFFFFF);
  WriteImage("drop.dds", 0xFFFFFFFF);
  int drop = Load("drop.dds");
  int keep = Load("keep.dds", 0, 0, 0, 1);
  ReleaseTextureSlot(keep);
  ReleaseTextureSlot(-1);
  EXPECT_NE(TextureSlots[keep].texture, nullptr);
  int before = LiveTextures;
  ReleaseTextureSlot(drop);
  EXPECT_EQ(TextureSlots[drop].texture, nullptr);
  EXPECT_STREQ(TextureSlots[drop].name, "");
  EXPECT_EQ(LiveTextures, before - 1);

  int again = Load("drop.dds");
  EXPECT_EQ(again, drop);  // the first free slot is reused
  ReleaseLevelTextures();
  EXPECT_EQ(TextureSlots[again].texture, nullptr);
  EXPECT_NE(TextureSlots[keep].texture, nullptr);
  EXPECT_EQ(TextureSlotCount, keep + 1);
}

TEST_F(TextureTables, DuDvModeDerivesOffsetsFromTheBlueByte) {
  // Blue bytes of a 3x2 picture; the last texel's right neighbour is its row's first.
  const uint8_t blue[6] = {10, 20, 40, 5, 7, 9};
  std::vector<uint32_t> texels;
  for (uint8_t b : blue) texels.push_back(0xFF000000u | b);
  WriteTexels("ripple.tga", texels, 3, 2, D3DXIFF_TGA);

  GameConfig.postProcessing = 0;
  EXPECT_EQ(Load("ripple.tga", 0, MIP_MODE_DUDV), -1);

  GameConfig.postProcessing = 1;
  int h = Load("ripple.tga", 0, MIP_MODE_DUDV);
  ASSERT_GE(h, 0);
  IDirect3DTexture9* t = TextureSlots[h].texture;
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> raw;
  ASSERT_TRUE(t->ReadLevel(0, 0, raw));
  const int bpp = t->format() == D3DFMT_V8U8 ? 2 : 4;
  auto du = [&](int x, int y) { return raw[(y * 3 + x) * bpp]; };
  auto dv = [&](int x, int y) { return raw[(y * 3 + x) * bpp + 1]; };
  EXPECT_EQ(du(0, 0), uint8_t(10 - 20));
  EXPECT_EQ(dv(0, 0), uint8_t(10 - 5));
  EXPECT_EQ(du(2, 0), uint8_t(40 - 10));
  EXPECT_EQ(du(2, 1), uint8_t(9 - 5));
  EXPECT_EQ(dv(1, 1), 0);  // the last row is its own "below"
}

TEST_F(TextureTables, GreyDistanceModeFillsTheLowerHalfOfTheChain) {
  IDirect3DTexture9* grey = Solid(0xFF808080, 8, 8);
  GrayDistanceTexture = grey;
  WriteImage("glass.dds", 0xFFFF0000, 8, 8);
  int h = Load("glass.dds", 0, MIP_MODE_GREY_DISTANCE, 1);
  ASSERT_GE(h, 0);
  // Reloaded on demand with the whole chain: 8, 4, 2, 1.
  EXPECT_EQ(TextureSlots[h].mipLevels, 4);
  ReleaseTextureSlot(h);
  h = Load("glass.dds", 0, MIP_MODE_GREY_DISTANCE);
  IDirect3DTexture9* t = TextureSlots[h].texture;
  ASSERT_EQ(t->GetLevelCount(), 4u);
  for (UINT level = 0; level < 4; ++level) {
    std::vector<uint8_t> raw;
    ASSERT_TRUE(t->ReadLevel(0, level, raw));
    uint32_t texel;
    std::memcpy(&texel, raw.data(), 4);
    EXPECT_EQ(texel, level < 2 ? 0xFFFF0000u : 0xFF808080u) << level;
  }
  GrayDistanceTexture = nullptr;
  grey->Release();
}

TEST_F(TextureTables, MapAndCubeTexturesAreFoundByName) {
  WriteImage("maps/floor.dds", 0xFF204060, 8, 8);
  int a = CreateMapTexture("maps/floor.dds", D3DFMT_UNKNOWN, 0, 0);
  ASSERT_EQ(a, 0);
  EXPECT_EQ(CreateMapTexture("MAPS/FLOOR.DDSX", D3DFMT_UNKNOWN, 0, 0), a);
  EXPECT_EQ(MapTextureTable[a]->loaded, 1);
  // A missing file still takes its record, without a texture.
  int missing = CreateMapTexture("maps/none.dds", D3DFMT_UNKNOWN, 0, 0);
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(MapTextureTable[missing]->texture, nullptr);

  // Lower texture quality halves the size.
  GameConfig.textureQuality = 1;
  WriteImage("maps/wall.dds", 0xFF204060, 8, 8);
  int w = CreateMapTexture("maps/wall.dds", D3DFMT_UNKNOWN, 0, 1);
  ASSERT_GE(w, 0);
  EXPECT_EQ(MapTextureTable[w]->texture->levelWidth(0), 4u);

  D3DXImage cube;
  cube.format = D3DFMT_A8R8G8B8;
  cube.width = cube.height = 4;
  cube.faces = 6;
  for (int f = 0; f < 6; ++f) cube.surfaces.emplace_back(64, uint8_t(40 * f));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(D3DXEncodeImage(cube, D3DXIFF_DDS, bytes));
  TestDir::Write("env/sky.dds", std::string(bytes.begin(), bytes.end()));
  TestDir::Write("env/sky.tga", "");
  int c = LoadCubeTexture("env/sky.tga", 1);
  ASSERT_EQ(c, 0);
  EXPECT_EQ(LoadCubeTexture("ENV/SKY.TGA", 1), c);
  EXPECT_EQ(LoadCubeTexture("env/none.dds", 1), -1);
  EXPECT_EQ(LoadCubeTexture("", 1), -1);

  ReleaseLevelTextures();
  EXPECT_EQ(MapTextureTable[a], nullptr);
  EXPECT_EQ(CubeTextureTable[c].texture, nullptr);
}

TEST_F(TextureTables, NormalAndHeightMapsCombine) {
  WriteImage("n.dds", 0x40FF8080, 4, 4);  // a normal map with alpha 0x40
  WriteImage("h.dds", 0xFF000000, 4, 4);  // a flat height map
  WriteImage("small.dds", 0xFF000000, 2, 2);
  int n = Load("n.dds");
  int h = Load("h.dds", 1);
  int s = Load("small.dds", 1);
  EXPECT_EQ(FindCombinedNormalMap(n, h), -1);
  int c = CombineNormalMaps(n, h);
  ASSERT_GE(c, 0);
  EXPECT_NE(c, n);
  EXPECT_STREQ(TextureSlots[c].name, "n.ddsh.dds");
  EXPECT_EQ(FindCombinedNormalMap(n, h), c);
  EXPECT_EQ(Texel(TextureSlots[c].texture) >> 24, 255u - 0x40);
  // Sizes that differ keep the normal map.
  EXPECT_EQ(CombineNormalMaps(n, s), n);
  EXPECT_NE(TexFixture::dir.Read("startup_log.txt").find("Размер карты нормалей"), std::string::npos);
}

}  // namespace
