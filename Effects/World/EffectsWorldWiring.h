#pragma once
// Sets the effects entries of the decals, the water surfaces, the projectors
// and the streak sources.
void WireEffectsWorldServices();
