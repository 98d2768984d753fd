/*
 * Draws the save and load pages in two layouts and carries out their clicks, reading the slot
 * files again at every draw. A row click goes to LoadSlotPreview, which sets SelectedSaveSlot,
 * clears the error text and puts the slot's picture into the texture table, where DrawTextureQuad
 * finds it. The action button then saves into or loads from that selected slot. A page is left by
 * changing MenuPageNumber; a refused load or a failed save leaves it unchanged, and g_loadError is
 * shown in red.
 */
#include "Interface/SaveLoadScreen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Control/GameMgr.h"
#include "Entity/DeathBehaviors.h"
#include "Interface/Menus.h"
#include "Interface/OptionsScreen.h"
#include "Misc/SharedState.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/LittleEndian.h"
#include "Render/FrameRender.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"
#include "Render/Screenshots.h"
#include "Render/Sprites.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "saveload/SaveGame.h"
#include "saveload/SaveSlots.h"

// Shared by both pages and both layouts: the row loops colour it red, and the save and load
// actions take their slot from here rather than from a parameter.
int32_t SelectedSaveSlot = 1;

namespace {

constexpr int TEXT_EMPTY_SLOT = 218;
constexpr int TEXT_FIRST_SLOT_LABEL = 202;  // + slot number
constexpr uint32_t WHITE = 0xFFFFFFFF, RED = 0xFFFF0000, BLACK = 0xFF000000;
// The buttons of the classic layout (design units, 192 x 31 each).
constexpr float MODE0_LOAD_BUTTON_X = 579, MODE0_SAVE_BUTTON_X = 377, MODE0_BACK_BUTTON_X = 781;
constexpr float MODE0_BUTTON_Y = 638;

std::string SlotFile(int slot, const char* name) {
  // The number is padded to three digits: slot 7 gives "saves/save007/last.sav" and slot 999
  // "saves/save999/last.sav".
  char path[64];
  std::snprintf(path, sizeof path, "saves/save%3.3d/%s", slot, name);
  return path;
}

// One line of "txt/system.txt" into the screen's buffer (empty when missing).
char16_t g_text[TEXT_BUFFER_CHARS];
const char16_t* SystemText(int id) {
  // Every call overwrites the same buffer, so a returned pointer must be used before the next
  // call. Two results cannot be held at once, for instance as two arguments of one draw call.
  LoadTextById("txt/system.txt", id, g_text);
  return g_text;
}

void DrawCentred(const char16_t* text, float left, float top, float right, uint32_t colour) {
  if (!SystemFont || !text || !text[0]) return;
  // The box takes screen pixels, already scaled by the caller. Its height is a fixed 32 pixels at
  // any resolution.
  const RECT r{int32_t(left), int32_t(top), int32_t(right), int32_t(top) + 32};
  SystemFont->DrawTextCenteredW(colour, text, 128, 0, &r);
}

void DrawCentred8(const std::string& text, float left, float top, float right, uint32_t colour) {
  if (!SystemFont || text.empty()) return;
  const RECT r{int32_t(left), int32_t(top), int32_t(right), int32_t(top) + 32};
  SystemFont->DrawTextCentered(colour, text.c_str(), 0, 0, &r);
}

// Strictly inside the scaled design rectangle.
bool Over(float x0, float y0, float x1, float y1) {
  // The arguments are unscaled design units, unlike those of the draw helpers, which expect scaled
  // pixels. Because the edges do not count, neighbouring rows never both match: at scale 1 a
  // cursor at y 211 is in neither row 1 (180 to 211) nor row 2 (211 to 242).
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const float x = float(MenuCursorX()), y = float(MenuCursorY());
  return x > x0 * sx && x < x1 * sx && y > y0 * sy && y < y1 * sy;
}

// Returned by reference, so assigning through it changes the table entry that DrawTextureQuad
// reads.
IDirect3DTexture9*& PreviewTexture() { return TextureSlots[PREVIEW_TEXTURE_SLOT].texture; }

// Why the last load from this screen was refused (empty: none); shown until
// another slot is chosen or the screen is opened again.
std::string g_loadError;

}  // namespace

