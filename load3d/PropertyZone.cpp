#include "load3d/PropertyZone.h"

std::vector<PropertyZone> PropertyZones;
