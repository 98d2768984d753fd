#pragma once
// The image codecs moved to their own library (Platform/Image).
#include "Platform/Image/ImageCodec.h"
