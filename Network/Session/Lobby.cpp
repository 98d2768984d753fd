/*
 * Draws the multiplayer lobby and handles its mouse input in one pass per frame, so each item is
 * hit-tested in the code that draws it. DrawMultiplayerLobby paints the background and tabs, then
 * runs the page that LobbyPage selects: 2 creates a game, 3 sets up the player, and anything else
 * lists servers to join. Positions are in design units, scaled to the screen when used. Choices
 * collect in g_MPLobbySettings, which is filled before the session starts a server or connects.
 * InitMultiplayerMenu must have set the item rectangles before clicks can land.
 */
#include "Network/Session/Lobby.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Hero/HeroScripts.h"
#include "Interface/Menus.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Network/Client.h"
#include "Network/Session/MPConfig.h"
#include "Network/Session/Multyplayer.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"

// Tabs can set 0 to 4; DrawMultiplayerLobby turns 0 and 1 into 4, the Join page, at the start of
// the next frame.
uint8_t LobbyPage = 0;
// Index into FileTable after filtering by game mode, or -1 for none; it means nothing once the
// list changes.
int32_t LobbySelectedLevel = -1;
// Used as a flag here: -1 for no server, 0 for one chosen. Which server it is stands in
// g_ServerAddress.
int32_t LobbySelectedServer = -1;
uint8_t LobbyGameMode = 0;

