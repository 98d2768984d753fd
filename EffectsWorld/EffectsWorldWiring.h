#pragma once
// Sets the effects entries of the decals, the water surfaces, the projectors
// and the streak sources.
void WireEffectsWorldServices();
// The per-level state a level load resets: hit particles and burning persons.
void ClearEffectsWorldLevelState();
