// The handheld group of the services table.
#include "Corvath/Corvath.h"
#include "Corvath/Lock.h"
#include "Corvath/RoboTankInterface.h"
#include "Corvath/notepad/notepad.h"
#include "Corvath/quillornDialogs.h"
#include "Misc/Services.h"

void WireHandheldServices() {
  SetService(g_App.handheld.makeCodeLock, [](const std::string& file) -> CodeLock* { return new Lock(file); });
  SetService(g_App.handheld.makeRobotLock, [](float showDigit, float showRightDigit, uint32_t code) -> CodeLock* {
    return new Lock(showDigit, showRightDigit, code);
  });
  SetService(g_App.handheld.updateDialogs, [](float dt) {
    // A level interface made since the last frame (a level or a saved game
    // loaded): hint panels it shows that no hint owns go.
    DropOrphanedHintsOfANewInterface();
    GetDialogManager().Update(dt);
  });
  SetService(g_App.handheld.releaseDialogs, [] { GetDialogManager().End(); });
  SetService(g_App.handheld.mainHeroInDialog, [] { return isMainHeroInDialog(); });
  SetService(g_App.handheld.createNotepad, CreateNotepad);
  SetService(g_App.handheld.updateNotepad, [](float dt) {
    if (Notepad* n = GetNotepad()) n->Update(dt);
  });
  SetService(g_App.handheld.releaseNotepad, ReleaseNotepad);
  SetService(g_App.handheld.makeRoboTankScreen, []() -> CRobotInterface* { return new RoboTankInterface(); });
  SetService(g_App.handheld.makeHandheldDevice, []() -> HandheldDevice* { return new CorvathInterface(); });
}
