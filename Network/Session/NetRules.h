#pragma once
// The rules of the running match, kept by the server: the game mode, the time
// and frag limits and the spawn points. The server's session checks them every
// frame; a finish is reported once (the session sends it to every client then).
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

class CMultyplayer;
class CMPEntity;
struct ZonePortal;

enum eFinishReason : int32_t { TIME_OUT = 0, FRAGS_OUT = 1, NOT_FINISHED = 2 };

struct MPSpawnPoint {
  D3DXVECTOR3 position{0, 0, 0};
  int32_t team = 2;  // 0, 1, or 2 for any team
};

class NetRules {
 public:
  explicit NetRules(CMultyplayer* session) : m_pSession(session) {}

  // The spawn points of the level's open zone portals by their team byte: 0 any
  // team, 1 team 0, 2 team 1; other values and closed portals give none.
  void CollectSpawnPoints();
  void CollectSpawnPoints(const std::vector<ZonePortal>& portals);

  void SetGameMode(int32_t mode) { m_GameMode = mode; }
  int32_t GetGameMode() const { return m_GameMode; }
  void SetMatchTimeLimit(float seconds);
  float GetMatchTimeLimit() const { return m_TimeLimit; }
  void SetFragLimit(int32_t frags) { m_FragLimit = frags; }
  int32_t GetFragLimit() const { return m_FragLimit; }
  float GetElapsed() const { return m_Elapsed; }
  // The time left, never below 0.
  float GetTimeLeft() const;
  const std::vector<MPSpawnPoint>& SpawnPoints() const { return m_SpawnPoints; }

  // A random spawn point of the team (2: any point); (0, 0, 0) without one.
  D3DXVECTOR3 PickSpawnPoint(int32_t team) const;

  // Adds dt to the match time and tells whether the match is over (TIME_OUT,
  // FRAGS_OUT) or goes on (NOT_FINISHED). A finish is reported on the first
  // frame that reaches it only; later frames report NOT_FINISHED.
  int32_t CheckFinish(float dt);
  int32_t CheckFinish(float dt, const std::vector<CMPEntity*>& players);
  bool Finished() const { return m_Finished; }

 private:
  CMultyplayer* m_pSession = nullptr;
  float m_Elapsed = 0;
  int32_t m_GameMode = 0;
  float m_TimeLimit = 600.0f;
  int32_t m_FragLimit = 100;
  std::vector<MPSpawnPoint> m_SpawnPoints;
  bool m_Finished = false;
};
