#pragma once
// While drawing is held the device takes its draws, clears, copies between
// surfaces and presents without doing them (every state and resource call
// still works): the frame renderer holds it for a game step that moves the
// world without a picture.
void HoldDeviceDrawing(bool held);
bool DeviceDrawingHeld();
