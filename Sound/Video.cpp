/*
 * Plays a main film and a looping menu film through two decoders that draw into one shared
 * texture. OpenVideo prepares the decoder for either player, and DrawFrame uploads and draws its
 * latest frame. For the main film, DrawVideoFrame draws, feeds the sound stream and then runs the
 * subtitle and end-of-film logic, which may destroy the decoder and so comes last. StartPlayVideo
 * saves the music positions and mutes the music; StopVideo brings both back. UpdateMenuVideo
 * starts, draws and drops the menu film according to the menu page.
 */
#include "Sound/Video.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Misc/Logs.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/DataPath.h"
#include "Platform/Sound/PcmStream.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "file_system/file_system.h"

IDirect3DTexture9* VideoTexture = nullptr;
D3DFORMAT videoTextureFormat = D3DFMT_UNKNOWN;
int videoTextureWidth = 0, videoTextureHeight = 0;
int videoFrameWidth = 0, videoFrameHeight = 0;
uint8_t menuVideoPlaying = 0;
int videoStartCount = 0;
int videoAudioVolume = 0;
SubtitleState Subtitles;

namespace {

std::unique_ptr<VideoDecoder> g_main, g_menu;
std::unique_ptr<PcmStream> g_mainAudio;
std::vector<int16_t> g_samples;

// The main video's decoded sound into its stream.
void PumpAudio() {
  // New samples are taken from the decoder only when g_samples is empty. If Queue returns false
  // they stay there and are offered again on the next call, which keeps the sound in order. Queue
  // gets a length per channel: 4096 stereo values are passed as 2048.
  if (!g_main || !g_mainAudio) return;
  g_mainAudio->Update();
  if (g_samples.empty()) g_main->TakeAudio(g_samples);
  if (g_samples.empty()) return;
  if (g_mainAudio->Queue(g_samples.data(), g_samples.size() / size_t(g_mainAudio->Channels()))) g_samples.clear();
}
// Read when OpenVideo makes a decoder, so a change reaches the films opened after it.
VideoDecoder::Clock g_clock;

void CloseSubtitles() {
  if (Subtitles.file) std::fclose(Subtitles.file);
  // The fresh state also clears the file pointer, so a second call has nothing to close.
  Subtitles = SubtitleState{};
}

// Opens `file` into a fresh decoder, sizes the shared texture to the frame and
// runs it; logs and returns null on failure (everything made is released).
std::unique_ptr<VideoDecoder> OpenVideo(const char* file) {
  auto d = std::make_unique<VideoDecoder>();
  if (g_clock) d->SetClock(g_clock);
  const std::string path = ResolveDataPath(file ? file : "");
  switch (d->Open(path)) {
    case VideoDecoder::kOpened:
      break;
    case VideoDecoder::kFileMissing:
      StartupLog("StartPlayVideo Could not add source filter to graph Video file missing?");
      return nullptr;
    case VideoDecoder::kCannotOpen:
      StartupLog("StartPlayVideo Could not add source filter to graph");
      return nullptr;
    case VideoDecoder::kNoVideoStream:
      StartupLog("StartPlayVideo Could not find output pin");
      return nullptr;
    case VideoDecoder::kNoDecoder:
      StartupLog("StartPlayVideo Could not render source output pin");
      return nullptr;
  }
  // The texture takes the frame at a power-of-two size.
  const int tw = d->BufferWidth(), th = d->BufferHeight();
  // A texture of the right size is reused. The creation test that follows relies on the pointer
  // being null after this release.
  if (VideoTexture && (videoTextureWidth != tw || videoTextureHeight != th)) SafeRelease(VideoTexture);
  // Without a render device the film still opens and runs, with no texture; DrawFrame then returns
  // early.
  if (!VideoTexture && RenderDevice &&
      RenderDevice->CreateTexture(UINT(tw), UINT(th), 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &VideoTexture,
                                  nullptr) != D3D_OK)
    VideoTexture = nullptr;
  if (!VideoTexture && RenderDevice) {
    StartupLog("StartPlayVideo FAILED CTextureRenderer");
    return nullptr;
  }
  D3DSURFACE_DESC desc{};
  if (VideoTexture && VideoTexture->GetLevelDesc(0, &desc) == D3D_OK) videoTextureFormat = desc.Format;
  videoTextureWidth = tw;
  videoTextureHeight = th;
  videoFrameWidth = d->FrameWidth();
  videoFrameHeight = d->FrameHeight();
  if (!d->Run()) {
    StartupLog("StartPlayVideo Could not run the DirectShow graph");
    return nullptr;
  }
  return d;
}

// The latest frame into the texture, drawn over the whole screen upright.
void DrawFrame(VideoDecoder& d) {
  if (!d.FrameReady() || !VideoTexture || !RenderDevice) return;
  D3DLOCKED_RECT lr{};
  if (VideoTexture->LockRect(0, &lr, nullptr, 0) != D3D_OK) return;
  d.CopyFrame(static_cast<uint8_t*>(lr.pBits), lr.Pitch);
  VideoTexture->UnlockRect(0);
  const SpriteRect rect{0, 0, videoTextureWidth, videoTextureHeight};
  // The scale comes from the frame size but the rectangle covers the whole texture, so texels
  // beyond the frame fall off the screen. A 640 wide frame on a 1280 wide screen is scaled by 1280
  // / 639, about 2.003. The height scale is negative and the sprite starts at the bottom edge,
  // which flips the picture vertically.
  const float sx = ScreenWidth / float(videoFrameWidth > 1 ? videoFrameWidth - 1 : 1);
  const float sy = -(ScreenHeight / float(videoFrameHeight > 1 ? videoFrameHeight - 1 : 1));
  // 7 is red, green and blue: the film leaves the target's alpha alone, and 15 turns all four
  // channels on again.
  RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
  DrawSprite(VideoTexture, 0, ScreenHeight, &rect, SPRITE_BLEND_NONE, 0, 0xFFFFFFFF, sx, sy, 0, 0, 0);
  RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
}

void RestoreMusic() {
  RestoreMusicPosition();
  RestoreAmbientMusicPosition();
  SetMusicVolume(GameConfig.musicVolume);
  SetAmbientMusicVolume(GameConfig.musicVolume);
}

}  // namespace

