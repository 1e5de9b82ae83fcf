/* libtessaline: the media engine's C interface.
 *
 * Records cross as UTF-8 JSON text; sound as mono 32-bit float samples. Sample counts and
 * capacities are in samples, not bytes; sample rates are in hertz.
 *
 * Status functions return 0 (or a count) on success and -1 on failure; text functions return
 * a new string on success and NULL on failure. After a failure, tessaline_last_error gives
 * the reason; after a success it gives NULL. A call rejected for a NULL handle, a NULL
 * required text or a NULL buffer returns -1 (or NULL) at once and leaves the handle's failure
 * text as it was. No C++ exception crosses this interface.
 *
 * Text arguments are NUL-terminated UTF-8, borrowed for the duration of the call: the engine
 * copies whatever it keeps, and keeps no pointer to caller memory.
 *
 * Threads: one handle may be called from several threads; calls on it are serialised inside
 * the engine. Separate handles share nothing. The text of tessaline_last_error lives only
 * until the next call on its handle, so a caller that shares a handle between threads must
 * serialise its calls, the reading of the failure text included. */
#ifndef TESSALINE_H
#define TESSALINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TESSALINE_EXPORT __attribute__((visibility("default")))
#else
#define TESSALINE_EXPORT
#endif

#if defined(__cplusplus)
#define TESSALINE_NOEXCEPT noexcept
#else
#define TESSALINE_NOEXCEPT
#endif

/* One engine session: a project's assets, order, durations, dynamics, playlist, decoded
 * sound, timeline and export plan. Opaque: created and destroyed only through this interface. */
typedef struct TessalineSession TessalineSession;

/* ---- Handles and texts ---- */

/* A new session with no assets, no timeline, an empty playlist and dynamics 0.6.
 * Free it with tessaline_session_free. */
TESSALINE_EXPORT TessalineSession* tessaline_session_create(void) TESSALINE_NOEXCEPT;

/* Frees the session and its failure text. NULL does nothing. After this call neither the
 * handle nor a text borrowed from it may be used; returned JSON texts stay valid. */
TESSALINE_EXPORT void tessaline_session_free(TessalineSession* session) TESSALINE_NOEXCEPT;

/* The failure text of the last call on this handle, or NULL when that call succeeded (or no
 * call was made). Borrowed: do not free it. It stays valid until the next call on the same
 * handle (other than this one) or until the handle is freed. NULL for a NULL handle. */
TESSALINE_EXPORT const char* tessaline_last_error(TessalineSession* session) TESSALINE_NOEXCEPT;

/* Frees a text returned by tessaline_timeline_json, tessaline_render_plan_json or
 * tessaline_prepare_export, exactly once. NULL does nothing. */
TESSALINE_EXPORT void tessaline_string_free(char* text) TESSALINE_NOEXCEPT;

/* ---- Assets ---- */

/* Scans the folder recursively and adds the photos and videos not yet in the session.
 * Files that cannot be loaded are skipped with one line on standard error:
 * "tessaline: skip <path>: <reason>". Returns the number of assets after the call. */
TESSALINE_EXPORT int32_t tessaline_add_folder(TessalineSession* session, const char* folder_path)
    TESSALINE_NOEXCEPT;

/* paths_json: a JSON array of file paths. Adds the media files not yet in the session
 * (compared by normalised path). Returns the number of assets after the call. */
TESSALINE_EXPORT int32_t tessaline_add_files(TessalineSession* session, const char* paths_json)
    TESSALINE_NOEXCEPT;

/* paths_json: a JSON array of asset paths, matched exactly. Removes those assets and the
 * decoded sound stored under those paths, and rebuilds the timeline if one was built.
 * Returns the number of assets after the call. */
TESSALINE_EXPORT int32_t tessaline_remove_assets(TessalineSession* session, const char* paths_json)
    TESSALINE_NOEXCEPT;

/* paths_json: a JSON array of asset paths giving the clip order; an empty array restores
 * the automatic order. Takes effect at the next build. Returns 0. */
TESSALINE_EXPORT int32_t tessaline_set_asset_order(TessalineSession* session, const char* paths_json)
    TESSALINE_NOEXCEPT;

/* durations_json: a JSON object from asset path to seconds. A finite value above 0 makes the
 * asset a video of that length; other values are ignored. Takes effect at the next build. */
TESSALINE_EXPORT int32_t tessaline_set_asset_durations(TessalineSession* session,
                                                       const char* durations_json) TESSALINE_NOEXCEPT;

