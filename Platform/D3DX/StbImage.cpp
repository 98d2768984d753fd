// The one translation unit that compiles stb's image writer (PNG and JPEG
// encoding). Decoding uses libpng and libjpeg.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
