#pragma once
// Connects the sound and music to the program's start-up, frame loop and
// shutdown (Misc/Services.h): start-up calls InitSound (after registering
// "wave_trace"), every frame FadeMusic, UpdateMusic and UpdateAmbientMusic in
// that order, and shutdown frees the slots, releases the device and closes the
// music output. UpdateSounds is called by the frame renderer after it has set
// SoundListenerState and SoundFrame.
void WireSoundServices();
// What shutdown runs: FreeSoundSlots, ReleaseSound and CloseMusicDevice; a
// second call does nothing more.
void ShutdownSound();