// Each failure returns a summary with present still false and the other fields at their defaults,
// so callers test present first.
SlotSummary ReadSlotSummary(int slot) {
  SlotSummary s;
  const std::string path = SlotFile(slot, "last.sav");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  uint8_t head[SLOT_HEADER_BYTES];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A file too short for its header is no save.
  if (got < sizeof head) return s;
  s.present = true;
  // The level name occupies bytes 32 to 539 and the title id the four bytes from 540, which
  // together end exactly at the 544-byte header. strnlen stops at 508, so a name without a
  // terminator cannot run into the id.
  s.level.assign(reinterpret_cast<const char*>(head + 32), strnlen(reinterpret_cast<const char*>(head + 32), 508));
  s.titleId = int32_t(le::load_u32(head + 540));
  struct stat st {};
  // If stat fails the slot still counts as present, with a write time of 0.
  if (::stat(path.c_str(), &st) == 0) s.written = st.st_mtime;
  return s;
}

int SlotTitleLine(const SlotSummary& s) {
  if (s.titleId == 0) return TEXT_EMPTY_SLOT;
  // The lookup overwrites the shared text buffer, so the caller has to fetch the returned line
  // again to draw it. An empty first character is how a missing line is recognised.
  return SystemText(s.titleId)[0] ? s.titleId : TEXT_EMPTY_SLOT;
}

std::string SlotDateText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  // The C library counts months from 0 and years from 1900: tm_mon 2 and tm_year 100 print as 3
  // and 2000.
  std::snprintf(text, sizeof text, "%d/%d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return text;
}

std::string SlotTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Can be called repeatedly: the pointer is cleared after the release, so a second call returns
// early and LiveTextures drops only once for each preview that LoadSlotPreview counted.
void ReleaseSlotPreview() {
  IDirect3DTexture9*& t = PreviewTexture();
  if (!t) return;
  t->Release();
  t = nullptr;
  LiveTextures--;
}

const std::string& SaveLoadScreenError() { return g_loadError; }

int LoadSlotPreview(int slot) {
  ReleaseSlotPreview();
  // The selection changes before any file is looked at, so an empty slot can be chosen as the
  // target of a save even though 0 is returned.
  SelectedSaveSlot = slot;
  g_loadError.clear();
  const std::string key = SlotFile(slot, "last.sav");
  FILE* f = std::fopen(key.c_str(), "rb");
  // The save file is tested before the picture, so a picture left in a slot without "last.sav" is
  // not shown.
  if (!f) return 0;
  std::fclose(f);
  if (!RenderDevice) return 0;
  const std::string picture = SlotFile(slot, "scr.dds");
  IDirect3DTexture9* t = nullptr;
  // One mip level is requested, and the managed pool lets Direct3D restore the texture after a
  // device reset.
  const HRESULT hr = ResD3DXCreateTextureFromFileExA(RenderDevice, picture.c_str(), 512, 512, 1, 0, D3DFMT_DXT1,
                                                     D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                     &t);
  if (FAILED(hr) || !t) {
    LOG_MSG(3, "The save preview " + picture + " cannot be loaded; the slot shows none");
    return 0;
  }
  // The table entry is filled only after success; until then it stays null from the release above,
  // and the pages draw no preview.
  PreviewTexture() = t;
  LiveTextures++;
  return 1;
}

void DrawTextureQuad(int textureSlot, float x0, float y0, float x1, float y1) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || textureSlot < 0 || textureSlot >= TEXTURE_SLOTS) return;
  IDirect3DTexture9* t = TextureSlots[textureSlot].texture;
  if (!t) return;
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(0, &desc);
  // A square texture is shown whole, while any other shape shows only its upper half: 512 x 512
  // gives v = 1, 1024 x 512 gives v = 0.5. The 512 x 512 preview is therefore shown in full.
  const float v = desc.Width == desc.Height ? 1.0f : 0.5f;
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  // The corners run clockwise from the top left, so the fan's two triangles 0-1-2 and 0-2-3 cover
  // the rectangle. With rhw 1 the positions are already screen pixels and no matrix applies.
  const Vertex quad[4] = {{x0, y0, 0, 1, 0, 0}, {x1, y0, 0, 1, 1, 0}, {x1, y1, 0, 1, 1, v}, {x0, y1, 0, 1, 0, v}};
  d->SetTexture(0, t);
  // Without shaders the fixed-function stages below decide the colour: stage 0 passes the texture
  // through unchanged and stage 1 ends the chain.
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
  // Only the depth test is put back to LESSEQUAL. The other states stay as set here, so code
  // drawing afterwards must set those it depends on.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

