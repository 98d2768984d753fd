#pragma once
// The level file dialog of a "-loadlevel" start: "Open txt File" over the
// folder "levels" (afterwards the folder of the last choice).
#include <string>

// True with the chosen level file. The platform's file dialog answers with
// `named`, the file named on the command line after "-loadlevel"; when none is
// named (there is no dialog window to show), the first level file of "levels"
// by name is taken. False when there is none.
bool OpenLevelFileDialog(const std::string& named, std::string* chosen);
