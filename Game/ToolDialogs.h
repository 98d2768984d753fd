#pragma once
// The set-up dialogs of the tool modes, shown in the tool window before the
// tool's own device is made: the map build's "Radiosity setup" and the texture
// tool's "Texture Converter Setup". Each draws on a device of its own that is
// released before it returns. Without `show` (no display, or "-nodialog"), on
// Cancel, or when the dialog cannot be drawn, the saved map-build settings (or
// the defaults) stand and the texture tool keeps its format (DXT1 unless
// chosen).
#include "Platform/Window/Window.h"

void ShowRadiositySetup(HWND window, bool show);
void ShowTextureConverterSetup(HWND window, bool show);
// Whether the tool dialogs are shown: a display is there and "-nodialog" was
// not given.
bool ToolDialogsShown();
