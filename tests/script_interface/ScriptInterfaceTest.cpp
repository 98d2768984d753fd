// The script interface: element rectangles, quads, colours, scrolling and
// fading; the manager's sprites, drawing order, gates, mouse and digit
// counters; the parent links; the ".sisav" file and its refusals.
#include <cmath>
#include <filesystem>
#include <sstream>

#include "Control/GameMgr.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/SIStaticText.h"
#include "ScriptInterface/other/SIDigitCounter.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "tests/ScopedServices.h"
#include "tests/core/ResArchiveBuilder.h"
#include "tests/tex/TexFixture.h"

namespace {

// A UTF-16 text table with a mark and CR LF lines.
void WriteTextTable(const std::string& file, const std::u16string& lines) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : lines) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  TestDir::Write(file, bytes);
}

class SIFixture : public TexFixture {
 public:
  void SetUp() override {
    TexFixture::SetUp();
    SetLogMgr(new LogMgr("si_log.html"));
    ResetScriptInterfaceMessages();
    GuiEnabled = 1;
    VideoPlaying = 0;
    MenuPageNumber = 0;
    manager = new ScripInterfaceManager();
    g_Game.scriptInterface = manager;
  }
  void TearDown() override {
    g_Game.scriptInterface = nullptr;
    delete manager;
    delete SetLogMgr(nullptr);
    TexFixture::TearDown();
  }
  static std::string Log() { return TestDir::Read("si_log.html"); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // A whole-screen image of a one-colour texture.
  void AddPlate(const std::string& name, uint32_t argb) {
    WriteImage(name + ".dds", argb);
    ASSERT_EQ(addScriptSprite(name + "_s", name + ".dds", 0, 0, 4, 4), 1);
    ASSERT_EQ(addStaticImage(name, name + "_s", ""), 1);
    ASSERT_EQ(siElementSetPosition(name, 0, 0, 1, 1), 1);
  }
  uint32_t CentreRgb() {
    const Pixel p = At(kSize / 2, kSize / 2);
    return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b);
  }

  ScripInterfaceManager* manager = nullptr;
};

// ---- elements -------------------------------------------------------------------------

struct TestElement : SIInterfaceElement {
  TestElement(const std::string& n, SIInterfaceElement* p) : SIInterfaceElement(n, p) {}
  SIKind Kind() const override { return SIKind::StaticImage; }
};

