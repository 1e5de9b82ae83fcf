/* libtessaline: the media engine's C interface.
 *
 * Records cross as UTF-8 JSON text; sound as mono 32-bit float samples.
 * A function returns 0 (or a count, or a new string) on success and -1 (or NULL) on failure;
 * the failure text is kept per session handle. No C++ exception crosses this interface. */
#ifndef TESSALINE_H
#define TESSALINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One engine session: a project's assets, order, playlist, timeline and plans.
 * Opaque: created and destroyed only through this interface. */
typedef struct TessalineSession TessalineSession;

#ifdef __cplusplus
}
#endif

#endif /* TESSALINE_H */