bool SaveToSelectedSlot() {
  // Guards the load-only slots 13 and 14 here as well as in the page code, so a direct caller
  // cannot write them either. This return and the next leave g_loadError untouched.
  if (SelectedSaveSlot < 1 || SelectedSaveSlot > MENU_WRITABLE_SLOTS) return false;
  if (HeroDead) return false;
  // The slot is not emptied first: the save replaces it only once complete.
  StartupLog("SaveNewGame Start");
  // The music positions are stored before SaveGame runs, so that the call comes ahead of the
  // writing of the slot.
  SaveMusicPositions();
  const bool saved = SaveGame(SelectedSaveSlot, WORKING_SAVE_SLOT);
  // Set before the result is checked, so the working slot is current after a failed save too.
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  if (!saved) {
    StartupLog("SaveNewGame Error");
    LOG_MSG(3, "SaveNewGame Error: slot " + std::to_string(SelectedSaveSlot) + " keeps its previous save");
    g_loadError = "This game could not be saved";  // the screen stays and says so
    return false;
  }
  StartupLog("SaveNewGame Ok");
  return true;
}

// Works in two halves: up to the loadable check a return leaves the game and the page as they
// were, while from the CurrentSaveSlot assignment on the running game is being replaced. New
// checks that may refuse a load belong in the first half.
SlotLoadOutcome LoadSelectedSlot(bool endMultiplayer) {
  if (!ReadSlotSummary(SelectedSaveSlot).present) return SlotLoadOutcome::NoSave;
  // A damaged key or state file is refused before anything of the running game
  // (its sounds silenced by the menu, the menu music, the paused clock, the
  // multiplayer game) is touched: the screen stays and says why.
  std::string why;
  if (!SavedSlotLoadable(SelectedSaveSlot, why)) {
    LOG_MSG(3, "The save of slot " + std::to_string(SelectedSaveSlot) + " cannot be loaded: " + why);
    g_loadError = "This save cannot be loaded: it is damaged";
    return SlotLoadOutcome::Refused;
  }
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  if (endMultiplayer) g_Game.DestroyMultyplayer();
  ReleaseSavePreviewSource();
  if (!LoadSavedSlot(SelectedSaveSlot, &why)) {
    // The level itself failed (the loader has said why): no game to go back to.
    MenuPageNumber = MENU_PAGE_MAIN;
    return SlotLoadOutcome::Failed;
  }
  // Cleared only after a successful load; until then a dead hero still blocks SaveToSelectedSlot.
  HeroDead = false;
  MenuPageNumber = MENU_PAGE_GAME;
  return SlotLoadOutcome::Loaded;
}

namespace {

// The clicked action and back buttons of both layouts; true when the screen
// was left (the rest of its frame is not drawn).
bool ClickLoad(bool endMultiplayer) {
  // Of the four outcomes only Refused leaves the page number alone, so it returns false and the
  // caller goes on to draw the error. LoadSelectedSlot itself sets the page for Loaded and Failed.
  if (LoadSelectedSlot(endMultiplayer) == SlotLoadOutcome::NoSave) MenuPageNumber = MENU_PAGE_MAIN;
  return MenuPageNumber != MENU_PAGE_LOAD;
}

void ClickSave() {
  if (SelectedSaveSlot > MENU_WRITABLE_SLOTS) return;  // slots 13 and 14 are load-only
  // A dead hero's game is not saved; a failing save keeps the screen.
  if (HeroDead || SaveToSelectedSlot()) MenuPageNumber = MENU_PAGE_MAIN;
}

void DrawLoadError(float left, float top, float right) {
  // The page number is checked because a click handled earlier in the frame may already have moved
  // to another page.
  const bool screen = MenuPageNumber == MENU_PAGE_LOAD || MenuPageNumber == MENU_PAGE_SAVE;
  if (screen && !g_loadError.empty()) DrawCentred8(g_loadError, left, top, right, RED);
}

// The C library's text form of a local time, without its line end.
std::string LocalTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64] = {};
  asctime_r(&tm, text);
  // asctime_r ends its text with a line feed, which the loop below strips so that it is not drawn.
  std::string out = text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

