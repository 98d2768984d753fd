#pragma once
// The application core's state and services. The process-wide flags live in
// Misc/SharedState.h and the services table in Misc/Services.h (both in the
// core library, which every subsystem links); this header gathers them for
// start-up, the main loop and the window procedure.
#include <cstdint>

#include "Control/GameMgr.h"  // g_Game, MenuPageNumber
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/ReportToUser.h"
#include "Platform/Window/Window.h"
