#pragma once
// The save and load screens (pages 2 and 3): fourteen slot rows on the left, a
// preview and the selected save's title, date and time on the right, the
// action button and the back button. Slots 1-12 can be written, 13 and 14 only
// loaded; the running game works in slot 999. The slot operations are the
// saved games' own (saveload/).
#include <cstdint>
#include <ctime>
#include <string>

constexpr int MENU_SAVE_ROWS = 14;
constexpr int MENU_WRITABLE_SLOTS = 12;
// "last.sav" must hold the player name, the level file and the title id.
constexpr size_t SLOT_HEADER_BYTES = 544;
// The texture table slot whose texture pointer holds the save preview.
constexpr int PREVIEW_TEXTURE_SLOT = 1023;

extern int32_t SelectedSaveSlot;  // 1 at start

// What a slot's "last.sav" tells the screen.
struct SlotSummary {
  bool present = false;    // the file opens and holds the header
  int32_t titleId = 0;     // the level title's line of "txt/system.txt"
  std::string level;       // the saved level file (shown only)
  std::time_t written = 0; // the file's last write
};
SlotSummary ReadSlotSummary(int slot);
// The line of "txt/system.txt" shown as a save's title: its title id, or 218
// (the empty-slot text) for 0 or an id the table lacks.
int SlotTitleLine(const SlotSummary& s);
// "d/m/yyyy" and "hh:mm:ss" of a local time.
std::string SlotDateText(std::time_t t);
std::string SlotTimeText(std::time_t t);

// Selects the slot and loads its preview ("scr.dds" as 512 x 512 DXT1); 1 when
// a preview was made, 0 when the slot holds no save or the picture is missing
// or damaged (logged).
int LoadSlotPreview(int slot);
void ReleaseSlotPreview();

// Draws and runs the page (2 save, 3 load); in game mode 0 the classic
// layout (DrawSaveLoadScreenMode0): two columns of seven slots at the bottom
// right, the selected save's label, time and preview on the left, pulsing
// buttons (item rectangles 209 and 210).
void DrawSaveLoadScreen();
void DrawSaveLoadScreenMode0();
// The classic layout's images 206-211 and button rectangles for the page.
void SetSaveLoadScreenMode0Images();
// A texture table slot's texture as an untinted, unblended quad over the
// screen rectangle (x0, y0)-(x1, y1); -1 or an empty slot draws nothing.
void DrawTextureQuad(int textureSlot, float x0, float y0, float x1, float y1);

// The two actions: saving the running game into the selected slot (false:
// not saved, the slot keeps its previous save) and loading the selected
// slot's save. A slot holding no save goes back to the main menu; a damaged
// one is refused with nothing changed, the screen staying with the error shown
// (SaveLoadScreenError); a level that fails to load leaves the main menu.
bool SaveToSelectedSlot();
// The classic layout keeps the multiplayer game object (`endMultiplayer` false).
enum class SlotLoadOutcome { Loaded, NoSave, Refused, Failed };
SlotLoadOutcome LoadSelectedSlot(bool endMultiplayer = true);
// The error the load screen shows (empty: none).
const std::string& SaveLoadScreenError();