namespace {

constexpr int SLOT_CREATE_JOIN = 12;  // "textures/Interface/multy_3.dds"
constexpr int SLOT_LOBBY = 13;        // "textures/Interface/multy_2.dds"
constexpr uint32_t WHITE = 0xFFFFFFFFu, GREEN = 0xFF00FF00u, RED = 0xFFFF0000u;

// Edges of a clickable item in design units. Items of different pages share places (405 and 407,
// 408 and 414), so a page must test only its own.
struct RectRow {
  int id, left, top, right, bottom;
};
constexpr RectRow kItems[] = {
    {400, 2000, 0, 2000, 0},    {401, 2000, 0, 2000, 0},    {402, 93, 59, 199, 98},    {403, 387, 59, 493, 98},
    {404, 680, 59, 787, 98},    {405, 504, 690, 614, 728},  {406, 675, 690, 786, 728}, {407, 505, 690, 616, 728},
    {408, 500, 200, 680, 232},  {409, 500, 264, 524, 288},  {410, 500, 296, 524, 320}, {411, 500, 328, 524, 352},
    {412, 500, 320, 680, 340},  {413, 500, 345, 680, 365},  {414, 500, 200, 680, 232}, {415, 500, 264, 524, 295},
    {416, 500, 296, 524, 327},  {417, 500, 424, 524, 456},  {418, 845, 690, 957, 728}};

// Source rectangle inside the slot's texture, not a screen position. Of 440 to 445, the odd image
// marks the open page's tab and the even one a tab that is not open.
struct ImageRow {
  int id, slot, x, y, w, h;
};
constexpr ImageRow kImages[] = {
    {427, SLOT_LOBBY, 325, 813, 120, 25}, {428, SLOT_LOBBY, 460, 813, 65, 25}, {429, MENU_SLOT_ATLAS, 33, 1901, 26, 26},
    {430, MENU_SLOT_ATLAS, 33, 1932, 24, 24}, {431, SLOT_LOBBY, 0, 813, 95, 25}, {432, SLOT_LOBBY, 540, 813, 100, 25},
    {440, SLOT_LOBBY, 0, 770, 95, 25},    {441, SLOT_LOBBY, 0, 813, 95, 25},    {442, SLOT_LOBBY, 115, 770, 95, 25},
    {443, SLOT_LOBBY, 115, 813, 95, 25},  {444, SLOT_LOBBY, 230, 770, 95, 25},  {445, SLOT_LOBBY, 230, 813, 95, 25},
    {446, SLOT_LOBBY, 325, 770, 120, 25}, {447, SLOT_LOBBY, 325, 813, 120, 25}, {448, SLOT_LOBBY, 460, 770, 65, 25},
    {449, SLOT_LOBBY, 460, 813, 65, 25},  {450, SLOT_LOBBY, 540, 770, 100, 25}, {451, SLOT_LOBBY, 540, 813, 100, 25},
    {452, SLOT_LOBBY, 0, 990, 104, 34},   {453, SLOT_LOBBY, 0, 885, 22, 40},    {454, SLOT_LOBBY, 115, 885, 22, 40},
    {420, MENU_SLOT_ATLAS, 92, 1677, 932, 41}, {421, MENU_SLOT_ATLAS, 92, 1733, 932, 41},
    {422, MENU_SLOT_ATLAS, 92, 1786, 932, 41}, {423, MENU_SLOT_ATLAS, 92, 1842, 932, 41},
    {424, MENU_SLOT_ATLAS, 92, 1898, 932, 41}, {425, MENU_SLOT_ATLAS, 200, 1948, 820, 41},
    {426, MENU_SLOT_ATLAS, 200, 2004, 820, 42}};

std::string g_ServerAddress;  // the chosen server's key
std::string g_Notice;         // the Join page's line about a failed connection
std::string g_MapName;        // the chosen level's path

float SX() { return DesignScaleX(); }
float SY() { return DesignScaleY(); }

void Image(int id, float x, float y) { DrawMenuImage(id, x * SX(), y * SY(), SPRITE_BLEND_ALPHA, WHITE, SX(), SY()); }

// The -1 marks the slot empty, so a second release does nothing and LoadLobbySheets knows to load
// the sheet again.
void ReleaseSlot(int slot) {
  if (InterfaceTextures[slot] >= 0) ReleaseTextureSlot(InterfaceTextures[slot]);
  InterfaceTextures[slot] = -1;
}

bool Over(int item) { return MenuItemRects[item].Contains(MenuCursorX(), MenuCursorY()); }
bool Clicked(int item, bool click) { return click && Over(item); }

void ClearEditMarks() {
  for (uint8_t& f : MenuTextFields) f = 0;
}
// Clearing first keeps one field at most in edit. Here field 0 is the player name, 1 the game
// name, 3 the frag limit and 4 the time limit.
void EditOnly(int field) {
  ClearEditMarks();
  MenuTextFields[field] = 1;
}

// A line of "txt/system.txt" followed by an 8-bit value, in the front end's font.
void Label(int line, const char* value, float x, float y, uint32_t colour) {
  if (!SystemFont) return;
  // The buffer is shared by all calls, so it is emptied first: a lookup that writes nothing must
  // not show the previous label.
  static char16_t text[TEXT_BUFFER_CHARS];
  text[0] = 0;
  LoadTextById("txt/system.txt", line, text);
  std::u16string s(text);
  // Going through uint8_t stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  if (value)
    for (const char* c = value; *c; ++c) s.push_back(char16_t(uint8_t(*c)));
  SystemFont->DrawTextW(x * SX(), y * SY(), colour, s.c_str(), 0);
}

// A field in edit stays red even under the cursor.
uint32_t FieldColour(int item, int field) {
  if (MenuTextFields[field]) return RED;
  return Over(item) ? GREEN : WHITE;
}

CMultyplayer* Session() { return g_Game.multiplayer; }

// The cast has no run-time check; it rests on IsClient being true only for a CClient. Null when
// there is no session, no network or a server.
CClient* SearchingClient() {
  CMultyplayer* s = Session();
  if (!s || !s->GetNetwork() || !s->GetNetwork()->IsClient()) return nullptr;
  return static_cast<CClient*>(s->GetNetwork());
}

void StartClient() {
  if (!CreateMultyplayerClient()) return;  // LobbyPageSwitched stays: the next frame tries again
  Session()->InitNetwork();
  LobbyPageSwitched = 0;
  GameInProgress = 0;
}

// Settings are stored before the server is created. If creation fails, the page stays open with
// its fields unchanged.
void StartServer() {
  // CreatePage does not raise a low limit while its field is in edit, so the minimum of 5 is
  // applied again here.
  if (MenuTimeLimit < 5) MenuTimeLimit = 5;
  if (MenuFragLimit < 5) MenuFragLimit = 5;
  g_MPLobbySettings.gameMode = LobbyGameMode;
  g_MPLobbySettings.timeLimitMinutes = MenuTimeLimit;
  g_MPLobbySettings.fragLimit = MenuFragLimit;
  g_MPLobbySettings.mapName = g_MapName;
  if (!CreateMultyplayerServer()) return;
  Session()->InitNetwork();
  ClearEditMarks();
  MenuPageNumber = 1;
}

void JoinPage(bool click, bool held) {
  Label(79, nullptr, 90, 180, WHITE);
  if (!g_Notice.empty() && SystemFont) SystemFont->DrawText(90 * SX(), 650 * SY(), RED, g_Notice.c_str(), 0);
  const int32_t mx = MenuCursorX(), my = MenuCursorY();
  if (CClient* client = SearchingClient()) {
    // The list starts at a scaled height but its rows are 16 screen pixels apart, for drawing and
    // hit test alike: at scale 1 the third row starts at 242.
    float y = 210 * SY();
    for (const auto& [key, info] : client->GetServers()) {
      const std::string line = info.GetGameId() + " " + info.GetDisplayText();
      const bool over = float(mx) > 90 * SX() && float(my) > y && float(my) < y + 16;
      const uint32_t colour = key == g_ServerAddress ? RED : over ? GREEN : WHITE;
      if (SystemFont) SystemFont->DrawText(90 * SX(), y, colour, line.c_str(), 0);
      if (click && held && over) {
        // The choice is kept by key, not by row, so it still holds when servers appear or the list
        // order changes.
        g_ServerAddress = key;
        LobbySelectedServer = 0;
      }
      y += 16;
    }
  }
  // StartClient clears the flag only on success, so after a failure this block runs again each
  // frame. The return keeps the buttons inactive meanwhile.
  if (LobbyPageSwitched) {
    LobbySelectedServer = -1;
    LobbySelectedLevel = -1;
    g_ServerAddress.clear();
    StartClient();
    return;
  }
  if (Over(405)) Image(427, 503, 695);
  // Replaces the client to search anew; unlike a page switch, it keeps the chosen server.
  if (Clicked(405, click)) {
    StartClient();
    return;
  }
  if (LobbySelectedServer == -1) return;
  if (Over(406)) Image(428, 700, 695);
  if (Clicked(406, click)) {
    MenuTextFields[0] = MenuTextFields[1] = 0;
    g_Notice.clear();
    CMultyplayer* s = Session();
    // Connects only from a client session that is in STARTED; in another state the click just
    // clears the notice and the edit marks.
    if (s && SearchingClient() && s->GetState() == CMultyplayer::STARTED) {
      g_MPLobbySettings.serverAddress = g_ServerAddress;
      s->Connect(g_ServerAddress);
    }
  }
}

void CreatePage(bool click) {
  Label(78, nullptr, 90, 180, WHITE);
  // The table is rebuilt every frame, so the selected index has to be checked against the new
  // count below.
  FileTableCount = 0;
  CollectFiles("levels/mplayer/*.*");
  FilterLevelsByGameMode();
  const int32_t mx = MenuCursorX(), my = MenuCursorY();
  for (uint32_t k = 0; k < FileTableCount; ++k) {
    // Rows are 20.8 design units apart, so row 2 is at 251.6 before scaling, while the hit height
    // is a fixed 16 pixels.
    const float y = (210 + 20.8f * float(k)) * SY();
    char path[FILE_NAME_FIELD], title[FILE_NAME_FIELD];
    std::memcpy(path, FileTable[k].name, sizeof path);
    std::strcpy(title, path);
    ExtractFileTitle(path, title);
    const bool over = float(mx) < 90 * SX() + 400 * SX() && float(my) > y && float(my) < y + 16;
    const uint32_t colour = int32_t(k) == LobbySelectedLevel ? RED : over ? GREEN : WHITE;
    if (SystemFont) SystemFont->DrawText(90 * SX(), y, colour, title, 0);
    if (click && over) {
      LobbySelectedLevel = int32_t(k);
      ClearEditMarks();
    }
  }
  // An index beyond the rebuilt list becomes -1, which also hides the start button; a valid one
  // refreshes the map path.
  if (LobbySelectedLevel >= 0 && uint32_t(LobbySelectedLevel) < FileTableCount)
    g_MapName = FileTable[LobbySelectedLevel].name;
  else
    LobbySelectedLevel = -1;
  if (LobbySelectedLevel >= 0) {
    if (Over(407)) Image(431, 513, 695);
    if (Clicked(407, click)) {
      StartServer();
      return;
    }
  }
  if (Clicked(408, click)) EditOnly(1);
  Label(77, GameConfig.gameName, 500, 200, FieldColour(408, 1));
  Label(73, nullptr, 500, 232, WHITE);
  for (int i = 0; i < 2; ++i) {
    const float y = 264.0f + 32.0f * float(i);
    // The index belongs to the other mode's filtered list, so a mode click drops the level and its
    // path.
    if (Clicked(409 + i, click)) {
      LobbyGameMode = uint8_t(i);
      ClearEditMarks();
      LobbySelectedLevel = -1;
      g_MapName.clear();
    }
    Image(LobbyGameMode == i ? 429 : 430, 500, y);
    Label(250 + i, nullptr, 532, y, WHITE);
  }
  char* timeText = MenuTextFieldBuffer(4).text;
  char* fragText = MenuTextFieldBuffer(3).text;
  if (Clicked(412, click)) EditOnly(4);
  KeepDigits(timeText);
  // Outside editing the number is the source and the text is rewritten from it; during editing the
  // typed text stays, reduced to digits. The remainder limits the display to three digits: 1234
  // shows as 234.
  if (!MenuTextFields[4]) {
    if (MenuTimeLimit < 5) MenuTimeLimit = 5;
    std::snprintf(timeText, size_t(MenuTextFieldBuffer(4).capacity), "%d", int(MenuTimeLimit % 1000));
  }
  Label(74, timeText, 500, 328, FieldColour(412, 4));
  if (Clicked(413, click)) EditOnly(3);
  if (!MenuTextFields[3]) {
    std::snprintf(fragText, size_t(MenuTextFieldBuffer(3).capacity), "%d", int(MenuFragLimit % 1000));
    if (MenuFragLimit < 5) MenuFragLimit = 5;
  }
  KeepDigits(fragText);
  Label(75, fragText, 500, 360, FieldColour(413, 3));
}

void PlayerPage(bool click) {
  if (Clicked(414, click)) EditOnly(0);
  Label(70, GameConfig.playerName, 500, 200, FieldColour(414, 0));
  Label(76, nullptr, 500, 232, WHITE);
  CMultyplayer* s = Session();
  if (!s || !s->GetConfig()) return;
  const auto& players = s->GetConfig()->Players();
  for (size_t j = 0; j < players.size(); ++j) {
    const float y = 264.0f + 32.0f * float(j);
    if (Clicked(700 + int(j), click)) {
      g_MPLobbySettings.configIndex = uint8_t(j);
      // Another player may have fewer colours, so the old index could lie beyond its list.
      g_MPLobbySettings.colourIndex = 0;
    }
    Image(g_MPLobbySettings.configIndex == j ? 429 : 430, 500, y);
    Label(71 + int(j), nullptr, 532, y, WHITE);
  }
}

// An index out of range, including -1, or a slot without a texture draws nothing.
void DrawSlotTexture(int slot, float x, float y) {
  if (slot < 0 || slot >= TEXTURE_SLOTS || !TextureSlots[slot].texture) return;
  DrawSprite(TextureSlots[slot].texture, x * SX(), y * SY(), nullptr, SPRITE_BLEND_ALPHA, 0, WHITE, SX(), SY(), 0, 0, 0);
}

void PlayerPreview(bool click) {
  CMultyplayer* s = Session();
  const MPConfig* config = s ? s->GetConfig() : nullptr;
  if (!config) return;
  const PlayerCfg* chosen = config->GetPlayerCfgByIndex(g_MPLobbySettings.configIndex);
  if (chosen) {
    DrawSlotTexture(chosen->skinTexture, 60, 245);
    const int32_t c = g_MPLobbySettings.colourIndex;
    // The arrows below wrap by the size of avatarColored, a different list, so the index is
    // checked against avatarTextures before use.
    if (c >= 0 && size_t(c) < chosen->avatarTextures.size()) DrawSlotTexture(chosen->avatarTextures[size_t(c)], 680, 313);
  }
  const float mx = float(MenuCursorX()), my = float(MenuCursorY());
  const bool inRows = my >= 580 * SY() && my <= 620 * SY();
  const int32_t size = chosen ? int32_t(chosen->avatarColored.size()) : 0;
  if (inRows && mx >= 737 * SX() && mx <= 764 * SX()) {
    Image(453, 741, 581);
    // Wraps to the end: with 4 colours, 0 steps to -1 and becomes 3. With none it stays -1, which
    // the avatar test above does not draw.
    if (click && --g_MPLobbySettings.colourIndex < 0) g_MPLobbySettings.colourIndex = size - 1;
  }
  if (inRows && mx >= 856 * SX() && mx <= 878 * SX()) {
    Image(454, 856, 581);
    const int32_t last = (chosen ? size : 1) - 1;
    // Wraps to the start: with 4 colours, 3 steps to 4 and becomes 0. Without a chosen player the
    // index stays 0.
    if (click && ++g_MPLobbySettings.colourIndex > last) g_MPLobbySettings.colourIndex = 0;
  }
}

}  // namespace

