// The C functions over an engine session live in this library; the session itself is in
// engine/core. This translation unit keeps the shared library non-empty until they arrive.
#include "engine/ffi/tessaline.h"
