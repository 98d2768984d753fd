#pragma once
// Sets the ragdoll group of the services table (Misc/Services.h) and the
// physics group's shared-buffer release, which frees the ragdolls' buffer.
void WireRagdollServices();