// The text stays on the Join page until its connect button is clicked or another text is set; an
// empty one draws nothing.
void SetLobbyNotice(const std::string& text) { g_Notice = text; }
const std::string& LobbyNotice() { return g_Notice; }

// Works in place: the write position never passes the read position, so the text can only shrink.
// "1a2b" becomes "12", and text without digits becomes empty.
void KeepDigits(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* c = text; *c; ++c)
    if (*c >= '0' && *c <= '9') *out++ = *c;
  *out = 0;
}

// Packs the matching entries to the front of FileTable in their old order and cuts the count. The
// two endings cannot both match one name part, as "_tdm.txt" has a "t" where "_dm.txt" needs the
// underscore. Letter case is ignored.
void FilterLevelsByGameMode() {
  const char* wanted = LobbyGameMode == 1 ? "_tdm.txt" : "_dm.txt";
  uint32_t kept = 0;
  for (uint32_t i = 0; i < FileTableCount && i < FILE_TABLE_SIZE; ++i) {
    const FileTableEntry& e = FileTable[i];
    // The bounded length never reads past the field, even if a name fills it without a terminating
    // zero.
    const size_t length = strnlen(e.name, FILE_NAME_FIELD);
    // The table cuts longer paths to 127 characters: such a name is another file's.
    if (length + 1 >= FILE_NAME_FIELD) {
      // The error_code form does not throw; a path that cannot be checked counts as missing and is
      // left out.
      std::error_code ec;
      if (!std::filesystem::exists(std::string(e.name, length), ec)) continue;
    }
    std::string lower(e.name, length);
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    if (lower.find(wanted) == std::string::npos) continue;
    if (kept != i) FileTable[kept] = e;
    ++kept;
  }
  FileTableCount = kept;
}

