#pragma once
// Connects the fonts and the texture and debug console variables to start-up
// and shutdown: "font.ttf" and the three start-up fonts after the display
// set-up, their release when the window goes.
void WireTableServices();
