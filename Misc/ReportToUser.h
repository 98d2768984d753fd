#pragma once
// A failure the user must see: written to the HTML log, then shown in a message
// box (on standard error when there is no display).
#include <cstdint>

#include "Platform/Window/Window.h"  // MessageBox flags

void ReportToUser(const char* text, const char* caption, uint32_t flags = MB_ICONERROR);
