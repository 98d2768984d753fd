#pragma once
// The hero's controls in the frame: fills the hero group's entries of the
// controller, the view controls and effects, the first-person view and the
// deferred frame, the motion controller, the camera attachment and the
// character capsule (WireHeroController), and registers "weaponbob" and
// "noclip". The game's wiring calls it once after the frame renderers, and
// registers the first-person view's variables (RegisterHeroViewVars) after
// the combat's.
void WireHeroControlServices();
