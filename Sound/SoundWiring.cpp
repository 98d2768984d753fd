#include "Sound/SoundWiring.h"

#include "App/AppState.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"

namespace {
template <class F, class G>
void Set(F& entry, G fn) {
  if (!entry) entry = fn;
}
}  // namespace

void ShutdownSound() {
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
}

void WireSoundServices() {
  Set(g_App.initSound, [] {
    RegisterSoundConsoleVars();
    InitSound();
  });
  Set(g_App.releaseSound, [] { ShutdownSound(); });
  Set(g_App.fadeMusic, [] { FadeMusic(); });
  Set(g_App.updateMusic, [] { UpdateMusic(); });
  Set(g_App.updateAmbientMusic, [] { UpdateAmbientMusic(); });
}
