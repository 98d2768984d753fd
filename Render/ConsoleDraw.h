#pragma once
// The developer console drawn over the top of the screen: a half-transparent
// black band of ten text rows, the seven history lines and the input line in
// yellow between two rows of asterisks. Nothing is drawn while it is closed.
void DrawConsole();
