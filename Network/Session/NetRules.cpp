/*
 * Keeps a match's clock, its time and frag limits and its spawn points, and decides when the match
 * is over. Each CheckFinish call adds its frame time to the clock and tests the time limit before
 * the frags. Spawn points are copied out of the level's portals, so they have to be collected
 * again whenever the portals change.
 */
#include "Network/Session/NetRules.h"

#include <cstdio>

#include "Misc/LogMgr.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Platform/MsRand.h"
#include "load3d/ZonePortals.h"

namespace {
std::string Format(const char* format, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}
std::string Format(const char* format, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}
}  // namespace

void NetRules::CollectSpawnPoints() { CollectSpawnPoints(g_ZonePortals); }

void NetRules::CollectSpawnPoints(const std::vector<ZonePortal>& portals) {
  m_SpawnPoints.clear();
  for (const ZonePortal& p : portals) {
    if (p.closedA || p.closedB) continue;
    MPSpawnPoint s;
    s.position = p.position;
    switch (p.team) {
      case 0: s.team = 2; break;
      case 1: s.team = 0; break;
      case 2: s.team = 1; break;
      // This continue acts on the loop, not the switch, so an unlisted team value skips the
      // push_back below.
      default: continue;
    }
    m_SpawnPoints.push_back(s);
  }
}

void NetRules::SetMatchTimeLimit(float seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "SetMatchTimeLimit [%f]", double(seconds));
  LOG_MSG(1, text);
  m_TimeLimit = seconds;
}

float NetRules::GetTimeLeft() const {
  const float left = m_TimeLimit - m_Elapsed;
  return left < 0 ? 0 : left;
}

D3DXVECTOR3 NetRules::PickSpawnPoint(int32_t team) const {
  std::vector<const MPSpawnPoint*> candidates;
  for (const MPSpawnPoint& s : m_SpawnPoints)
    if (team == 2 || s.team == team) candidates.push_back(&s);
  // Leaving here also keeps the modulo below from dividing by zero.
  if (candidates.empty()) return D3DXVECTOR3(0, 0, 0);
  return candidates[size_t(ms_rand()) % candidates.size()]->position;
}

int32_t NetRules::CheckFinish(float dt) {
  // With no session or no registry the clock still runs, against this empty list. It is a named
  // static so that both branches can be passed by reference without copying a vector.
  static const std::vector<CMPEntity*> none;
  NetworkObjectsManager* registry = m_pSession ? m_pSession->GetObjectsManager() : nullptr;
  return CheckFinish(dt, registry ? registry->Players() : none);
}

int32_t NetRules::CheckFinish(float dt, const std::vector<CMPEntity*>& players) {
  m_Elapsed += dt;
  // Once over, the match is reported over on every later frame (a client that
  // joins late or missed one message hears it again); the reason is logged the
  // first time only.
  const bool log = !m_Finished;
  int32_t reason = NOT_FINISHED;
  // The comparison is strict, so a match at exactly 600.0 of 600 goes on. When time and frags run
  // out in the same frame, TIME_OUT wins.
  if (m_Elapsed > m_TimeLimit) {
    if (log) LOG_MSG(1, Format("eFinishReason = TIME_OUT [%f][%f]", double(m_Elapsed), double(m_TimeLimit)));
    reason = TIME_OUT;
  } else if (m_GameMode == 0) {
    for (const CMPEntity* p : players)
      if (p && p->frags >= m_FragLimit) {
        if (log) LOG_MSG(1, Format("eFinishReason = FRAGS_OUT [%i][%i]", int(p->frags), int(m_FragLimit)));
        reason = FRAGS_OUT;
        break;
      }
  } else if (m_GameMode == 1) {
    // Two players of config index 0 with 60 and 45 frags give 105 and end a match limited to 100,
    // though neither got there alone. Players with another index count for no team.
    int32_t sums[2] = {0, 0};
    for (const CMPEntity* p : players)
      if (p && (p->configIndex == 0 || p->configIndex == 1)) sums[p->configIndex] += p->frags;
    for (int32_t sum : sums)
      if (sum >= m_FragLimit) {
        if (log) LOG_MSG(1, Format("Team eFinishReason = FRAGS_OUT [%i][%i]", int(sum), int(m_FragLimit)));
        reason = FRAGS_OUT;
        break;
      }
  }
  if (reason != NOT_FINISHED) m_Finished = true;
  return reason;
}
