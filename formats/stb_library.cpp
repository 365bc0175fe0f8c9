// The image library's JPEG decoder, compiled once. Files are read into
// memory by the tool itself, so the library's own file access is left out.
// Every buffer it takes starts zeroed, so that no byte of a picture can
// come from memory the file did not define; the files it gets have been
// checked whole first (jpeg_check.h). Built with -fwrapv: its fixed-point
// inverse DCT may wrap on extreme coefficients, which is then defined.
#include <cstdlib>

#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>
