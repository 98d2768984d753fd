// Connects the subsystems that are built into the program to start-up, the
// frame loop and the window procedure. A subsystem that is not built yet has no
// entry here, and its calls are simply not made.
#include "App/AppState.h"
#include "App/Input.h"
#include "App/WinMain.h"
#include "Misc/Console.h"
#include "Sound/SoundWiring.h"

namespace {

// The console variables owned by the start-up, the frame loop and the window
// procedure.
void RegisterAppConsoleVars() {
  RegisterConsoleVar("slowmomult", &SlowMoMult);
  RegisterConsoleVar("hdr_coeff", &HdrCoeff);
  RegisterConsoleVar("laser_edit", &LaserEdit);
  RegisterConsoleVar("multicore", &MultiCore);
}

// Entries that are already set (by a test, say) are kept.
template <class F, class G>
void Set(F& entry, G fn) {
  if (!entry) entry = fn;
}

}  // namespace

void WireSubsystems() {
  // Input and the developer console.
  Set(g_App.initInput, [] {
    if (InitDirectInput(g_hWnd, nullptr) != DI_OK) return false;
    AcquireInputDevices(g_hWnd, WindowActive != 0);
    return true;
  });
  Set(g_App.releaseInput, [] { ReleaseDirectInput(); });
  Set(g_App.consoleOpen, [] { return ConsoleOpen != 0; });
  Set(g_App.consoleHistory, [](int delta) {
    ConsoleHistoryIndex += delta;
    RecallConsoleHistory();
  });
  Set(g_App.consoleChar, [](uint8_t c) { ConsoleCharInput(c); });
  RegisterConsoleVars();
  RegisterAppConsoleVars();

  // Sound and music.
  WireSoundServices();
}
