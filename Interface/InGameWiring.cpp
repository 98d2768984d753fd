// The in-game screens' services: the 2D layer, the map and full-screen pages,
// the help and subtitle texts, the credits, the objectives and the damage
// indicator, as the frame, the input, the triggers and the damage code reach
// them.
#include "Interface/DamageIndicator.h"
#include "Interface/InGameTexts.h"
#include "Interface/Interface2D.h"
#include "Interface/MapScreen.h"
#include "Interface/Menus.h"
#include "Interface/ObjectivesPanel.h"
#include "Misc/Services.h"
#include "Render/TextTables.h"
#include "load3d/Objectives.h"

void WireInGameScreenServices() {
  MenuServices& m = g_App.menus;
  SetService(m.drawInterface2D, DrawInterface2D);
  // The frame's crosshair in play: the centre crosshair, then the fading one.
  SetService(m.drawCrosshair, [](bool deferredFrame) {
    DrawCentreCrosshair(deferredFrame);
    DrawCrosshair();
  });
  SetService(m.drawScreenOverlays, DrawScreenOverlays);
  SetService(m.drawMapScreen, DrawMapScreen);
  SetService(m.drawSubtitles, DrawSubtitles);
  SetService(m.drawDamageDirection, DrawDamageDirection);
  SetService(m.drawDamageOverlay, DrawDamageOverlay);
  SetService(m.startDamageSplat, StartDamageSplat);
  SetService(m.showDamageDirection, ShowDamageDirection);
  SetService(m.toggleMapScreen, ToggleMapScreen);
  SetService(m.freeMapScreenTextures, FreeMapScreenTextures);
  SetService(m.fullScreenLayout, SetFullScreenLayout);
  SetService(m.fullScreenLayoutShown, [] { return FullScreenLayoutKind != 0; });
  // During a multiplayer match the same key shows the match's statistics (the
  // session reads it); the objectives panel would slide over their rows.
  SetService(m.toggleObjectives, [] {
    if (!CallService(g_App.network.multiplayerRunning)) ToggleObjectivesPanel();
  });
  SetService(m.nextObjective, NextObjective);
  SetService(m.previousObjective, PrevObjective);
  SetService(m.showCredits, ShowCredits);
  SetService(m.showLevelHelp, [](int id) { ShowLevelHelp(id); });
  // A line of "txt/system.txt" (a load or a save made during play).
  SetService(m.showHintText, [](int line) {
    static char16_t text[TEXT_BUFFER_CHARS];
    text[0] = 0;
    LoadTextById("txt/system.txt", line, text);
    ShowHintText(text);
  });
  SetService(m.showPickUpText, [](const std::u16string& name) { ShowPickUpText(name.c_str()); });
  SetService(m.playDialogLine, [](int id) { PlayDialogLine(id); });
  // A video's timed dialog keeps its line up until the next one.
  SetService(m.setDialogLineDisplayTime, [](float seconds) { g_DialogLine.duration = seconds; });
  SetService(m.dialogLinePlaying, [] { return g_DialogLine.active != 0; });
  SetService(m.stopDialogLine, StopDialogLine);
}
