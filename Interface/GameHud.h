#pragma once
// The heads-up display: one entry point a frame, DrawGameHud, which picks the
// HUD by GameMode (0 the classic HUD drawn from the menu images, 2 the Tavek
// or Voskel HUD, 3 the Quillorn HUD, 4 the bars HUD: objects that drive named
// elements of the level's script interface, Interface/HeroHuds.h) and, in
// modes 2 and 3, the dead screen that fades in over a dead hero and then opens
// the main menu.
#include <cstdint>

// Menu image and texture slot of the dead-screen picture (slot 14 is shared
// with the pages of the front end).
constexpr int HUD_DEAD_SCREEN_IMAGE = 401;

// The frame's HUD. The caller draws it at most once a frame, in the game view
// only (no menu page, no full-screen layout, no video).
void DrawGameHud();
// Makes the game mode's HUD (its elements, sprite sheets and fonts) as its
// first draw would; the load calls it so that the first frames make nothing.
void PrepareGameHud();
// The HUD's sheets into the slots found empty: slot 0
// "textures/Interface/hud.dds", slot 7 "protivogaz.dds" and slot 5
// "pricel.dds" (the start-up sets the rectangles of their images). The menus
// draw none of them: a start to the main menu loads them after its first frame
// (Misc/StartupWork.h).
void LoadHudSheets();
// Game mode 0: the left and right panels, the life picture, the health and
// second numbers, the weapon icon and its ammunition.
void DrawClassicHud();
// Game mode 0's images in slot 0 ("textures/Interface/hud.dds"): the two
// panels, the life pictures 100-104 (104 is 7 texels wide, 99 and 105 empty),
// the weapon icons 0-11 and the digits 30-39. The start-up sets them in that
// mode over its own images of the same slot.
void SetClassicHudImages();

// The dead screen of modes 2 and 3, each with its own picture and the fade
// colour (four equal bytes) of its HUD; the picture is loaded into slot 14 the
// first time it is needed. Nothing while the hero lives.
enum DeadScreenKind { DEAD_SCREEN_TAVEK, DEAD_SCREEN_VOSKEL, DEAD_SCREEN_QUILLORN };
void DrawDeadScreen(DeadScreenKind kind);

// "hudenable": the classic HUD draws nothing while it is 0 (1 at start).
extern uint8_t HudEnabled;

// The HUD services (the game overlay calls DrawGameHud itself): quillornLowHealth, deleteQuillornHud,
// saveHelpPanel, loadHelpPanel, releaseHuds, setHelpString,
// setQuillornHudVisible and showHudMessage.
void WireHudServices();
// Registers "hudenable" with the developer console.
void RegisterHudConsoleVars();
