#include "Sound/SoundWiring.h"

#include "Misc/Services.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"
#include "Sound/Video.h"

void ShutdownSound() {
  ReleaseVideos();  // before the device goes: the video texture is the device's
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

  // Videos: the main player (stopped by the window procedure, drawn by the
  // frame renderers), the numbered videos of triggers and scripts, and the
  // menu backdrop.
  SetService(g_App.stopVideo, StopVideo);
  SetService(g_App.drawVideoFrame, DrawVideoFrame);
  SetService(g_App.startPlayVideo, StartPlayVideo);
  SetService(g_App.playNumberedVideo, PlayNumberedVideo);
  SetService(g_App.updateMenuVideo, UpdateMenuVideo);
}
