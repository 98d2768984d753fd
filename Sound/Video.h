#pragma once
// Videos drawn by the engine into a texture: the main player (logo films,
// numbered story videos with timed dialog lines), which mutes the game while
// it runs, and the menu player, which loops "video/menu.avi" behind the main
// menu and the credits. Both share the texture and the decoder's frames.
#include <cstdint>
#include <string>

#include "Platform/D3D/D3D9.h"
#include "Platform/Video/VideoDecoder.h"

extern IDirect3DTexture9* VideoTexture;
extern D3DFORMAT videoTextureFormat;
extern int videoTextureWidth, videoTextureHeight;
extern int videoFrameWidth, videoFrameHeight;
extern uint8_t menuVideoPlaying;   // the main player's flag is VideoPlaying (Misc/SharedState.h)
extern int videoStartCount;        // StartPlayVideo calls in this run
extern int videoAudioVolume;       // the video's audio volume (hundredths of a decibel)

// Subtitle state of the main player.
struct SubtitleState {
  FILE* file = nullptr;
  bool readNext = false, pending = false, due = false;
  float startTime = 0, endTime = 0;
  int dialog = -1;
};
extern SubtitleState Subtitles;

// 1 when the video runs; 0 when video is off in the configuration or the file
// cannot be played (a line in the start-up log says why).
int StartPlayVideo(const char* file);
// video/NN.avi with the dialog lines of video/NN.txt; n outside 0..99 is
// refused. Always false.
bool PlayNumberedVideo(int n);
void StopVideo();
void DrawVideoFrame();
void UpdateVideoEvents();
void ReleaseVideoGraph();

int StartMenuVideo(const char* file);
void UpdateMenuVideo(int menuPage);
// Whether the menu backdrop runs and has a frame to show (it is drawn each
// frame of its pages from then on).
bool MenuVideoShown();
void ReleaseMenuVideoGraph();

// Both players stopped and released (exit).
void ReleaseVideos();
// The decoders' clock, for tests (null: the steady clock).
void SetVideoClock(VideoDecoder::Clock clock);
// The main player's decoder and its sound (null while idle or silent), for tests.
VideoDecoder* MainVideoDecoder();
class PcmStream;
PcmStream* MainVideoAudio();

// Reads the next subtitle entry from `f` (lines "START_TIME %f", "END_TIME %f",
// "DIALOG %d" in that order, other lines skipped); true when a whole entry was
// read.
bool ReadSubtitleEntry(FILE* f, float* start, float* end, int* dialog);
