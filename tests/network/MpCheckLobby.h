#pragma once
// The "lobby" scenario of kavel_mpcheck (see MpCheckLobby.cpp).
#include <string>

int RunLobbyCheck(bool server, const std::string& logPath, const std::string& outputDir);