TEST(SIElement, ScreenRectanglesFollowTheMetricsModes) {
  struct Case {
    const char* what;
    MetricsMode parentMode, childMode;
    bool withParent;
    SIRect child, want;
  } cases[] = {
      {"relative child", Relative, Relative, true, {0.5f, 0.5f, 1, 1}, {0.4f, 0.4f, 0.6f, 0.6f}},
      {"clipped child", Relative, ClipByParent, true, {0.5f, 0.5f, 1.5f, 1.5f}, {0.4f, 0.4f, 0.6f, 0.6f}},
      {"absolute child ignores its parent", Relative, Absolute, true, {5, 6, 70, 80}, {5, 6, 70, 80}},
      {"inherited child of a relative parent", Relative, Inherited, true, {0, 0, 0.5f, 0.5f}, {0.2f, 0.2f, 0.4f, 0.4f}},
      {"inherited without a parent acts as relative", Relative, Inherited, false, {0.1f, 0.2f, 0.3f, 0.4f},
       {0.1f, 0.2f, 0.3f, 0.4f}},
      {"inherited under an absolute parent keeps its rectangle", Absolute, Inherited, true, {0.1f, 0.1f, 0.2f, 0.2f},
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TestElement parent("p", nullptr);
    parent.metrics = c.parentMode;
    parent.SetRect(0.2f, 0.2f, 0.6f, 0.6f);
    TestElement child("c", c.withParent ? &parent : nullptr);
    child.metrics = c.childMode;
    child.SetRect(c.child.left, c.child.top, c.child.right, c.child.bottom);
    EXPECT_NEAR(child.screenRect.left, c.want.left, 1e-6) << c.what;
    EXPECT_NEAR(child.screenRect.top, c.want.top, 1e-6) << c.what;
    EXPECT_NEAR(child.screenRect.right, c.want.right, 1e-6) << c.what;
    EXPECT_NEAR(child.screenRect.bottom, c.want.bottom, 1e-6) << c.what;
  }
}

TEST(SIElement, QuadsCarryTheirCornersAndHalfTexelCoordinates) {
  // A 128 x 64 sprite on a 1280 x 960 screen at its design size: 160 x 80 pixels.
  SIQuadVertex q[4];
  const SISource src{16, 8, 128, 64};
  SIQuadAtScale(src, 256, 128, 10, 20, 1280 / 1024.0f, 960 / 768.0f, q);
  const float x[4] = {10, 170, 170, 10}, y[4] = {20, 20, 100, 100};
  const float u[4] = {16.5f / 256, 144.0f / 256, 144.0f / 256, 16.5f / 256};
  const float v[4] = {8.5f / 128, 8.5f / 128, 72.0f / 128, 72.0f / 128};
  for (int i = 0; i < 4; ++i) {  // top-left, top-right, bottom-right, bottom-left
    EXPECT_FLOAT_EQ(q[i].x, x[i]) << i;
    EXPECT_FLOAT_EQ(q[i].y, y[i]) << i;
    EXPECT_EQ(q[i].z, 0.0f);
    EXPECT_EQ(q[i].rhw, 0.5f);
    EXPECT_FLOAT_EQ(q[i].u, u[i]) << i;
    EXPECT_FLOAT_EQ(q[i].v, v[i]) << i;
  }
  // A quarter turn about the centre moves the top-left corner to the top right
  // (y points down the screen: a positive angle turns clockwise).
  SIQuadInRect(src, 256, 128, 0, 0, 100, 100, float(M_PI / 2), q);
  EXPECT_NEAR(q[0].x, 100, 1e-4);
  EXPECT_NEAR(q[0].y, 0, 1e-4);
  EXPECT_NEAR(q[1].x, 100, 1e-4);
  EXPECT_NEAR(q[1].y, 100, 1e-4);
}

TEST(SIElement, ColoursPackByTruncationKeepingTheLowByte) {
  EXPECT_EQ(PackARGB(ARGBColor(255.9f, 256.0f, 1.5f, 0)), 0xFF000100u);
  EXPECT_EQ(PackARGB(ARGBColor(128, 64, 32, 16)), 0x80402010u);
}

TEST(SIElement, AFadeOfSpeedTwoEndsAfterHalfASecond) {
  TestElement e("e", nullptr);
  e.colour = ARGBColor(255, 0, 0, 0);
  e.StartColorFade(ARGBColor(255, 200, 100, 50), 2);
  for (int i = 0; i < 4; ++i)
    SIFadeStep(e.fading, e.fadeStart, e.fadeEnd, e.fadeSpeed, e.fadeProgress, e.colour, 0.1f);
  EXPECT_TRUE(e.fading);
  EXPECT_NEAR(e.colour.r, 160, 1e-3);
  SIFadeStep(e.fading, e.fadeStart, e.fadeEnd, e.fadeSpeed, e.fadeProgress, e.colour, 0.11f);
  EXPECT_FALSE(e.fading);
  EXPECT_EQ(e.colour, ARGBColor(255, 200, 100, 50));
}

TEST_F(SIFixture, ScrollingWrapsAfterSixtyFourStepsOnTwoHundredFiftySixTexelsEitherWay) {
  WriteImage("wide.dds", 0xFFFFFFFF, 256, 4);
  ASSERT_EQ(addScriptSprite("wide", "wide.dds", 0, 0, 16, 4), 1);
  for (float step : {4.0f, -4.0f}) {
    SCOPED_TRACE(step);
    const std::string name = step > 0 ? "right" : "left";
    ASSERT_EQ(addStaticImage(name, "wide", ""), 1);
    ASSERT_EQ(siElementSetScrollParams(name, step, 0, 0.1f), 1);
    auto* strip = static_cast<SIStaticImage*>(manager->FindElement(name));
    for (int i = 0; i < 63; ++i) strip->Draw(0.15f);
    EXPECT_EQ(strip->scrollOffsetU, 63 * step);
    strip->Draw(0.15f);
    EXPECT_EQ(strip->scrollOffsetU, 0);
  }
}

// ---- manager --------------------------------------------------------------------------

TEST_F(SIFixture, SpritesShareTheirFilesTexture) {
  WriteImage("panel.dds", 0xFF00FF00, 300, 100);
  ASSERT_EQ(addScriptSprite("whole", "panel.dds", -1, -1, -1, -1), 1);
  const SISprite* whole = manager->FindSprite("whole");
  EXPECT_EQ((std::vector<int32_t>{whole->left, whole->top, whole->right, whole->bottom}),
            (std::vector<int32_t>{0, 0, 512, 128}));
  ASSERT_EQ(addScriptSprite("part", "panel.dds", 1, 2, 3, 4), 1);
  EXPECT_EQ(manager->FindSprite("part")->texture, whole->texture);
  EXPECT_EQ(manager->textures.size(), 1u);
  // A whole image inside a resource archive is measured there.
  const std::string bytes = TestDir::Read("panel.dds");
  TestDir::Write("ui/packed.res", BuildResArchive({{"ui/packed.dds", bytes}}));
  ASSERT_EQ(addScriptSprite("packed", "ui/packed.dds", -1, -1, -1, -1), 1);
  EXPECT_EQ(manager->FindSprite("packed")->right, 512);
  EXPECT_EQ(manager->FindSprite("packed")->bottom, 128);
  // A second sprite of the name is refused; the first is kept.
  EXPECT_EQ(addScriptSprite("part", "panel.dds", 5, 5, 6, 6), 0);
  EXPECT_EQ(manager->FindSprite("part")->left, 1);
  EXPECT_EQ(Count(Log(), "sprite with name [part] already exist"), 1u);
  // No file: refused and logged; an image under a missing parent: refused silently.
  EXPECT_EQ(addScriptSprite("none", "none.dds", -1, -1, -1, -1), 0);
  EXPECT_EQ(Count(Log(), "createTextureFromFile [none.dds] failed"), 1u);
  const std::string before = Log();
  EXPECT_EQ(addStaticImage("orphan", "part", "nobody"), 0);
  EXPECT_EQ(Log(), before);
  EXPECT_FALSE(SIElementExists("orphan"));
}

TEST_F(SIFixture, ElementsDrawInNameOrderAndOnTopLast) {
  ASSERT_NO_FATAL_FAILURE(AddPlate("b", 0xFF00FF00));
  ASSERT_NO_FATAL_FAILURE(AddPlate("a", 0xFFFF0000));
  Clear(0);
  manager->Draw(0.03f);
  EXPECT_EQ(CentreRgb(), 0x00FF00u);  // "a" first, "b" over it
  ASSERT_EQ(siElementSetOnTop("a", true), 1);
  Clear(0);
  manager->Draw(0.03f);
  EXPECT_EQ(CentreRgb(), 0xFF0000u);
  // The gates: "gui" off, a video or a menu page draw nothing and drop the queue.
  manager->QueueText(0, 1, 1, u"x", 0xFFFFFFFF, 0);
  GuiEnabled = 0;
  Clear(0);
  manager->Draw(0.03f);
  EXPECT_EQ(CentreRgb(), 0u);
  EXPECT_TRUE(manager->queue.empty());
  GuiEnabled = 1;
  MenuPageNumber = 1;
  manager->Draw(0.03f);
  EXPECT_EQ(CentreRgb(), 0u);
  MenuPageNumber = 0;
}

// Texts come after the elements, on-top elements after the texts, queued
// texts last; a line with a backslash and n is two lines.
TEST_F(SIFixture, TextsDrawBetweenTheElementsAndTheOnTopOnes) {
  if (!std::filesystem::exists(KAVEL_TEST_FONT)) GTEST_SKIP() << "no font at " << KAVEL_TEST_FONT;
  std::filesystem::copy_file(KAVEL_TEST_FONT, "font.ttf");
  ASSERT_TRUE(InitStartupFonts());
  WriteTextTable("txt/t.txt", u"1 HHHHHHHHHHHH\r\n2 a\\nb\r\n");
  ASSERT_NO_FATAL_FAILURE(AddPlate("b", 0xFF000080));
  ASSERT_EQ(addStaticTextFromUniFile("text", "txt/t.txt", 1), 1);
  ASSERT_EQ(siElementSetPosition("text", 0.05f, 0.45f, 0, 0), 1);
  ASSERT_EQ(staticTextSetFont("text", 1), 1);  // 10 pixels high
  ASSERT_EQ(addStaticTextFromUniFile("lines", "txt/t.txt", 2), 1);
  EXPECT_EQ(staticTextGetOriginalLen("lines"), 3);
  ASSERT_EQ(siElementHide("lines"), 1);
  auto lit = [&](int y0, int y1) {
    const auto f = Frame();
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kSize; ++x) n += At(f, x, y).g > 128;
    return n;
  };
  Clear(0);
  manager->Draw(0.03f);
  EXPECT_GT(lit(100, 160), 20);  // the text over the plate
  ASSERT_EQ(staticTextSetNumSimbols("text", 0), 1);
  Clear(0);
  manager->Draw(0.03f);
  EXPECT_EQ(lit(100, 160), 0);  // no character shown
  ASSERT_EQ(staticTextSetNumSimbols("text", 100), 1);
  ASSERT_NO_FATAL_FAILURE(AddPlate("a", 0xFF800000));
  ASSERT_EQ(siElementSetOnTop("a", true), 1);
  Clear(0);
  manager->QueueText(1, 10, 200, u"HHHH", 0xFFFFFFFF, 0);
  manager->Draw(0.03f);
  EXPECT_EQ(lit(100, 160), 0);  // covered by the on-top plate
  EXPECT_GT(lit(195, 230), 10);  // the queued text over it
  EXPECT_EQ(staticTextGetNumSimbols("text"), 12);  // clamped to the text by the draw
}

