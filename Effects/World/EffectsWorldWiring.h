#pragma once
// Fills the effects entries of the decals and the water.
void WireEffectsWorldServices();
