#pragma once
// Writing the rendered picture to files: screenshots, movie frames and the
// 512 x 512 DDS photos of the handheld computer.
#include <cstdint>
#include <string>

extern uint32_t ScreenshotCounter;
extern uint32_t MovieFrameCounter;
// The movie-frame path; empty when movie frames are off.
extern std::string MovieFramePath;

// Writes render target 0 as "sshoots/shotNNNNNN.bmp" with the next free number.
void TakeScreenshot();
// Reads the movie-frame name from the first line of "txt/video.txt". Frames are
// written inside the "sshoots" folder only: the line's folder part is dropped,
// and a name without a "." or with fewer than six characters before its first
// "." turns movie frames off (logged).
void ReadVideoFramePrefix();
// Writes render target 0 as the next numbered movie frame.
void SaveMovieFrame();
// Writes render target 0 scaled to 512 x 512 as DDS.
void SaveScreenToDds(const char* file);

// The picture of a save made from the menu: the frame on the screen when the
// menu opened, kept 512 x 512 until released (the menu closing into the game).
void CaptureSavePreviewSource();
void ReleaseSavePreviewSource();
bool HasSavePreviewSource();
// Writes a saved game's picture: the kept frame when there is one and a menu is
// open, else render target 0 as SaveScreenToDds does.
void SaveGamePictureToDds(const char* file);
