#pragma once
// The session's own screens over the game: the connecting text, the death
// countdown and respawn prompt, the match clock, "MATCH FINISHED", the lost
// and refused connection texts, the frags-and-deaths table, the kill messages
// and the exit menu (action 63) that ends the session and returns to the
// lobby. Drawn once a frame by CMultyplayer::UpdateUI through the script
// interface's text queue and elements; positions on a 1024 x 768 grid scaled
// to the back buffer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Misc/AlarmTimer.h"

class NetworkObjectsManager;

// The kill messages: the newest line lowest at (x, y), each older one 20
// pixels higher, at most `lines` shown; a message goes 3.0 s of game time
// after it was added.
class MPMessageList {
 public:
  static constexpr float MESSAGE_SECONDS = 3.0f;
  MPMessageList(float x, float y, int lines, int font) : m_X(x), m_Y(y), m_Lines(lines), m_Font(font) {}
  void Add(const std::string& text);
  // Drops the expired messages, then queues the shown ones.
  void Draw();
  // What Draw would show, newest first (expired ones dropped).
  std::vector<std::string> Visible();

 private:
  struct Message {
    std::string text;
    CAlarmTimer timer;
  };
  void DropExpired();
  float m_X, m_Y;
  int m_Lines;
  int m_Font;
  std::vector<Message> m_Messages;
};

// The screens' state of one session.
struct MPScreenState {
  int fontA = -1, fontB = -1, fontC = -1, fontD = -1;
  std::unique_ptr<MPMessageList> messages;
  bool statsShown = false, statsCreated = false;
  bool exitOpen = false, exitCreated = false;
  float exitKeyTimer = 0;
  float savedYaw = 0, savedPitch = 0;
  // The two teams' frag sums the statistics table last showed (-1: none yet).
  int32_t shownTeamSums[2] = {-1, -1};
};

// The frags of a team match summed by team (a player's team is its player
// configuration index; players of other indexes count for neither).
void SumTeamFrags(const NetworkObjectsManager& registry, int32_t sums[2]);

// The connecting text's dots ("." up to 40 of them, growing every 0.1 s).
int ConnectingDotCount(float dt);
// The clock's text for a time left in seconds ("Time left 00:00" at or below 0).
std::string MatchClockText(float timeLeft);
