#pragma once
// Sets the entries of the services group `entity` (and the game manager's
// update and draw of the frame) that the entity library provides, registers
// the AI factories.
void WireEntityServices();