// An image sized to no width (an empty bar) draws nothing, turned or not, and
// leaves the device's states as a drawn one does; given a width it shows.
TEST_F(SIFixture, AnImageOfNoWidthDrawsNothingAndLeavesTheStatesAsADrawnOne) {
  ASSERT_NO_FATAL_FAILURE(AddPlate("bar", 0xFFFF0000));
  IDirect3DDevice9* d = RenderDevice;
  auto states = [d] {
    std::vector<DWORD> v;
    for (D3DRENDERSTATETYPE s : {D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND,
                                 D3DRS_DESTBLEND, D3DRS_ZENABLE, D3DRS_CULLMODE}) {
      DWORD x = 0;
      d->GetRenderState(s, &x);
      v.push_back(x);
    }
    return v;
  };
  Clear(0);
  const uint64_t before = d->drawCalls;
  manager->Draw(0.03f);
  EXPECT_EQ(d->drawCalls, before + 1);
  EXPECT_EQ(CentreRgb(), 0xFF0000u);
  const std::vector<DWORD> drawn = states();
  for (float rotation : {0.0f, 0.7f}) {
    ASSERT_EQ(siElementSetPosition("bar", 0.5f, 0, 0.5f, 1), 1);
    ASSERT_EQ(siElementSetRotation("bar", rotation), 1);
    Clear(0);
    const uint64_t empty = d->drawCalls;
    manager->Draw(0.03f);
    EXPECT_EQ(d->drawCalls, empty) << rotation;
    EXPECT_EQ(CentreRgb(), 0u) << rotation;
    EXPECT_EQ(states(), drawn) << rotation;
  }
}

