// stb_image's code for the two formats a painting may come in, compiled once
// for the tool; files are read by the tool and decoded from memory.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Larger sides than any render a painting is made over; refusing them keeps
// a damaged header from asking for gigabytes.
#define STBI_MAX_DIMENSIONS 32768
#include <stb_image.h>
