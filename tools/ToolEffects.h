#pragma once
// Timed tool effects: a tool taken by the main hero registers its effect in one
// of 100 slots; one registered effect at a time is current and changes the game
// until its time is up or its energy is drained. The same per-frame step
// regenerates the hero's values once a second, by game mode.
#include <array>
#include <cstdint>

constexpr int TOOL_EFFECT_SLOTS = 100;
constexpr uint32_t TOOL_EFFECT_SLOT_SIZE = 40;  // the slot size the saved block names

struct ToolEffectSlot {
  uint8_t inUse = 0;
  int32_t toolId = 0;
  float startTime = 0, duration = 0;
  int32_t value = 0, reserved = 0;
  float energy = 0, valueC = 0, drainRate = 0;
  uint8_t flagB = 0, endsByTime = 0, drains = 0, flagA = 0;
  bool operator==(const ToolEffectSlot& o) const;
};

struct ToolEffectState {
  std::array<ToolEffectSlot, TOOL_EFFECT_SLOTS> slots{};
  int32_t currentTool = 0;
  uint8_t active = 0;
  int32_t currentSlot = 0;
  float tickTime = 0;
  // The hero values the regeneration raises (health, stamina, the third value,
  // the second health-like value) and the game state the effects end with.
  float heroHealth = 100, heroStamina = 100, heroThird = 100, heroSecondHealth = 100;
  // The radar's switch: on while the current effect's tool has its effect
  // flag A set; cleared when the effect ends.
  uint8_t personMarkers = 0;
};
extern ToolEffectState g_ToolEffects;

void ResetToolEffects();
// Registers the tool's timed effect; when no effect is current it becomes the
// current one from `now` (a taken tool's effect runs at once).
void StartToolEffect(int32_t toolId, float now);
// Once a frame: `now` is the effect clock (seconds), `realStep` the frame step
// in 1/30 s (30 / frame rate, at most 2).
void UpdateToolEffects(float now, float realStep);
void StopToolEffect();
// Ends the current effect at once as its time would end it (the end steps of
// its own tool only: 806 the hero's box, 809 the game speed); nothing when
// none is current.
void EndCurrentToolEffect();
// The game speed the end of the speed effect (809) and StopToolEffect leave:
// the speed factor and the "speed" console variable the movers read.
constexpr float TOOL_EFFECT_GAME_SPEED = 1.2f;
void ResetGameSpeed();
// The current effect's tool id (0: none).
int32_t ToolEffectCurrentTool();
