#pragma once
// Sets the entries of the services group `entity` (and the game manager's
// update and draw of the frame) that the entity library provides, registers
// the AI factories.
void WireEntityServices();
// The movers' entries: the main hero's position and stance from the player's
// mover, the vehicle's hold on it, a destroyed body freeing the hero's hands,
// the bodies' and zones' damage to entities (called by WireEntityServices).
void WireMoverServices();
// The hero state's entries (the hero entity's parameters, its sound, the life
// drain's target, damage and events, the mutant description) and the bullets'
// (the player's person, entity groups, death, ammunition, damage and danger);
// called by WireEntityServices.
void WireHeroAndCombatServices();
// The brains' entries: deaths from physics and vehicle hits, a dying body kept
// by the tools manager, and the damage console variable (called by
// WireEntityServices).
void WireBrainServices();
// The doors' entries for the hero state and the mine traps' (called by
// WireEntityServices).
void WireMarkerServices();