void DrawSaveLoadScreen() {
  if (GameMode == 0) return DrawSaveLoadScreenMode0();
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const bool saving = MenuPageNumber == MENU_PAGE_SAVE;
  DrawMenuImage(200, 0, 0, SPRITE_BLEND_NONE, WHITE, sx, sy);
  if (saving) DrawMenuImage(201, 0, 106 * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
  // Read once, so all the rows and buttons of this frame judge the same click.
  const bool click = MenuClicked();
  for (int n = 1; n <= MENU_SAVE_ROWS; ++n) {
    // Rows are 31 units apart: row 1 starts at 180 and row 14 at 583, ending at 614.
    const float top = 180.0f + 31.0f * float(n - 1);
    // Handled before the row's colour and summary are worked out, so a clicked row turns red and
    // shows its details in the same frame.
    if (click && Over(10, top, 342, top + 31)) LoadSlotPreview(n);
    const uint32_t colour = n == SelectedSaveSlot ? RED : WHITE;
    const SlotSummary s = ReadSlotSummary(n);
    if (s.present) {
      DrawCentred(SystemText(TEXT_FIRST_SLOT_LABEL + n), 10 * sx, top * sy, 342 * sx, colour);
      if (n == SelectedSaveSlot) {
        // Lines 20 units apart, or a font line apart where the font is taller
        // (the font follows the screen's width, the layout its height).
        const float step = std::max(20 * sy, SystemFont ? SystemFont->RowHeight() : 0.0f);
        DrawCentred(SystemText(SlotTitleLine(s)), 637 * sx, 450 * sy, 955 * sx, WHITE);
        DrawCentred8(SlotDateText(s.written), 637 * sx, 450 * sy + step, 955 * sx, WHITE);
        DrawCentred8(SlotTimeText(s.written), 637 * sx, 450 * sy + 2 * step, 955 * sx, WHITE);
        // The saved level's file, as text only (it is opened by a load alone).
        DrawCentred8(s.level, 637 * sx, 450 * sy + 3 * step, 955 * sx, WHITE);
      }
    } else {
      DrawCentred(SystemText(n <= MENU_WRITABLE_SLOTS ? TEXT_EMPTY_SLOT : TEXT_FIRST_SLOT_LABEL + n), 10 * sx,
                  top * sy, 342 * sx, colour);
    }
  }
  if (PreviewTexture())
    DrawTextureQuad(PREVIEW_TEXTURE_SLOT, 613 * sx, 177 * sy, 933 * sx, 415 * sy);
  if (!saving && Over(487, 646, 668, 680)) {
    DrawMenuImage(203, 484 * sx, 645.5f * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
    // A refused load falls through to DrawLoadError below, so its message appears in this same
    // frame. A failed save is handled after that call and shows at the next draw.
    if (click && ClickLoad(true)) return;
  }
  DrawLoadError(360 * sx, 600 * sy, 1014 * sx);
  if (saving && Over(253, 641, 440, 674)) {
    DrawMenuImage(204, 243 * sx, 645 * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
    // With slot 13 or 14 selected the click does nothing, as those slots are load-only.
    if (click && SelectedSaveSlot <= MENU_WRITABLE_SLOTS) return ClickSave();
  }
  if (Over(780, 630, 972, 670)) {
    DrawMenuImage(205, 765 * sx, 643 * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
    if (click) MenuPageNumber = MENU_PAGE_MAIN;
  }
}

// Has to run before the classic page is drawn or hit tested, and again whenever the page or the
// scale changes, because the button positions depend on both. DrawSaveLoadScreenMode0 therefore
// calls it on every draw.
void SetSaveLoadScreenMode0Images() {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  struct Row {
    int id, left, top, width, height;
  };
  // The panels come from the save and load atlas; 209 and 210 are the buttons'
  // pulsing look, drawn where their rectangles start.
  constexpr Row kRows[] = {{206, 0, 840, 600, 48},  {207, 454, 624, 260, 63}, {208, 634, 624, 168, 63},
                           {211, 0, 788, 320, 48},  {209, 0, 892, 192, 31},   {210, 0, 964, 192, 31}};
  for (const Row& r : kRows) SetMenuImage(r.id, MENU_SLOT_SAVE_LOAD, r.left, r.top, r.width, r.height);
  const bool saving = MenuPageNumber == MENU_PAGE_SAVE;
  // The action button moves with the page: saving puts it at 377 to 569 and loading at 579 to 771.
  // Both end short of the back button at 781, so the cursor is over one button at most.
  const float actionLeft = saving ? MODE0_SAVE_BUTTON_X : MODE0_LOAD_BUTTON_X;
  SetMenuItemRect(209, int32_t(actionLeft * sx), int32_t(MODE0_BUTTON_Y * sy), int32_t((actionLeft + 192) * sx),
                  int32_t((MODE0_BUTTON_Y + 31) * sy));
  SetMenuItemRect(210, int32_t(MODE0_BACK_BUTTON_X * sx), int32_t(MODE0_BUTTON_Y * sy),
                  int32_t((MODE0_BACK_BUTTON_X + 192) * sx), int32_t((MODE0_BUTTON_Y + 31) * sy));
  // Copying the truncated rectangle corners keeps the drawn image at the same pixel as the area
  // tested by Contains.
  for (int id : {209, 210}) {
    MenuImages[id].x = MenuItemRects[id].left;
    MenuImages[id].y = MenuItemRects[id].top;
  }
}

void DrawSaveLoadScreenMode0() {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const bool saving = MenuPageNumber == MENU_PAGE_SAVE;
  SetSaveLoadScreenMode0Images();
  DrawMenuImage(400, 0, 0, SPRITE_BLEND_NONE, WHITE, sx, sy);
  DrawMenuImage(206, 378 * sx, 115 * sy, SPRITE_BLEND_ALPHA, WHITE, sx, sy);
  DrawMenuImage(207, 740 * sx, 436 * sy, SPRITE_BLEND_ALPHA, WHITE, sx, sy);
  DrawMenuImage(208, 450 * sx, 554 * sy, SPRITE_BLEND_ALPHA, WHITE, sx, sy);
  DrawMenuImage(211, 5 * sx, 107 * sy, SPRITE_BLEND_ALPHA, WHITE, sx, sy);
  DrawCentred(SystemText(saving ? 141 : 140), 92 * sx, 131 * sy, 298 * sx, WHITE);
  // The colour channels are filled with white, so only the alpha byte varies with the pulse.
  const uint32_t pulse = MenuPulseAlpha() | 0x00FFFFFFu;
  const int titleImage = saving ? 52 : 51;
  DrawMenuImage(titleImage, float(MenuImages[titleImage].x), float(MenuImages[titleImage].y), SPRITE_BLEND_ALPHA,
                pulse, sx, sy);
  const bool click = MenuClicked();
  for (int n = 1; n <= MENU_SAVE_ROWS; ++n) {
    // Slots 1 to 7 fill the left column and 8 to 14 the right. Slot 9 gives (9 - 1) % 7 = 1, so it
    // lies at x 868, y 535 + 16 = 551.
    const float left = n <= 7 ? 755.0f : 868.0f;
    const float top = 535.0f + 16.0f * float((n - 1) % 7);
    if (click && Over(left, top, left + 113, top + 16)) LoadSlotPreview(n);
    const bool selected = n == SelectedSaveSlot;
    const SlotSummary s = ReadSlotSummary(n);
    // Selection wins over the slot's state; otherwise white marks a slot with a save and black one
    // without.
    const uint32_t colour = selected ? RED : s.present ? WHITE : BLACK;
    const int label = s.present || n > MENU_WRITABLE_SLOTS ? TEXT_FIRST_SLOT_LABEL + n : TEXT_EMPTY_SLOT;
    DrawCentred(SystemText(label), left * sx, top * sy, (left + 113) * sx, colour);
    if (s.present && selected) {
      DrawCentred(SystemText(TEXT_FIRST_SLOT_LABEL + n), 420 * sx, 160 * sy, 570 * sx, WHITE);
      DrawCentred8(LocalTimeText(s.written), 420 * sx, 200 * sy, 570 * sx, WHITE);
    }
  }
  if (PreviewTexture()) DrawTextureQuad(PREVIEW_TEXTURE_SLOT, 30 * sx, 300 * sy, 360 * sx, 550 * sy);
  DrawLoadError(360 * sx, 600 * sy, 1014 * sx);
  const int32_t x = MenuCursorX(), y = MenuCursorY();
  for (int id : {209, 210}) {
    if (!MenuItemRects[id].Contains(x, y)) continue;
    DrawMenuImage(id, float(MenuImages[id].x), float(MenuImages[id].y), SPRITE_BLEND_ALPHA, pulse, sx, sy);
    if (!click) continue;
    if (id == 210) {
      // The pressed look is drawn before the page changes, so it shows for the frame of the click.
      DrawMenuImage(205, MODE0_BACK_BUTTON_X * sx, MODE0_BUTTON_Y * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
      MenuPageNumber = MENU_PAGE_MAIN;
    } else if (saving) {
      DrawMenuImage(204, MODE0_SAVE_BUTTON_X * sx, MODE0_BUTTON_Y * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
      ClickSave();
    } else {
      DrawMenuImage(203, MODE0_LOAD_BUTTON_X * sx, MODE0_BUTTON_Y * sy, SPRITE_BLEND_NONE, WHITE, sx, sy);
      ClickLoad(false);  // the multiplayer game object stays in this layout
    }
    return;
  }
}
