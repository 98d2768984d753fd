#pragma once
// The wiring of the effects that read the level world.

// Sets the effects-world entries of the services table.
void WireEffectsWorldServices();
