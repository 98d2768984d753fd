#pragma once
// Sets the tools group of the services table (Misc/Services.h).
void WireToolServices();
