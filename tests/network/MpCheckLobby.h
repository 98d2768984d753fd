#pragma once
// The "lobby" and "tdm" scenarios of kavel_mpcheck (see MpCheckLobby.cpp).
#include <string>

// teams: the team match of scenario "tdm" (the Create game page's team mode and
// the team arena, the client's second player type) instead of the deathmatch.
int RunLobbyCheck(bool server, const std::string& logPath, const std::string& outputDir, bool teams = false);