namespace {

// The lobby's two sheets, loaded when its pages are first drawn: the menus
// set the lobby's rectangles each time they open, and loading 11 MB of sheets
// there made every main menu's first frame wait for pages it does not show.
void LoadLobbySheets() {
  // Without a device the slots stay -1, so a later frame tries again. Each sheet is tested alone,
  // so one already loaded is not loaded twice.
  if (!RenderDevice) return;
  if (InterfaceTextures[SLOT_LOBBY] == -1)
    InterfaceTextures[SLOT_LOBBY] = CreateMdlTexture("textures/Interface/multy_2.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
  if (InterfaceTextures[SLOT_CREATE_JOIN] == -1)
    InterfaceTextures[SLOT_CREATE_JOIN] =
        CreateMdlTexture("textures/Interface/multy_3.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
}

}  // namespace

// Item rectangles are stored in screen pixels with fractions cut off: at scale 1.5, a left edge of
// 93 becomes 139. They must be set again if the scale changes; the image rectangles are unscaled.
void InitMultiplayerMenu() {
  const float sx = SX(), sy = SY();
  for (const RectRow& r : kItems)
    SetMenuItemRect(r.id, int32_t(sx * float(r.left)), int32_t(sy * float(r.top)), int32_t(sx * float(r.right)),
                    int32_t(sy * float(r.bottom)));
  for (const ImageRow& r : kImages) SetMenuImage(r.id, r.slot, r.x, r.y, r.w, r.h);
}

// Also empties the atlas and save/load slots, so a menu that draws from those needs them loaded
// again.
void DeleteNetMenu() {
  ReleaseSlot(SLOT_CREATE_JOIN);
  ReleaseSlot(SLOT_LOBBY);
  ReleaseSlot(MENU_SLOT_ATLAS);
  ReleaseSlot(MENU_SLOT_SAVE_LOAD);
}

void DrawMultiplayerLobby() {
  if (LobbyPage <= 1) LobbyPage = 4;
  bool click = MenuClicked();
  const bool held = MouseButtonLatch[0] != 0;
  CMultyplayer* session = Session();
  const bool connecting = session && session->GetState() == CMultyplayer::CONNECTING;
  // Clearing click here disables every tab and button below while the pages are still drawn.
  if (connecting) {
    click = false;
    heroscript::DisableMenuEscape(true);
  }
  if (InterfaceTextures[SLOT_LOBBY] == -1 || InterfaceTextures[SLOT_CREATE_JOIN] == -1) {
    InitMultiplayerMenu();
    LoadLobbySheets();
  }
  const float sx = SX(), sy = SY();
  const bool create = LobbyPage == 2, player = LobbyPage == 3;
  DrawMenuImage(400, 0, 0, SPRITE_BLEND_NONE, WHITE, sx, sy);
  // Image 400 is the front end's full screen: the page's own background is
  // the same rectangle of its texture.
  {
    const int slot = player ? SLOT_LOBBY : SLOT_CREATE_JOIN;
    const int32_t t = InterfaceTextures[slot];
    if (t >= 0 && t < TEXTURE_SLOTS && TextureSlots[t].texture)
      DrawSprite(TextureSlots[t].texture, 0, 0, &MenuImages[400].rect, SPRITE_BLEND_NONE, 0, WHITE, sx, sy, 0, 0, 0);
  }
  // The buttons' normal images go down first, so the highlights drawn later cover them. Image 452
  // fills the place of a button the page cannot offer, such as start with no level chosen.
  if (create) {
    if (LobbySelectedLevel >= 0) Image(440, 513, 695);
    Image(450, 855, 695);
    Image(441, 100, 65);
    Image(442, 390, 65);
    Image(444, 695, 65);
    Image(452, 679, 693);
    if (LobbySelectedLevel < 0) Image(452, 508, 693);
  } else if (player) {
    Image(450, 855, 695);
    Image(440, 100, 65);
    Image(443, 390, 65);
    Image(444, 695, 65);
    Image(452, 679, 693);
    Image(452, 508, 693);
  } else {
    Image(446, 503, 695);
    if (LobbySelectedServer >= 0) Image(448, 700, 695);
    Image(450, 855, 695);
    Image(440, 100, 65);
    Image(442, 390, 65);
    Image(445, 695, 65);
    if (LobbySelectedServer < 0) Image(452, 679, 693);
  }
  if (connecting) session->DrawConnecting(FrameTime);
  // The tabs above were drawn for the old page, so the new one lights up next frame, though its
  // contents already run below. The switch flag makes the Join page begin a fresh search, even
  // when its own tab is clicked.
  for (int k = 0; k < 5; ++k)
    if (Clicked(400 + k, click)) {
      LobbyPageSwitched = 1;
      LobbyPage = uint8_t(k);
    }
  if (LobbyPage == 3) PlayerPreview(click);
  if (Over(418)) Image(432, 855, 695);
  // This early exit needs the same SpriteStatesAfter call as the normal end of the function.
  if (Clicked(418, click)) {
    MenuPageNumber = 1;
    if (RenderDevice) SpriteStatesAfter(RenderDevice);
    return;
  }
  switch (LobbyPage) {
    case 2: CreatePage(click); break;
    case 3: PlayerPage(click); break;
    default:
      // Still 0 or 1 only in the frame of a click on items 400 or 401, since the value is replaced
      // by 4 at the next start.
      if (LobbyPage <= 1) g_ServerAddress.clear();
      JoinPage(click, held);
      break;
  }
  if (RenderDevice) SpriteStatesAfter(RenderDevice);
}