void SetVideoClock(VideoDecoder::Clock clock) { g_clock = std::move(clock); }
VideoDecoder* MainVideoDecoder() { return g_main.get(); }
PcmStream* MainVideoAudio() { return g_mainAudio.get(); }

int StartPlayVideo(const char* file) {
  // Counted before the configuration check, so refused and failed starts count too; StopVideo
  // depends on this number.
  ++videoStartCount;
  if (!GameConfig.video) return 0;
  CallService(g_App.personsWorld.zoomOutMainHero);
  // An automated run's quit request stands (it ends the run after its frames).
  if (!FrameLimit) QuitRequest = 0;
  ReleaseVideoGraph();
  g_main = OpenVideo(file);
  // A failed start returns before anything is muted or VideoPlaying is set.
  if (!g_main) return 0;
  // Maps the 0..100 setting linearly to attenuation: 100 gives 0, 50 gives -2500 and 0 gives
  // -5000.
  int v = GameConfig.soundVolume * 5000 / 100 - 5000;
  videoAudioVolume = v < -10000 ? -10000 : v;
  if (g_main->AudioChannels() > 0) {
    g_mainAudio.reset(PcmStream::Open(g_main->AudioChannels(), g_main->AudioRate()));
    if (g_mainAudio) g_mainAudio->SetVolume(videoAudioVolume);
  }
  SetSoundsVolume(-10000);
  VideoPlaying = 1;
  // The positions are saved while the music still plays at its own volume; RestoreMusic needs them
  // when the film ends.
  SaveMusicPosition();
  SaveAmbientMusicPosition();
  SetMusicVolume(0);
  SetAmbientMusicVolume(0);
  return 1;
}

bool PlayNumberedVideo(int n) {
  if (!GameConfig.video) return false;
  if (n < 0 || n > 99) {
    StartupLog("PlayNumberedVideo: no video number outside 0..99");
    return false;
  }
  CallService(g_App.personsWorld.zoomOutMainHero);
  char name[32], subs[32];
  std::snprintf(name, sizeof name, "video/%2.2d.avi", n);
  std::snprintf(subs, sizeof subs, "video/%2.2d.txt", n);
  // The subtitle file is opened after this call because StartPlayVideo releases the previous film,
  // and that closes and resets Subtitles. For n = 7 the pair is video/07.avi and video/07.txt.
  StartPlayVideo(name);
  CloseSubtitles();
  Subtitles.file = ResFOpen(subs, "rb");
  Subtitles.readNext = true;
  Subtitles.pending = true;
  Subtitles.due = false;
  Subtitles.startTime = 0;
  Subtitles.dialog = -1;
  return false;
}

void ReleaseVideoGraph() {
  g_mainAudio.reset();
  g_samples.clear();
  g_main.reset();
  CloseSubtitles();
}

