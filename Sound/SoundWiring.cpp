#include "Sound/SoundWiring.h"

#include "Misc/Services.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/SoundInputs.h"
#include "Sound/SoundObject.h"
#include "Sound/Video.h"

void ShutdownSound() {
  ReleaseVideos();  // before the device goes: the video texture is the device's
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
}

void WireSoundServices() {
  SetService(g_App.sound.initSound, [] {
    RegisterSoundConsoleVars();
    InitSound();
  });
  // The videos (their frame textures) go with the sound, before the device.
  SetService(g_App.sound.releaseSound, [] {
    ReleaseVideos();
    ShutdownSound();
  });
  SetService(g_App.sound.fadeMusic, [] { FadeMusic(); });
  SetService(g_App.sound.hardware3DVoicesInUse, Hardware3DVoicesInUse);
  SetService(g_App.sound.playMenuSound, PlayMenuSound);
  // The AI's sounds: the file's positioned sound object, played once.
  SetService(g_App.sound.playSoundAt, [](const std::string& file, const D3DXVECTOR3& at, float maxDistance, float volume) {
    SoundObject* s = GetSoundObject(file, true);
    if (!s) return false;
    s->SetPosition(Vec3(at), 0.0f, maxDistance, volume);
    s->Play(0, true);
    return true;
  });
  SetService(g_App.sound.updateMusic, [] { UpdateMusic(); });
  SetService(g_App.sound.updateAmbientMusic, [] { UpdateAmbientMusic(); });
  SetService(g_App.sound.updateSounds, [](const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float gameTime,
                                    float frameFactor, float smoothFrameFactor, int menuState) {
    SoundListenerState.position = Vec3(eye.x, eye.y, eye.z);
    SoundListenerState.lookAt = Vec3(target.x, target.y, target.z);
    SoundFrame.gameTime = gameTime;
    SoundFrame.frameFactor = frameFactor;
    SoundFrame.smoothFrameFactor = smoothFrameFactor;
    SoundFrame.menuState = menuState;
    // The camera under the water that holds the hero: the underwater reverb.
    SoundFrame.cameraInWater = CallService(g_App.level.cameraInWater, eye);
    UpdateSounds();
  });

  // Videos: the main player (stopped by the window procedure, drawn by the
  // frame renderers), the numbered videos of triggers and scripts, and the
  // menu backdrop.
  SetService(g_App.sound.stopVideo, StopVideo);
  SetService(g_App.sound.drawVideoFrame, DrawVideoFrame);
  SetService(g_App.sound.playNumberedVideo, PlayNumberedVideo);
  SetService(g_App.sound.updateMenuVideo, UpdateMenuVideo);
}
