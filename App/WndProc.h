#pragma once
#include "Platform/Window/Window.h"

// The window procedure of the one main window.
LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The characters a lobby field or the console accepts (code page 1251 codes):
// 32-57, 65-90, 97-128, carriage return, backspace and underscore; the console
// also takes the colon and the backslash.
bool IsTextEntryChar(uint8_t c);
bool IsConsoleChar(uint8_t c);
