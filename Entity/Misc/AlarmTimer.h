#pragma once
// A timer on the game clock (GameClock's current time): abilities, brains and
// behaviors hold one by value. It measures game seconds, so it stops while
// the game clock stops.
class CAlarmTimer {
 public:
  CAlarmTimer() = default;

  // A new period of `duration` seconds from now; the active flag stays.
  void Start(float duration);
  // A new period of the same length from now; the timer becomes active.
  void Restart();
  // Measures the elapsed time: true when the period has run out. An inactive
  // timer answers false and changes nothing; an expired auto-restart timer
  // starts its new period at this call.
  bool Update();
  // False while inactive; otherwise the expired flag (updated first with
  // update-on-query).
  bool IsExpired();
  // The elapsed fraction of the period (0 to 1) as of the last update; a
  // period of length 0 is complete (1).
  float Progress() const;

  float elapsed = 0;
  float start = 0;
  float duration = 0;
  bool autoRestart = false;
  bool updateOnQuery = false;
  bool expired = false;
  bool active = true;
};
