#include "Sound/SoundWiring.h"

#include "Misc/Services.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"

void ShutdownSound() {
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
}

void WireSoundServices() {
  SetService(g_App.initSound, [] {
    RegisterSoundConsoleVars();
    InitSound();
  });
  SetService(g_App.releaseSound, [] { ShutdownSound(); });
  SetService(g_App.fadeMusic, [] { FadeMusic(); });
  SetService(g_App.updateMusic, [] { UpdateMusic(); });
  SetService(g_App.updateAmbientMusic, [] { UpdateAmbientMusic(); });
  SetService(g_App.updateZoneAmbience, [] { UpdateZoneAmbience(); });
  SetService(g_App.pickCameraSoundZone, [] { PickCameraSoundZone(); });
  SetService(g_App.updateLevelSoundPauses, [] { UpdateLevelSoundPauses(); });
}