// Images of one texture and colour drawn one after another go to the device
// as one draw; one of another texture between them splits it and still lies
// where its turn puts it.
TEST_F(SIFixture, ImagesOfOneTextureInARowAreOneDrawInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(AddPlate("a", 0xFFFF0000));
  ASSERT_NO_FATAL_FAILURE(AddPlate("b", 0xFF00FF00));
  ASSERT_EQ(addStaticImage("c", "a_s", ""), 1);
  ASSERT_EQ(addStaticImage("d", "a_s", ""), 1);
  // In name order: "a" on the left third, "c" in the middle, "d" on the
  // right, all of one texture; "b" hidden.
  ASSERT_EQ(siElementSetPosition("a", 0, 0, 1.0f / 3, 1), 1);
  ASSERT_EQ(siElementSetPosition("c", 1.0f / 3, 0, 2.0f / 3, 1), 1);
  ASSERT_EQ(siElementSetPosition("d", 2.0f / 3, 0, 1, 1), 1);
  ASSERT_EQ(siElementHide("b"), 1);
  IDirect3DDevice9* d = RenderDevice;
  Clear(0);
  uint64_t before = d->drawCalls;
  manager->Draw(0.03f);
  EXPECT_EQ(d->drawCalls, before + 1);
  auto f = Frame();
  for (int x : {10, kSize / 2, kSize - 10}) EXPECT_EQ(At(f, x, kSize / 2).r, 255) << x;
  // "b" over the whole screen between "a" and "c": "a" is under it, "c" and
  // "d" over it.
  ASSERT_EQ(siElementShow("b"), 1);
  ASSERT_EQ(siElementSetPosition("b", 0, 0, 1, 1), 1);
  Clear(0);
  before = d->drawCalls;
  manager->Draw(0.03f);
  EXPECT_EQ(d->drawCalls, before + 3);
  f = Frame();
  EXPECT_EQ(At(f, 10, kSize / 2).g, 255);
  EXPECT_EQ(At(f, 10, kSize / 2).r, 0);
  EXPECT_EQ(At(f, kSize / 2, kSize / 2).r, 255);
  EXPECT_EQ(At(f, kSize - 10, kSize / 2).r, 255);
}