/* The energy of the show, clamped to 0..1; NaN keeps the current value. Takes effect at the
 * next build. Returns 0. */
TESSALINE_EXPORT int32_t tessaline_set_dynamics(TessalineSession* session, double dynamics)
    TESSALINE_NOEXCEPT;

/* ---- Timeline ---- */

/* Builds the timeline from the current assets (new clip ids every time). Returns 0. */
TESSALINE_EXPORT int32_t tessaline_build_timeline(TessalineSession* session) TESSALINE_NOEXCEPT;

/* Sets the focus of the clip with this id (a UUID text) to (x, y), each clamped to 0..1.
 * Fails with "Invalid argument: bad clip id: <id>", "timeline not built" or
 * "Not found: <id>", in that order of checking. */
TESSALINE_EXPORT int32_t tessaline_set_manual_focus(TessalineSession* session, const char* clip_id,
                                                    float x, float y) TESSALINE_NOEXCEPT;

/* detections_json: a JSON array of detection updates. Merges them into the assets and
 * rebuilds the timeline if one was built. Returns 0. */
TESSALINE_EXPORT int32_t tessaline_apply_detections(TessalineSession* session,
                                                    const char* detections_json) TESSALINE_NOEXCEPT;

/* New text: the timeline JSON; free it with tessaline_string_free. NULL with
 * "timeline not built" before the first build. */
TESSALINE_EXPORT char* tessaline_timeline_json(TessalineSession* session) TESSALINE_NOEXCEPT;

/* New text: the render plan JSON for this size and frame rate; free it with
 * tessaline_string_free. NULL with "timeline not built" before the first build. */
TESSALINE_EXPORT char* tessaline_render_plan_json(TessalineSession* session, uint32_t width,
                                                  uint32_t height, double fps) TESSALINE_NOEXCEPT;

/* ---- Sound ---- */

/* paths_json: a JSON array of track paths (required). The three number arrays (seconds) may
 * be NULL; one that is NULL or unreadable counts as all zeros and is never an error. A
 * missing entry counts as 0; surplus entries are ignored. Replaces the playlist. Returns 0. */
TESSALINE_EXPORT int32_t tessaline_set_playlist(TessalineSession* session, const char* paths_json,
                                                const char* durations_json, const char* in_points_json,
                                                const char* out_points_json) TESSALINE_NOEXCEPT;

/* Copies sample_count mono samples at sample_rate Hz and stores them as the decoded sound of
 * the track path, replacing any earlier sound for it. samples may be NULL only when
 * sample_count is 0 (an empty track). Returns 0. */
TESSALINE_EXPORT int32_t tessaline_set_decoded_audio(TessalineSession* session, const char* track_path,
                                                     const float* samples, size_t sample_count,
                                                     uint32_t sample_rate) TESSALINE_NOEXCEPT;

/* Mixes the playlist for a preview of `seconds` at 48000 Hz: ceil(seconds * 48000) samples
 * closed by a fade, or none when seconds is not positive or no track has decoded sound.
 * Writes 48000 to *sample_rate_out when it is not NULL, copies the first
 * min(capacity, length) samples to buffer and returns that number. */
TESSALINE_EXPORT int64_t tessaline_mix_preview_pcm(TessalineSession* session, float* buffer,
                                                   size_t capacity, uint32_t* sample_rate_out,
                                                   double seconds) TESSALINE_NOEXCEPT;

/* ---- Export ---- */

/* Prepares the export plan (render plan at this size and frame rate, and the mixed sound of
 * the whole show) and returns its metadata JSON as a new text; free it with
 * tessaline_string_free. NULL with "timeline not built" before the first build, in which
 * case the previous plan stays. */
TESSALINE_EXPORT char* tessaline_prepare_export(TessalineSession* session, const char* output_path,
                                                uint32_t width, uint32_t height, double fps)
    TESSALINE_NOEXCEPT;

/* Copies the first min(capacity, length) samples of the prepared export's sound to buffer,
 * writes its rate (48000) to *sample_rate_out when it is not NULL, and returns that number.
 * May be repeated. Fails with "export not prepared" before the first successful
 * tessaline_prepare_export. */
TESSALINE_EXPORT int64_t tessaline_copy_export_pcm(TessalineSession* session, float* buffer,
                                                   size_t capacity, uint32_t* sample_rate_out)
    TESSALINE_NOEXCEPT;

#undef TESSALINE_NOEXCEPT

#ifdef __cplusplus
}
#endif

#endif /* TESSALINE_H */
