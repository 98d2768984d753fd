#pragma once
// The two plain-text logs of the program, "startup_log.txt" and "debug_log.txt".
// Every line is appended to the file in one write ("%s\n"), so the file is
// complete up to the last line even after a crash. The file stays open between
// lines while its name still leads to it; a file removed or replaced, or a name
// that leads elsewhere after a change of working folder, is opened again.

// The build revision written into the log headers and the HTML log's title.
constexpr int BUILD_REVISION = 359;

constexpr const char* STARTUP_LOG_FILE = "startup_log.txt";
constexpr const char* DEBUG_LOG_FILE = "debug_log.txt";

// Creates both logs anew, each with its three header lines: 29 ">" characters,
// "BUILD REVISION 359" and the 29 ">" again.
void WriteLogHeaders();

void StartupLog(const char* text);
void DebugLog(const char* text);