TEST_F(SIFixture, AKeepSpriteProportionImageDrawsAtItsDesignSize) {
  // 256 x 256 screen: a 64 x 64-texel sprite covers 16 x 21.3 pixels from its top-left corner.
  WriteImage("red.dds", 0xFFFF0000, 64, 64);
  ASSERT_EQ(addScriptSprite("red", "red.dds", 0, 0, 64, 64), 1);
  ASSERT_EQ(addStaticImage("small", "red", ""), 1);
  ASSERT_EQ(siElementSetPosition("small", 0.5f, 0.5f, 1, 1), 1);
  ASSERT_EQ(siElementSetSizeMode("small", KeepSpriteProportion), 1);
  Clear(0);
  manager->Draw(0.03f);
  const auto f = Frame();
  EXPECT_EQ(At(f, 128 + 8, 128 + 10).r, 255);
  EXPECT_EQ(At(f, 128 + 20, 128 + 10).r, 0);
  EXPECT_EQ(At(f, 128 + 8, 128 + 25).r, 0);
}

TEST_F(SIFixture, AClickWithinHalfASecondLastsOneUpdate) {
  uint8_t held = 0;
  ScopedService mouse(g_App.app.mouseDeviceState, [&](int32_t* move, uint8_t* buttons) {
    move[0] = 1000;  // past the right edge
    move[1] = move[2] = 0;
    buttons[0] = held;
    buttons[1] = buttons[2] = 0;
  });
  InterfaceMouseState = SIMouseState{};
  GameClock* clock = GetGameClock();
  auto step = [&](uint8_t button, float seconds) {
    held = button;
    clock->current += seconds;
    manager->Update(seconds);
    return getMouseState();
  };
  clock->current = 10;
  EXPECT_TRUE(step(0x80, 0.1f).b1Down);
  MouseEvent e = step(0, 0.3f);
  EXPECT_TRUE(e.b1Click);
  EXPECT_TRUE(e.b1Up);
  EXPECT_EQ(e.posX, 1.0f);  // kept at the screen's width
  e = step(0, 0.1f);
  EXPECT_FALSE(e.b1Click);
  EXPECT_FALSE(e.b1Up);
  // Held longer than half a second: only up.
  step(0x80, 0.1f);
  e = step(0, 0.6f);
  EXPECT_FALSE(e.b1Click);
  EXPECT_TRUE(e.b1Up);
}

TEST_F(SIFixture, DigitCountersShowTheirValueWithLeadingZeros) {
  WriteImage("digits.dds", 0xFFFFFFFF, 256, 16);
  for (int d = 0; d < 10; ++d) ASSERT_EQ(addScriptSprite("d" + std::to_string(d), "digits.dds", 16 * d, 0, 16 * d + 16, 16), 1);
  ASSERT_EQ(addDigitCounter("count", 4, "", 0.1f, 0.1f, 0.5f, 0.2f), 1);
  ASSERT_EQ(addDigitCounter("nine", 2, "", 0, 0, 1, 1), 1);
  for (int d = 0; d < 10; ++d) ASSERT_EQ(digitCounterAddSprite("count", "d" + std::to_string(d)), 1);
  for (int d = 0; d < 9; ++d) ASSERT_EQ(digitCounterAddSprite("nine", "d" + std::to_string(d)), 1);
  auto shown = [&](const char* name) {
    std::string s;
    for (SIStaticImage* i : static_cast<SIDigitCounter*>(manager->FindElement(name))->digitImages)
      s += i->sprite ? i->sprite->name.substr(1) : "-";
    return s;
  };
  digitCounterSetValue("count", 42);
  EXPECT_EQ(shown("count"), "0042");
  digitCounterSetValue("count", 10000);
  EXPECT_EQ(shown("count"), "0042");
  digitCounterSetValue("count", 9999);
  EXPECT_EQ(shown("count"), "9999");
  digitCounterSetValue("nine", 5);
  EXPECT_EQ(shown("nine"), "--");
  EXPECT_EQ(Count(Log(), "digit counter has no 10 digits"), 1u);
  // Ten digits do not fit 32 bits: refused.
  EXPECT_EQ(addDigitCounter("ten", 10, "", 0, 0, 1, 1), 0);
}

