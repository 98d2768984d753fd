#pragma once
// The dialogs drawn on the game's device with Dear ImGui: our own back end
// draws ImGui's lists as pre-transformed triangles with scissor rectangles and
// a font atlas made from the game folder's TrueType font (Latin and Cyrillic);
// input comes from the window's message queue.
#include "Game/Dialogs.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/Window/Window.h"

// Makes the ImGui context and the font atlas texture on `device`; false (and
// nothing kept) when the font cannot be read or the texture made.
bool DialogViewInit(IDirect3DDevice9* device, const char* fontFile, float width, float height);
void DialogViewRelease();
// A window message given to the dialog (mouse and keys); true when it used it.
bool DialogViewMessage(UINT msg, WPARAM wParam, LPARAM lParam);
// One frame of the options dialog: its widgets laid out, edits and buttons
// going to the model, and everything drawn on the device.
void DrawOptionsDialog(OptionsDialogModel& model, float seconds);
// One frame of the map build's "Radiosity setup" dialog and of the texture
// tool's "Texture Converter Setup" dialog.
void DrawRadiosityDialog(RadiosityDialogModel& model, float seconds);
void DrawTextureConverterDialog(TextureConverterDialogModel& model, float seconds);
// Shows a dialog modally in the game window until OK or Cancel (or the window
// closes: Cancel).
DialogResult RunOptionsDialog(HWND window, OptionsDialogModel& model);
DialogResult RunRadiosityDialog(HWND window, RadiosityDialogModel& model);
DialogResult RunTextureConverterDialog(HWND window, TextureConverterDialogModel& model);
// Where the widget named `name` was drawn in the last frame (its centre, in
// window pixels), for scripted input: a widget is named by its label, an entry
// of an open list by "label/entry"; the OK and Cancel buttons are "OK" and
// "Cancel". False when the last frame had no such widget.
bool DialogViewItemCentre(const char* name, float* x, float* y);
