#pragma once
// The camera at a level load: the eye at (0, 50, 0) dropped onto the level
// (kept where it is when no ground lies under it), no person carrying the
// view, and the third-person distance within its largest value.
void PlaceLevelCamera();
