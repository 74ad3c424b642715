// The sanitizer builds compile stb_image from its header, so that its reads
// and writes are checked like the project's own code. Debian's archive keeps
// stb's assertions, and so does this copy.
#undef NDEBUG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
