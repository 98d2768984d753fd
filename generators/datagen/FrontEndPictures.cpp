#include "generators/datagen/FrontEndPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace datagen {

namespace {

// Colours shared by the screens.
const uint32_t kClear = 0;
const uint32_t kInk = Argb(255, 245, 240, 225);      // words on a button
const uint32_t kLitInk = Argb(255, 40, 25, 5);       // words on a lit button
const uint32_t kDimInk = Argb(255, 195, 200, 210);   // words of an idle tab
const uint32_t kButton = Argb(255, 70, 95, 130);     // a button's face
const uint32_t kLit = Argb(255, 240, 190, 70);       // a lit button's face
const uint32_t kPanel = Argb(235, 28, 38, 56);       // a page's panel
const uint32_t kMarker = Argb(255, 230, 140, 20);    // the main menu items' markers

int Noise(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return int((h ^ (h >> 16)) & 255u);
}

// A dark backdrop: a vertical gradient with a faint diagonal grain and a border.
void Backdrop(Canvas& c, const Box& b, uint32_t top, uint32_t bottom, int seed) {
  c.Gradient(b, top, bottom);
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x)
      if ((x + y) % 24 == 0 || Noise(x / 3, y / 3, seed) > 250) c.Blend(x, y, Argb(40, 255, 255, 255));
  c.Frame(b, Argb(255, 110, 130, 160), 2);
}

// A panel: translucent dark face, a light frame and a darker inner line.
void Panel(Canvas& c, const Box& b, uint32_t face = kPanel) {
  c.FillBox(b, face);
  c.Frame(b, Argb(255, 150, 170, 200), 2);
  c.Frame({b.x + 3, b.y + 3, b.w - 6, b.h - 6}, Argb(255, 15, 20, 30), 1);
}

// A button with its label; `lit` draws the highlighted look.
void LabelledButton(Canvas& c, const TextPainter& t, const Box& b, const std::string& label, bool lit, int size) {
  c.Button(b, lit ? kLit : kButton, false, std::max(2, b.h / 12));
  if (lit)
    t.Draw(c, label, b, size, kLitInk);
  else
    t.DrawShadowed(c, label, b, size, kInk);
}

// The box `b` shifted by (dx, dy).
Box Moved(const Box& b, int dx, int dy) { return {b.x + dx, b.y + dy, b.w, b.h}; }

