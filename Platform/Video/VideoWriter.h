#pragma once
// Small uncompressed video clips (AVI, 24-bit B, G, R frames, top row first)
// for the generated game data and the tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes `frames` frames of width x height at `fps` frames a second; `fill`
// receives the frame number and a width x height x 3 buffer (B, G, R bytes, top
// row first) to fill. With `audioRate` the clip gets a mono 16-bit track of a
// 440 Hz tone at that rate. False when the file cannot be written.
bool WriteVideoClip(const std::string& path, int width, int height, int fps, int frames,
                    const std::function<void(int, std::vector<uint8_t>&)>& fill, int audioRate = 0);