void StopVideo() {
  ReleaseVideoGraph();
  VideoPlaying = 0;
  RestoreMusic();
  // Chains the second logo film after the first start of the run. That start raises the count to
  // 2, so the chain ends there. It follows RestoreMusic because the new film saves the positions
  // and mutes the music again.
  if (videoStartCount == 1) StartPlayVideo("video/logo2.avi");
}

void DrawVideoFrame() {
  if (!g_main) return;
  DrawFrame(*g_main);
  PumpAudio();
  UpdateVideoEvents();
}

bool ReadSubtitleEntry(FILE* f, float* start, float* end, int* dialog) {
  if (!f) return false;
  char line[1025];
  int stage = 0;
  // The stage decides which keyword is accepted next, so an END_TIME ahead of its START_TIME is
  // skipped. A file that ends in mid-entry gives false, although start and end may already have
  // been written; the caller copies them only on true.
  while (stage < 3 && std::fgets(line, sizeof line, f)) {
    if (stage == 0 && std::sscanf(line, "START_TIME %f", start) == 1)
      stage = 1;
    else if (stage == 1 && std::sscanf(line, "END_TIME %f", end) == 1)
      stage = 2;
    else if (stage == 2 && std::sscanf(line, "DIALOG %d", dialog) == 1)
      stage = 3;
  }
  return stage == 3;
}

void UpdateVideoEvents() {
  if (!g_main) return;
  SubtitleState& s = Subtitles;
  if (s.readNext && s.file) {
    float start = 0, end = 0;
    int dialog = -1;
    if (ReadSubtitleEntry(s.file, &start, &end, &dialog)) {
      s.startTime = start;
      s.endTime = end;
      s.dialog = dialog;
      s.pending = true;
    }
  }
  // Cleared even when no entry was read, so after the last entry the file is not read again.
  s.readNext = false;
  const double position = g_main->Position();
  if (s.due && s.dialog != -1) {
    s.due = false;
    CallService(g_App.menus.playDialogLine, s.dialog);
    CallService(g_App.menus.setDialogLineDisplayTime, 100000.0f);
  }
  if (s.dialog != -1 && s.endTime < position) {
    CallService(g_App.menus.setDialogLineDisplayTime, 0.0f);
    s.dialog = -1;
    s.readNext = true;
    s.due = false;
  }
  if (s.pending && !s.readNext && s.dialog != -1 && s.startTime < position) {
    s.due = true;
    s.pending = false;
  }
  if (g_main->TakeCompletion()) {
    // StopVideo destroys the decoder and may put a new film in its place, so nothing after it may
    // use the old state.
    StopVideo();
    return;
  }
  if (g_main->BufferWidth() == 0) {
    StartupLog("ReleaseVideo no g_Tex");
    ReleaseVideoGraph();
    VideoPlaying = 0;
    RestoreMusic();
  }
}

int StartMenuVideo(const char* file) {
  if (!GameConfig.video) return 0;
  ReleaseMenuVideoGraph();
  g_menu = OpenVideo(file);
  if (!g_menu) return 0;
  menuVideoPlaying = 1;
  return 1;
}

void ReleaseMenuVideoGraph() { g_menu.reset(); }

void UpdateMenuVideo(int menuPage) {
  const bool backdropPage = menuPage == 1 || menuPage == 6;
  if (!VideoPlaying && !menuVideoPlaying && backdropPage) {
    StartMenuVideo("video/menu.avi");
  } else if (menuVideoPlaying && !VideoPlaying && backdropPage) {
    // The flag can outlive the decoder when the graph was released without it; clearing it lets
    // the next call start the film again.
    if (!g_menu) {
      menuVideoPlaying = 0;
      return;
    }
    DrawFrame(*g_menu);
    // Rewinding keeps the decoder and texture, so the loop does not reopen the file.
    if (g_menu->TakeCompletion()) g_menu->SetPosition(0);  // the backdrop loops
  } else if (menuVideoPlaying && !backdropPage) {
    ReleaseMenuVideoGraph();
    menuVideoPlaying = 0;
  }
}

bool MenuVideoShown() { return menuVideoPlaying && g_menu && g_menu->FrameReady() && VideoTexture && RenderDevice; }

void ReleaseVideos() {
  ReleaseVideoGraph();
  ReleaseMenuVideoGraph();
  VideoPlaying = 0;
  menuVideoPlaying = 0;
  SafeRelease(VideoTexture);
  videoTextureWidth = videoTextureHeight = 0;
}