// The overlap of two boxes.
Box Overlap(const Box& a, const Box& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A design rectangle given by its corners.
Box Corners(int l, int t, int r, int b) { return {l, t, r - l, b - t}; }

// ---- Main menu -------------------------------------------------------------------------------------
// "interface.dds", 1024 x 2048: the background (image 400, 0-768) with the
// game's name; the title panel (image 510 at 0, 768, 555 x 430), drawn at design
// (470, 120) over the eight items, with each item's button and word; the eight
// highlights (images 50-57 at 0, 1224 + 54 k, 540 x 52), drawn at (rect left - 1,
// rect top - 2) with the same word lit at the same place; the lobby's option
// marks (429, 430).
const int kItemTop[8] = {121, 175, 229, 283, 337, 391, 445, 498};
const int kItemBottom[8] = {165, 220, 275, 330, 382, 439, 494, 545};
const char* const kItemWords[8] = {"New game", "Load game", "Save game", "Options",
                                   "Multiplayer", "Back to the game", "Credits", "Quit"};

void MainMenu(const PictureWriter& write, const TextPainter& t) {
  Canvas c(1024, 2048, kClear);
  Backdrop(c, {0, 0, 1024, 768}, Argb(255, 18, 28, 58), Argb(255, 6, 10, 24), 1);
  // A plate in the lower left for the version line.
  Panel(c, Corners(40, 660, 440, 740), Argb(255, 20, 30, 60));
  t.Draw(c, "Kavel engine demo", Corners(56, 668, 424, 690), 18, Argb(255, 120, 140, 170), Align::Left);
  // The game's name and a rule under it, left of the items.
  t.DrawShadowed(c, "KAVEL", {40, 120, 400, 110}, 96, Argb(255, 240, 170, 60), Align::Left);
  c.FillBox({48, 236, 380, 4}, Argb(255, 240, 170, 60));
  t.Draw(c, "Demo", {40, 250, 400, 50}, 34, Argb(255, 170, 190, 220), Align::Left);
  // The items' own places on the background (seen in the modes without a title).
  for (int k = 0; k < 8; ++k) {
    const Box b = Corners(472, kItemTop[k], 1020, kItemBottom[k]);
    c.Button(b, kButton, false, 3);
    t.DrawShadowed(c, kItemWords[k], {b.x + 24, b.y, b.w - 24, b.h}, 30, kInk, Align::Left);
  }
  // The title: the items' panel, each item at its design place less (470, 120).
  const Box title{0, 768, 555, 430};
  c.FillBox(title, Argb(230, 14, 20, 40));
  c.Frame(title, Argb(255, 240, 170, 60), 2);
  for (int k = 0; k < 8; ++k) {
    const Box b{472 - 470, kItemTop[k] - 120 + 768, 1020 - 472, kItemBottom[k] - kItemTop[k]};
    const Box inside = Overlap(b, {title.x + 2, title.y + 2, title.w - 4, title.h - 4});
    c.Button(inside, kButton, false, 3);
    t.DrawShadowed(c, kItemWords[k], {inside.x + 24, inside.y, inside.w - 24, inside.h}, 30, kInk, Align::Left);
    // A marker at the item's right end (design x 985-1005).
    const int middle = inside.y + inside.h / 2;
    c.FillBox({985 - 470, middle - 10, 20, 20}, kMarker);
  }
  // The highlights: the item's rectangle starts at (1, 2) in the image.
  for (int k = 0; k < 8; ++k) {
    const int top = 1224 + 54 * k;
    const Box area{0, top, 540, 52};
    const Box b = Overlap({1, top + 2, 1020 - 472, kItemBottom[k] - kItemTop[k]}, area);
    c.Button(b, kLit, false, 3);
    t.Draw(c, kItemWords[k], {b.x + 23, b.y, b.w - 23, b.h}, 30, kLitInk, Align::Left);
  }
  // The lobby's option marks: chosen (429, a filled square) and not chosen (430).
  for (int y = 1901; y < 1927; ++y)
    for (int x = 33; x < 59; ++x)
      c.Set(x, y, x >= 39 && x < 53 && y >= 1907 && y < 1921 ? Argb(255, 240, 60, 40) : Argb(255, 220, 220, 220));
  c.Frame({33, 1932, 24, 24}, Argb(255, 220, 220, 220), 2);
  write("textures/Interface/interface.dds", c);
}

// ---- New game --------------------------------------------------------------------------------------
// "new_game.dds", 512 x 1024: the page (image 500, 512 x 316) drawn at design
// (256, 256): its heading, the three difficulty boxes at page (164, 126 + 33 k)
// with their words beside them, the Start button at page (308, 266)-(500, 300);
// the tick (501 at 6, 358, 26 x 36) and the lit Start (502 at 4, 317, 200 x 37,
// drawn at design (556, 524.5), that is page (300, 268)).
void NewGame(const PictureWriter& write, const TextPainter& t) {
  Canvas c(512, 1024, kClear);
  Panel(c, {0, 0, 512, 316}, Argb(255, 24, 32, 50));
  t.DrawShadowed(c, "New game", {20, 14, 472, 56}, 40, Argb(255, 240, 170, 60));
  c.FillBox({40, 74, 432, 2}, Argb(255, 240, 170, 60));
  t.Draw(c, "Difficulty", {40, 86, 300, 34}, 24, Argb(255, 190, 205, 225), Align::Left);
  const char* const levels[3] = {"Easy", "Normal", "Hard"};
  for (int k = 0; k < 3; ++k) {
    const int top = 126 + 33 * k;
    c.FillBox({164, top, 28, 31}, Argb(255, 12, 16, 24));
    c.Frame({164, top, 28, 31}, Argb(255, 200, 210, 225), 2);
    t.DrawShadowed(c, levels[k], {200, top, 200, 31}, 24, kInk, Align::Left);
  }
  const Box start = Corners(308, 266, 500, 300);
  LabelledButton(c, t, start, "Start", false, 26);
  // The lit Start: the button's place in the image is start moved by (-300, 317 - 268).
  const Box lit = Overlap(Moved(start, -300, 317 - 268), {4, 317, 200, 37});
  LabelledButton(c, t, lit, "Start", true, 26);
  // The tick.
  for (int k = 0; k < 3; ++k) {
    c.Line(9 + k, 376, 16 + k, 388, Argb(255, 250, 230, 60), 3);
    c.Line(16 + k, 388, 28 + k, 362, Argb(255, 250, 230, 60), 3);
  }
  c.FillBox({0, 972, 227, 16}, Argb(255, 200, 200, 200));
  c.FillBox({40, 1008, 13, 16}, Argb(255, 200, 200, 200));
  write("textures/Interface/new_game.dds", c);
}

// ---- Save and load ---------------------------------------------------------------------------------
// "save_load.dds", 1024 x 1024: the background (image 200) with the slots'
// column (their words are the slot labels of the text table), the preview frame,
// the screen's title and the three buttons; the saving title strip (201, drawn at
// design (0, 106)); the lit buttons 203-205. Each button's word lies where its
// click area and its highlight meet, so the lit word covers the idle one.
struct SaveButton {
  const char* word;
  Box click;      // design
  Box lit;        // source in the picture
  int drawX, drawY;  // design place of the highlight
};
const SaveButton kSaveButtons[] = {
    {"Load", Corners(487, 646, 668, 680), {0, 892, 192, 31}, 484, 645},
    {"Save", Corners(253, 641, 440, 674), {0, 928, 192, 31}, 243, 645},
    {"Back", Corners(780, 630, 972, 670), {0, 964, 192, 31}, 765, 643},
};

void SaveLoad(const PictureWriter& write, const TextPainter& t) {
  Canvas c(1024, 1024, kClear);
  Backdrop(c, {0, 0, 1024, 768}, Argb(255, 22, 32, 40), Argb(255, 8, 12, 16), 2);
  t.DrawShadowed(c, "Load game", {0, 108, 1024, 44}, 34, Argb(255, 240, 170, 60));
  Panel(c, Corners(4, 172, 348, 180 + 31 * 14 + 8));
  for (int n = 0; n < 14; ++n)
    c.FillBox({10, 180 + 31 * n, 332, 30}, n % 2 ? Argb(255, 36, 50, 66) : Argb(255, 44, 60, 78));
  Panel(c, Corners(605, 169, 941, 423), Argb(255, 10, 14, 20));
  Panel(c, Corners(629, 440, 963, 600));
  for (const SaveButton& b : kSaveButtons) {
    const Box word = Overlap(b.click, {b.drawX, b.drawY, b.lit.w, b.lit.h});
    c.Button(b.click, kButton, false, 3);
    t.DrawShadowed(c, b.word, word, 24, kInk);
    // The highlight: the button's face where the click area meets it, lit.
    const Box face = Overlap(Moved(b.click, b.lit.x - b.drawX, b.lit.y - b.drawY), b.lit);
    c.Button(face, kLit, false, 3);
    t.Draw(c, b.word, Moved(word, b.lit.x - b.drawX, b.lit.y - b.drawY), 24, kLitInk);
  }
  // The saving title strip, drawn over the loading title.
  c.Gradient({0, 788, 1024, 48}, Argb(255, 22, 32, 44), Argb(255, 16, 24, 32));
  t.DrawShadowed(c, "Save game", {0, 790, 1024, 44}, 34, Argb(255, 240, 170, 60));
  c.Gradient({0, 840, 1024, 48}, Argb(255, 40, 60, 80), Argb(255, 20, 30, 40));
  write("textures/Interface/save_load.dds", c);
}

// ---- Options ---------------------------------------------------------------------------------------
// "options.dds", 1024 x 1024. The background (image 500): the title, the tab row
// with Graphics lit (page 3 draws no heading over it), the controls' panel and
// the OK and Cancel buttons. The tab row again with Sound lit (508 at 0, 784,
// drawn at design (0, 107)) and with Controls lit (509 at 0, 831, drawn at
// (0, 108)); the sub-page rows with Movement, Weapons or Actions lit (505-507,
// drawn at (0, 161)); the lit OK (413) and Cancel (414); the check boxes (501
// clear, 502 set), the slider's bar (503) and knob (504).
const Box kTabs[3] = {Corners(53, 113, 305, 147), Corners(317, 113, 570, 147), Corners(796, 113, 929, 147)};
const char* const kTabWords[3] = {"Graphics", "Sound", "Controls"};
const Box kSubPages[3] = {Corners(139, 165, 257, 183), Corners(458, 165, 554, 183), Corners(750, 165, 835, 183)};
const char* const kSubPageWords[3] = {"Movement", "Weapons", "Actions"};

void TabRow(Canvas& c, const TextPainter& t, int stripTop, int designTop, int lit) {
  for (int k = 0; k < 3; ++k) {
    const Box b = Moved(kTabs[k], 0, stripTop - designTop);
    if (k == lit) {
      c.Button(b, kLit, false, 3);
      t.Draw(c, kTabWords[k], b, 24, kLitInk);
    } else {
      c.Button(b, Argb(255, 50, 62, 80), true, 2);
      t.Draw(c, kTabWords[k], b, 24, kDimInk);
    }
  }
}

void SubPageRow(Canvas& c, const TextPainter& t, int stripTop, int lit) {
  c.Gradient({0, stripTop, 1024, 25}, Argb(230, 30, 44, 60), Argb(230, 20, 30, 42));
  for (int k = 0; k < 3; ++k) {
    // The word spreads a little past the click area, inside the strip.
    const Box click = Moved(kSubPages[k], 0, stripTop - 161);
    const Box b{click.x - 12, stripTop + 1, click.w + 24, 23};
    if (k == lit) {
      c.Button(b, kLit, false, 2);
      t.Draw(c, kSubPageWords[k], b, 18, kLitInk);
    } else {
      t.Draw(c, kSubPageWords[k], b, 18, kDimInk);
    }
  }
}

void Options(const PictureWriter& write, const TextPainter& t) {
  Canvas c(1024, 1024, kClear);
  Backdrop(c, {0, 0, 1024, 768}, Argb(255, 24, 40, 36), Argb(255, 8, 14, 12), 3);
  t.DrawShadowed(c, "Options", {0, 40, 1024, 60}, 44, Argb(255, 240, 170, 60));
  c.Gradient({0, 108, 1024, 44}, Argb(255, 30, 44, 60), Argb(255, 20, 30, 42));
  TabRow(c, t, 108, 108, 0);
  Panel(c, Corners(80, 188, 944, 616), Argb(200, 16, 26, 24));
  const Box ok = Corners(580, 632, 770, 670), cancel = Corners(780, 632, 972, 670);
  const Box okWord = Overlap(ok, {578, 640, 188, 32}), cancelWord = Overlap(cancel, {779, 640, 188, 32});
  // The buttons' words lie where the click areas and the highlights meet.
  c.Button(ok, kButton, false, 3);
  c.Button(cancel, kButton, false, 3);
  t.DrawShadowed(c, "OK", okWord, 24, kInk);
  t.DrawShadowed(c, "Cancel", cancelWord, 24, kInk);
  // The tab rows with Sound and Controls lit.
  c.Gradient({0, 784, 1024, 44}, Argb(255, 30, 44, 60), Argb(255, 20, 30, 42));
  TabRow(c, t, 784, 107, 1);
  c.Gradient({0, 831, 1024, 44}, Argb(255, 30, 44, 60), Argb(255, 20, 30, 42));
  TabRow(c, t, 831, 108, 2);
  SubPageRow(c, t, 876, 0);
  SubPageRow(c, t, 903, 1);
  SubPageRow(c, t, 930, 2);
  // The lit OK and Cancel: 188 x 32 each, their words where the button's word is.
  const Box okLit{191, 992, 188, 32}, cancelLit{0, 992, 188, 32};
  c.Button(Overlap(Moved(ok, 191 - 578, 992 - 640), okLit), kLit, false, 3);
  t.Draw(c, "OK", Moved(okWord, 191 - 578, 992 - 640), 24, kLitInk);
  c.Button(Overlap(Moved(cancel, 0 - 779, 992 - 640), cancelLit), kLit, false, 3);
  t.Draw(c, "Cancel", Moved(cancelWord, 0 - 779, 992 - 640), 24, kLitInk);
  // The controls.
  c.Button({392, 996, 242, 20}, Argb(255, 60, 70, 90), true, 2);  // 503 the bar's groove
  for (int x = 392 + 30; x < 392 + 213; x += 20) c.FillBox({x, 1000, 1, 12}, Argb(255, 140, 150, 170));
  t.Draw(c, "-", {392, 994, 30, 24}, 22, kInk);
  t.Draw(c, "+", {392 + 213, 994, 30, 24}, 22, kInk);
  c.Button({767, 994, 10, 24}, Argb(255, 230, 230, 240), false, 2);  // 504 knob
  for (int set = 0; set < 2; ++set) {
    const Box b{set ? 640 : 670, 994, 24, 24};
    c.FillBox(b, Argb(255, 12, 16, 24));
    c.Frame(b, Argb(255, 200, 210, 225), 2);
    if (set)
      for (int k = 0; k < 2; ++k) {
        c.Line(b.x + 5 + k, b.y + 12, b.x + 10 + k, b.y + 18, Argb(255, 250, 230, 60), 2);
        c.Line(b.x + 10 + k, b.y + 18, b.x + 19 + k, b.y + 5, Argb(255, 250, 230, 60), 2);
      }
  }
  write("textures/Interface/options.dds", c);

  // "options_panel.dds" (the narrow layout of game mode 0): the plates (500,
  // 508; the screen writes their words), the tab buttons (410-412: graphics,
  // sound, controls lit, drawn at design (28, 190)) and sub-page buttons (413-415,
  // drawn at (28, 245)) at the places of their click areas, the controls, the
  // decoration (208) and the lit OK (209) and Cancel (210).
  Canvas p(1024, 512, kClear);
  Panel(p, {631, 139, 387, 71}, Argb(230, 50, 44, 30));
  Panel(p, {754, 213, 264, 39}, Argb(230, 44, 50, 30));
  struct Heading {
    int top, lit;
    bool tabs;
  } headings[] = {{256, 1, false}, {287, 2, false}, {318, 0, false}, {349, 0, true}, {380, 2, true}, {411, 1, true}};
  // Tabs' click areas in the heading: sound 24-50, graphics 76-102, controls 127-154.
  const int tabX[3] = {76, 24, 127};  // graphics, sound, controls
  const char* const tabShort[3] = {"Gfx", "Snd", "Keys"};
  for (const Heading& h : headings) {
    const Box strip{838, h.top, 178, 27};
    p.FillBox(strip, Argb(200, 30, 40, 55));
    for (int k = 0; k < 3; ++k) {
      const Box b{strip.x + (h.tabs ? tabX[k] : 24 + 52 * k), strip.y + 5, 27, 18};
      const bool lit = k == h.lit;
      p.Button(b, lit ? kLit : kButton, false, 1);
      t.Draw(p, h.tabs ? tabShort[k] : std::to_string(k + 1), b, 12, lit ? kLitInk : kInk);
    }
  }
  p.FillBox({290, 368, 24, 24}, Argb(255, 12, 16, 24));
  p.Frame({290, 368, 24, 24}, Argb(255, 200, 210, 225), 2);
  p.FillBox({316, 368, 24, 24}, Argb(255, 12, 16, 24));
  p.Frame({316, 368, 24, 24}, Argb(255, 200, 210, 225), 2);
  p.Line(321, 380, 326, 386, Argb(255, 250, 230, 60), 3);
  p.Line(326, 386, 335, 373, Argb(255, 250, 230, 60), 3);
  p.Button({11, 370, 218, 20}, Argb(255, 60, 70, 90), true, 2);
  p.Button({346, 368, 26, 24}, Argb(255, 230, 230, 240), false, 2);
  Panel(p, {0, 420, 360, 80}, Argb(180, 60, 50, 30));
  LabelledButton(p, t, {400, 420, 160, 40}, "OK", true, 24);
  LabelledButton(p, t, {580, 420, 160, 40}, "Cancel", true, 24);
  write("textures/Interface/options_panel.dds", p);
}

// ---- Multiplayer -----------------------------------------------------------------------------------
// "multy_3.dds" (Create game and Join game background) and "multy_2.dds" (the
// Player page's background over 0-768; the tabs and buttons idle in row 770 and
// lit in row 813, 25 high: Create (the Create game tab, also the Start button)
// 0-95, Player 115-210, Join (the Join game tab) 230-325, Refresh 325-445, Connect 460-525, Back 540-640; the
// arrows in row 885; the cover of an unavailable button at 0, 990, 104 x 34).
void Lobby(const PictureWriter& write, const TextPainter& t) {
  Canvas create(1024, 1024, kClear);
  Backdrop(create, {0, 0, 1024, 768}, Argb(255, 16, 44, 28), Argb(255, 6, 16, 10), 4);
  Panel(create, Corners(80, 170, 490, 680), Argb(220, 20, 50, 34));
  Panel(create, Corners(488, 190, 880, 390), Argb(200, 20, 50, 34));
  write("textures/Interface/multy_3.dds", create);

  Canvas c(1024, 1024, kClear);
  Backdrop(c, {0, 0, 1024, 768}, Argb(255, 24, 24, 52), Argb(255, 8, 8, 20), 5);
  Panel(c, Corners(40, 230, 330, 680), Argb(220, 40, 40, 76));
  Panel(c, Corners(488, 190, 880, 390), Argb(200, 30, 30, 64));
  struct Cell {
    int x, w;
    const char* word;
  } cells[] = {{0, 95, "Create"},    {115, 95, "Player"},  {230, 95, "Join"},
               {325, 120, "Refresh"}, {460, 65, "Connect"}, {540, 100, "Back"}};
  // Short words, as large as the 25-texel cells allow: the Create game tab's
  // cell is also the Create page's Start button.
  for (const Cell& k : cells) {
    LabelledButton(c, t, {k.x, 770, k.w, 25}, k.word, false, 18);
    LabelledButton(c, t, {k.x, 813, k.w, 25}, k.word, true, 18);
  }
  // The colour arrows under the mouse: left (tip at the left) and right.
  for (int side = 0; side < 2; ++side)
    for (int y = 885; y < 925; ++y)
      for (int x = 0; x < 22; ++x) {
        const int half = std::abs(y - 905) / 2 + 1;
        if (side ? x <= 21 - half : x >= half) c.Set((side ? 115 : 0) + x, y, Argb(255, 90, 230, 90));
      }
  c.FillBox({0, 990, 104, 34}, Argb(200, 10, 10, 10));
  write("textures/Interface/multy_2.dds", c);
}

// "multy_4.dds", 512 x 512: the exit box (0-210, shown over 0.3-0.7 of the
// screen's width and 0.4-0.6 of its height) with its question and its Yes and No
// where the box answers the mouse (Yes 0.54-0.6, No 0.62-0.66 across, 0.55-0.58
// down); the lit Yes (0, 211, 142 x 40) and lit No (0, 251) shown over 0.55-0.66
// and 0.552-0.591, each with the other answer unlit beside it.
void ExitBox(const PictureWriter& write, const TextPainter& t) {
  Canvas c(512, 512, kClear);
  Panel(c, {0, 0, 512, 210}, Argb(240, 30, 30, 52));
  t.DrawShadowed(c, "Leave the game?", {20, 30, 472, 70}, 40, kInk);
  // Screen fraction to box texel.
  auto u = [](double x) { return int(std::lround((x - 0.3) / 0.4 * 512)); };
  auto v = [](double y) { return int(std::lround((y - 0.4) / 0.2 * 210)); };
  const Box lit{u(0.55), v(0.552), u(0.66) - u(0.55), v(0.591) - v(0.552)};
  const Box yes{lit.x, lit.y, u(0.6) - lit.x, lit.h}, no{u(0.615), lit.y, lit.x + lit.w - u(0.615), lit.h};
  LabelledButton(c, t, yes, "Yes", false, 26);
  LabelledButton(c, t, no, "No", false, 26);
  for (int k = 0; k < 2; ++k) {
    const int top = 211 + 40 * k;
    const int dx = -lit.x, dy = top - lit.y;
    c.FillBox({0, top, 142, 40}, kClear);
    LabelledButton(c, t, Overlap(Moved(yes, dx, dy), {0, top, 142, 40}), "Yes", k == 0, 26);
    LabelledButton(c, t, Overlap(Moved(no, dx, dy), {0, top, 142, 40}), "No", k == 1, 26);
  }
  write("textures/Interface/multy_4.dds", c);

  // "stats.dds": the statistics panel, shown over 0-0.4 of the width and 0-0.5
  // of the height, with the columns' headings above the players' rows (names at
  // design x 50, frags at 250, deaths at 340, rows from design y 40).
  Canvas s(512, 512, kClear);
  Panel(s, {0, 0, 512, 512}, Argb(190, 10, 20, 40));
  const double k = 512.0 / (0.4 * 1024);  // texels per design unit across
  const double kv = 512.0 / (0.5 * 768);
  auto col = [&](int designX, int designW) { return Box{int(designX * k), int(8 * kv), int(designW * k), int(30 * kv)}; };
  t.Draw(s, "Player", col(50, 190), 22, Argb(255, 240, 170, 60), Align::Left);
  t.Draw(s, "Frags", col(245, 85), 22, Argb(255, 240, 170, 60), Align::Left);
  t.Draw(s, "Deaths", col(335, 70), 22, Argb(255, 240, 170, 60), Align::Left);
  s.FillBox({int(40 * k), int(38 * kv), int(340 * k), 2}, Argb(255, 240, 170, 60));
  write("textures/Interface/stats.dds", s);
}

}  // namespace

void WriteFrontEndPictures(const PictureWriter& write, const TextPainter& text) {
  MainMenu(write, text);
  NewGame(write, text);
  SaveLoad(write, text);
  Options(write, text);
  Lobby(write, text);
  ExitBox(write, text);
}

}  // namespace datagen
