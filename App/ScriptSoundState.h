#pragma once
// The sounds of scripts around a save of the script factory (the services
// `captureScriptSound` and `restoreScriptSound`, set by the game's wiring).
struct SoundPtr;

// Copies the state the sound slot kept at the last SaveSoundStates (distances,
// position, status, slot bytes, play position, volume) into the record; a
// record without a valid slot keeps its values.
void CaptureScriptSound(SoundPtr& sound);
// Loads the sound again as a 3D sound at the saved place and gives the slot
// the saved state; a sound that was playing plays again (looping when it
// looped) from its saved position at its saved volume.
void RestoreScriptSound(SoundPtr& sound);
