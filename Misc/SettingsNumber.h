#pragma once
// The one checked reading of a number in a settings file (explosions, turrets,
// rigid emitters, the hero's sound radii). A value that is not a number, is not
// finite or lies outside [lo, hi] is refused with an error row naming the file,
// the key and the cause; the caller's default is kept and the game goes on.
#include <string>

// The whole text must be a decimal number (white space around it is allowed).
// Returns `def` when the text is refused.
float SettingsNumber(const std::string& text, float def, float lo, float hi, const std::string& file,
                     const std::string& key);

// The cause SettingsNumber would give, or "" when the text is a usable number
// (written to *value).
std::string SettingsNumberProblem(const std::string& text, float lo, float hi, float* value);
