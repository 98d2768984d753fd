#pragma once
// A world point projected to the screen with the device's viewport and
// matrices (the camera's and the screen size without a device): in pixels
// (z the depth), or in screen fractions (z 0). The scripts and the handheld's
// task marker use the same projection.
#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

D3DXVECTOR3 Vec3TransformToScreen(const D3DXVECTOR3& point);
D3DXVECTOR3 Vec3TransformToScreenRel(const D3DXVECTOR3& point);
