#pragma once
// The multiplayer lobby: the front-end screen (menu page 4) from which a game
// is created or joined. It is drawn and runs its mouse input in one pass each
// frame (DrawMultiplayerLobby, called by the menus while page 4 is open), on
// three pages chosen by tabs: Create game (a level of "levels/mplayer", the
// game mode, the time and frag limits, the server's name; Start makes a server
// session), Player (name, player type and colour) and Join game (the servers
// the client's search found; Connect joins the chosen one). Positions are on a
// 1024 x 768 grid scaled to the back buffer. Main thread only.
#include <cstdint>
#include <string>

// The lobby's page: 2 Create game, 3 Player, 4 Join game (0 and 1 are taken
// as 4). LobbyPageSwitched (Interface/Menus.h) makes the Join page start the
// search again.
extern uint8_t LobbyPage;
extern int32_t LobbySelectedLevel;   // index in the level list, -1 none
extern int32_t LobbySelectedServer;  // 0 a server is chosen, -1 none
extern uint8_t LobbyGameMode;        // 0 deathmatch, 1 team deathmatch

// A line the Join page shows under the server list (a failed connection's
// reason); it stays until the player clicks Connect again.
void SetLobbyNotice(const std::string& text);
const std::string& LobbyNotice();

// The menu item rectangles and images of the lobby; its two textures
// (interface slots 13 and 12) are loaded by its first frame.
void InitMultiplayerMenu();
// One frame of the lobby.
void DrawMultiplayerLobby();
// Releases the lobby's textures (interface slots 12, 13, 15 and 2).
void DeleteNetMenu();

// Keeps in the shared file table only the entries whose lowered name holds
// "_dm.txt" (game mode other than 1) or "_tdm.txt" (mode 1), in their order;
// a name of 128 characters or more (a cut path) is dropped.
void FilterLevelsByGameMode();
// Removes every character but '0'-'9' from a zero-terminated text in place.
void KeepDigits(char* text);