TEST_F(SIFixture, ParentsNeverFormACycle) {
  ASSERT_NO_FATAL_FAILURE(AddPlate("a", 0xFFFF0000));
  ASSERT_EQ(addImageSet("b", ""), 1);
  ASSERT_EQ(addImageSet("c", "b"), 1);
  EXPECT_EQ(siElementSetParent("b", "a"), 1);
  // The former top-level element is drawn once, by its parent.
  EXPECT_EQ(manager->topLevel.count("b"), 0u);
  EXPECT_EQ(siElementGetParent("b"), "a");
  EXPECT_EQ(siElementSetParent("a", "c"), -1);  // c is inside a's subtree
  EXPECT_EQ(siElementGetParent("a"), "NULL");
  EXPECT_EQ(siElementSetParent("a", "a"), 0);
  EXPECT_EQ(Count(Log(), "ARE YOU CRETIN???"), 1u);
  // Moving c under a takes it out of b's children.
  EXPECT_EQ(siElementSetParent("c", "a"), 1);
  EXPECT_TRUE(manager->FindElement("b")->children.empty());
  EXPECT_EQ(manager->FindElement("a")->children.size(), 2u);
  // The tree is drawn recursively: at most 64 ancestors.
  ASSERT_EQ(addImageSet("n0", ""), 1);
  for (int i = 1; i <= 64; ++i)
    ASSERT_EQ(addImageSet("n" + std::to_string(i), "n" + std::to_string(i - 1)), 1) << i;
  EXPECT_EQ(addImageSet("n65", "n64"), 0);
  EXPECT_EQ(siElementSetParent("n0", "c"), -1);  // c has one ancestor: n64 would get 66
  EXPECT_EQ(siElementGetParent("n0"), "NULL");
}

// ---- the saved file -------------------------------------------------------------------

class SISaveFixture : public SIFixture {
 public:
  void Build() {
    WriteImage("sheet.dds", 0xFFFFFFFF, 64, 64);
    WriteTextTable("txt/t.txt", u"1 abcdefghij\r\n2 a\\nb\r\n");
    ASSERT_EQ(addScriptSprite("s0", "sheet.dds", 0, 0, 8, 8), 1);
    ASSERT_EQ(addScriptSprite("s1", "sheet.dds", 8, 0, 16, 8), 1);
    ASSERT_EQ(addScriptSprite("s2", "sheet.dds", 16, 0, 24, 8), 1);
    ASSERT_EQ(addStaticImage("parent", "s0", ""), 1);
    ASSERT_EQ(addStaticImage("child1", "s1", "parent"), 1);
    ASSERT_EQ(addImageSet("child2", "parent"), 1);
    for (const char* s : {"s0", "s1", "s2"}) ASSERT_EQ(imageSetAddSprite("child2", s), 1);
    ASSERT_EQ(imageSetSetCurrent("child2", 2), 1);
    ASSERT_EQ(addDigitCounter("count", 2, "parent", 0, 0, 1, 1), 1);
    for (int d = 0; d < 10; ++d) ASSERT_EQ(digitCounterAddSprite("count", d % 2 ? "s1" : "s0"), 1);
    digitCounterSetValue("count", 7);
    ASSERT_EQ(addStaticTextFromUniFile("text", "txt/t.txt", 1), 1);
    ASSERT_EQ(staticTextSetNumSimbols("text", 3), 1);
    ASSERT_EQ(siElementSetColor("parent", ARGBColor(1, 2, 3, 4)), 1);
  }
  std::string Saved() {
    std::ostringstream out;
    EXPECT_TRUE(manager->Save(out));
    return out.str();
  }
  bool Load(const std::string& bytes) {
    std::istringstream in(bytes);
    return manager->Load(in);
  }
};

