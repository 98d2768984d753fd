// The one translation unit that compiles the stb image reader and writer.
// Only the decoders we hand to stb are built: PNG, JPEG and the BMP variants
// (palettes, 16-bit, RLE) that our own BMP reader leaves to it.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
