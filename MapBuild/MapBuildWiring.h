#pragma once
// Connects the map compiler, the batch pass and the animation and texture
// tools to the tool modes ("-mapbuild FILE.ase", "-batchbuild", "-anmtool",
// "-texturetool").
#include "MapBuild/CompileContext.h"

// The compile context of a tool run: progress into the tool window's status
// text, warnings to the log and standard error (never a modal box: the
// compiler also runs unattended in the build), texture twins through the
// image decoders and static meshes through the model table.
mapbuild::CompileContext MakeToolCompileContext();

void WireMapBuildServices();