TEST_F(SISaveFixture, TheInterfaceComesBackOneObjectPerElement) {
  ASSERT_NO_FATAL_FAILURE(Build());
  const std::string bytes = Saved();
  // The level made its own interface again before the load; it goes.
  g_Game.scriptInterface = nullptr;
  delete manager;
  manager = new ScripInterfaceManager();
  g_Game.scriptInterface = manager;
  ASSERT_EQ(addImageSet("level_made", ""), 1);
  ASSERT_TRUE(Load(bytes));
  EXPECT_FALSE(SIElementExists("level_made"));
  SIInterfaceElement* parent = manager->FindElement("parent");
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(parent->children.size(), 3u);
  EXPECT_EQ(parent->children[0], manager->FindElement("child1"));
  EXPECT_EQ(parent->children[1], manager->FindElement("child2"));
  EXPECT_EQ(parent->children[2], manager->FindElement("count"));
  for (SIInterfaceElement* c : parent->children) EXPECT_EQ(c->parent, parent);
  EXPECT_EQ(manager->topLevel.size(), 1u);
  EXPECT_EQ(manager->topLevel.at("parent"), parent);
  EXPECT_EQ(siElementGetColor("parent"), ARGBColor(1, 2, 3, 4));
  EXPECT_EQ(imageSetGetCurrent("child2"), 2);
  EXPECT_EQ(imageSetGetCurrentName("child2"), "s2");
  auto* set = static_cast<SIImageSet*>(manager->FindElement("child2"));
  EXPECT_EQ(set->sprites[2], manager->FindSprite("s2"));
  auto* count = static_cast<SIDigitCounter*>(manager->FindElement("count"));
  ASSERT_EQ(count->digitImages.size(), 2u);
  EXPECT_EQ(count->digitImages[1]->sprite, manager->FindSprite("s1"));
  EXPECT_EQ(count->digitImages[1]->parent, parent);
  // The text is read again whole.
  EXPECT_EQ(staticTextGetNumSimbols("text"), 10);
  // One texture, loaded again, for the sprites of one file.
  EXPECT_EQ(manager->textures.size(), 1u);
  EXPECT_GE(manager->FindSprite("s0")->texture, 0);
  EXPECT_EQ(manager->FindSprite("s0")->texture, manager->FindSprite("s2")->texture);
  // What was loaded is saved again as it was read, but for the text now shown whole.
  std::string again = Saved();
  ASSERT_EQ(again.size(), bytes.size());
  EXPECT_EQ(again.substr(0, again.size() - 8), bytes.substr(0, bytes.size() - 8));
}

TEST_F(SISaveFixture, DamagedAndForgedFilesAreRefusedAndChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Build());
  const std::string bytes = Saved();
  // The first element's kind byte ("child1", a static image): before its
  // children count (0) and its name's length.
  std::string forged = bytes;
  const size_t name = bytes.find("child1");
  ASSERT_NE(name, std::string::npos);
  const size_t lengthBytes = bytes.compare(name - 8, 8, std::string("\x06\0\0\0\0\0\0\0", 8)) == 0 ? 8 : 4;
  const size_t kind = name - lengthBytes - 4 - 1;
  ASSERT_EQ(forged[kind], '\0');
  forged[kind] = 7;
  std::string escaping = bytes;
  const size_t at = escaping.find("txt/t.txt");
  ASSERT_NE(at, std::string::npos);
  escaping.replace(at, 9, "../t.txtx");
  struct Case {
    const char* what;
    std::string file;
    const char* row;
  } cases[] = {{"cut", bytes.substr(0, bytes.size() / 2), "The script interface file is refused"},
               {"forged kind", forged, "element kind 7"},
               {"escaping name", escaping, "leaves the game folder"}};
  for (const Case& c : cases) {
    const std::string log = Log();
    EXPECT_FALSE(Load(c.file)) << c.what;
    EXPECT_NE(Log().find(c.row, log.size()), std::string::npos) << c.what;
    EXPECT_EQ(Saved(), bytes) << c.what;
  }
}

}  // namespace
