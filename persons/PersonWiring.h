#pragma once
// Connects the persons and placed models to the program: the one-time scene
// start (placed-model types, group relations, empty person and model tables)
// and the links the sound code and the placed models use. Entries already set
// are kept.
void WirePersonServices();
// The persons' part of the one-time scene start.
void PersonsOneTimeInit();
