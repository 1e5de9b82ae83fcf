/* A whole session driven from C through libtessaline's header, as a C caller sees it.
 * Writes its own fixtures (small JPEGs through libjpeg, one near-duplicate, one corrupt file)
 * under the scratch folder given as the first argument. Exits 0 when every check holds. */
#define _XOPEN_SOURCE 700

#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <jpeglib.h>

#include "engine/ffi/tessaline.h"

/* Checks only add to this count and never stop the run, so one run reports every failing check;
   main turns a count above zero into exit status 1. */
static int failures = 0;

/* The do/while wrapper makes the macro one statement, so it also fits an if without braces.
   Execution goes on after a failure, so a later line that needs the checked value must guard
   itself, as `if (id_at)` in main does. */
#define CHECK(cond)                                                         \
    do {                                                                    \
        if (!(cond)) {                                                      \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* A null text counts as a mismatch, so an absent error message becomes a failed check rather than
   a crash in strcmp. */
static int text_is(const char* text, const char* expected) {
    return text != NULL && strcmp(text, expected) == 0;
}

static int starts_with(const char* text, const char* prefix) {
    return text != NULL && strncmp(text, prefix, strlen(prefix)) == 0;
}

/* Blocks of colour drawn from `seed`; `noise` jitters every pixel for a near-duplicate. */
static int write_jpeg(const char* path, unsigned seed, int noise) {
    /* Each cell covers 16 by 12 pixels (144 / 9 and 96 / 8). Enum constants keep the array sizes
       constant expressions, which the static buffer below requires. */
    enum { W = 144, H = 96, COLS = 9, ROWS = 8 };
    unsigned char cells[ROWS][COLS][3];
    /* Unsigned arithmetic wraps by definition, so a seed gives the same cells on every run. The
       near-duplicate relies on this: it passes the same seed as its original and differs only in
       noise. */
    unsigned state = seed * 2654435761u + 1u;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c)
            for (int k = 0; k < 3; ++k) {
                state = state * 1103515245u + 12345u;
                /* The low bits of such a generator repeat after short cycles, so the colour comes
                   from bits 16 to 23. */
                cells[r][c][k] = (unsigned char)(state >> 16);
            }
    /* Static keeps these 41472 bytes off the stack. Every call overwrites the whole buffer, so
       nothing carries over, but two calls must not run at once. */
    static unsigned char rgb[W * H * 3];
    /* The noise has its own generator state, so drawing it cannot disturb the block colours. */
    unsigned jitter = seed + 99u;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
                int v = cells[y * ROWS / H][x * COLS / W][k];
                if (noise > 0) {
                    jitter = jitter * 1103515245u + 12345u;
                    /* With noise 2 the remainder is 0 to 4, so the shift runs from -2 to 2. */
                    v += (int)((jitter >> 16) % (unsigned)(2 * noise + 1)) - noise;
                }
                /* Without the clamp a bright 255 shifted by 2 would wrap to 1 and leave a dark
                   speck. */
                rgb[(y * W + x) * 3 + k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }

    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr err;
    /* The error manager must be in place before jpeg_create_compress, which may already report
       through it. The standard one ends the process on a fatal error, so the libjpeg calls below
       have no result to test. */
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = W;
    cinfo.image_height = H;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    /* The defaults depend on the input colour space, so that field is set first; the quality call
       then adjusts tables that the defaults put in place. */
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    /* jpeg_write_scanlines advances next_scanline itself, which both moves the row pointer and
       ends the loop. */
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[cinfo.next_scanline * W * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    /* Finishing writes out what libjpeg still buffers, so it has to come before fclose. The result
       of fclose is the function's own, and a late write error therefore reaches main as nonzero. */
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(f);
}

/* The file opens like a JPEG and then breaks off into plain text, so its name and first bytes look
   right while no picture can be decoded from it. */
static int write_corrupt(const char* path) {
    static const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    fwrite(head, 1, sizeof head, f);
    fputs("truncated", f);
    return fclose(f);
}

/* Runs add_folder with standard error sent to a file, whose text is returned (malloc'd). */
static char* add_folder_capturing_stderr(TessalineSession* h, const char* folder, const char* log_path,
                                         int32_t* count) {
    /* Text already buffered must leave for the real standard error first, or it would land in the
       captured log. */
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || fd < 0) return NULL;
    /* Redirecting the descriptor rather than the FILE also catches output that the library writes
       by other routes than this program's stderr stream. */
    dup2(fd, STDERR_FILENO);
    close(fd);
    *count = tessaline_add_folder(h, folder);
    /* A second flush, before the descriptor is restored, puts the last buffered lines in the log
       and not on the console. */
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    FILE* f = fopen(log_path, "rb");
    if (!f) return NULL;
    static char text[8192];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    /* The static buffer is reused by the next call, so the caller gets its own copy to free. Text
       beyond 8191 bytes is cut off. */
    return strdup(text);
}

/* A prefix counts only at the start of a line, not in the middle of one. Null or empty text gives
   0. */
static int count_lines_starting(const char* text, const char* prefix) {
    int n = 0;
    for (const char* line = text; line && *line;) {
        if (starts_with(line, prefix)) ++n;
        line = strchr(line, '\n');
        if (line) ++line;
    }
    return n;
}

/* The search resumes after the whole match, so matches never overlap: "aa" occurs once in "aaa". */
static int count_of(const char* text, const char* needle) {
    int n = 0;
    for (const char* p = text; p && (p = strstr(p, needle)) != NULL; p += strlen(needle)) ++n;
    return n;
}

/* All stages share one session and build on what earlier ones left in it, so their order matters.
   Status 2 means the fixtures could not be set up, 1 that a check failed. */
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <scratch folder>\n", argv[0]);
        return 2;
    }
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s/c_api_XXXXXX", argv[1]);
    if (!mkdtemp(folder)) return 2;
    char root[PATH_MAX];
    /* Resolving symbolic links gives the paths one spelling, which the checks below compare
       literally with paths in the library's messages and JSON. */
    if (!realpath(folder, root)) return 2;

    char a[PATH_MAX + 16], b[PATH_MAX + 16], twin[PATH_MAX + 16], bad[PATH_MAX + 16], log_path[PATH_MAX + 16];
    snprintf(a, sizeof a, "%s/a.jpg", root);
    snprintf(b, sizeof b, "%s/b.jpg", root);
    snprintf(twin, sizeof twin, "%s/a-copy.jpg", root);
    snprintf(bad, sizeof bad, "%s/bad.jpg", root);
    /* The log sits beside the folder, not in it, so the scan cannot meet it and the final rmdir
       finds the folder empty. */
    snprintf(log_path, sizeof log_path, "%s.log", root);
    if (write_jpeg(a, 1, 0) || write_jpeg(b, 2, 0) || write_jpeg(twin, 1, 2) || write_corrupt(bad)) return 2;

    TessalineSession* h = tessaline_session_create();
    CHECK(h != NULL);
    CHECK(tessaline_last_error(h) == NULL);

    /* A new session has nothing to show. */
    CHECK(tessaline_timeline_json(h) == NULL);
    CHECK(text_is(tessaline_last_error(h), "timeline not built"));
    float pcm[64];
    uint32_t rate = 0;
    CHECK(tessaline_copy_export_pcm(h, pcm, 64, &rate) == -1);
    CHECK(text_is(tessaline_last_error(h), "export not prepared"));
    /* A call without a session fails by its return value alone; the message stored in this session
       stays as it was. */
    CHECK(tessaline_add_folder(NULL, root) == -1);
    CHECK(text_is(tessaline_last_error(h), "export not prepared"));

    /* The folder: three photos, one corrupt file skipped with one line on standard error. */
    int32_t count = -1;
    char* log = add_folder_capturing_stderr(h, root, log_path, &count);
    CHECK(count == 3);
    /* Success clears the earlier message, and skipping a corrupt file still counts as success. */
    CHECK(tessaline_last_error(h) == NULL);
    char skip_prefix[PATH_MAX + 64];
    snprintf(skip_prefix, sizeof skip_prefix, "tessaline: skip %s: Image error: ", bad);
    CHECK(log != NULL && count_lines_starting(log, skip_prefix) == 1);
    /* Together the two counts show that bad.jpg was skipped once and that nothing else was. */
    CHECK(log != NULL && count_lines_starting(log, "tessaline: skip ") == 1);
    free(log);
    unlink(log_path);
    /* Adding the folder again gives 3 once more, neither 0 for nothing new nor 6 for doubled
       photos. */
    CHECK(tessaline_add_folder(h, root) == 3);

    /* The timeline shows the near-duplicate once. */
    CHECK(tessaline_build_timeline(h) == 0);
    char* timeline = tessaline_timeline_json(h);
    CHECK(timeline != NULL);
    CHECK(count_of(timeline, "\"asset_id\"") == 2);
    char clip_id[37] = {0};
    const char* id_at = timeline ? strstr(timeline, "{\"clips\":[{\"id\":\"") : NULL;
    CHECK(id_at != NULL);
    /* Exactly 36 characters of the id are copied, and the zeroed 37th byte ends the string. */
    if (id_at) memcpy(clip_id, id_at + strlen("{\"clips\":[{\"id\":\""), 36);
    tessaline_string_free(timeline);

    CHECK(tessaline_set_manual_focus(h, "nope", 0.5f, 0.5f) == -1);
    CHECK(text_is(tessaline_last_error(h), "Invalid argument: bad clip id: nope"));
    /* Coordinates outside 0 to 1 are accepted and clamped: 1.7 becomes 1.0 and -0.2 becomes 0.0 in
       the JSON below. */
    CHECK(tessaline_set_manual_focus(h, clip_id, 1.7f, -0.2f) == 0);
    timeline = tessaline_timeline_json(h);
    CHECK(timeline != NULL && strstr(timeline, "\"focus\":{\"type\":\"manual\",\"x\":1.0,\"y\":0.0},"
                                               "\"focus_center\":[1.0,0.0]") != NULL);
    tessaline_string_free(timeline);

    /* Durations, dynamics and order take effect at the next build. */
    char durations[PATH_MAX + 64];
    snprintf(durations, sizeof durations, "{\"%s\":12.5}", b);
    CHECK(tessaline_set_asset_durations(h, durations) == 0);
    CHECK(tessaline_set_dynamics(h, NAN) == 0);
    char order[2 * PATH_MAX + 64];
    snprintf(order, sizeof order, "[\"%s\",\"%s\"]", b, a);
    CHECK(tessaline_set_asset_order(h, order) == 0);
    CHECK(tessaline_build_timeline(h) == 0);
    timeline = tessaline_timeline_json(h);
    char first_clip[PATH_MAX + 64];
    /* Path and duration are matched as one string, so 12.5 has to belong to b and not to some
       other clip. */
    snprintf(first_clip, sizeof first_clip, "\"asset_path\":\"%s\",\"duration_secs\":12.5,", b);
    CHECK(timeline != NULL && strstr(timeline, first_clip) != NULL);
    CHECK(timeline != NULL && strstr(timeline, "\"duration_secs\":7.13") != NULL);  /* dynamics 0.6 */
    tessaline_string_free(timeline);

    CHECK(tessaline_add_files(h, "{}") == -1);
    /* An object is well-formed JSON, so its rejection must not be reported as a parse error. */
    CHECK(tessaline_last_error(h) != NULL && !starts_with(tessaline_last_error(h), "JSON error: "));
    CHECK(tessaline_apply_detections(h, "[]") == 0);

    char* plan = tessaline_render_plan_json(h, 640, 360, 24);
    CHECK(plan != NULL && starts_with(plan, "{\"width\":640,\"height\":360,\"fps\":24.0,"));
    tessaline_string_free(plan);
    CHECK(tessaline_render_plan_json(h, 640, 360, INFINITY) == NULL);
    CHECK(text_is(tessaline_last_error(h), "out of memory"));

    /* Sound: one decoded track, two playlist entries, lenient number arrays. */
    enum { RATE = 22050 };
    static float song[RATE * 3];
    for (int i = 0; i < RATE * 3; ++i) song[i] = 0.4f * (float)sin(2.0 * 3.14159265358979 * 330.0 * i / RATE);
    CHECK(tessaline_set_decoded_audio(h, "/music/song.wav", song, RATE * 3, RATE) == 0);
    CHECK(tessaline_set_decoded_audio(h, "/music/silent.wav", NULL, 0, RATE) == 0);
    /* Null samples are accepted with length 0 but refused with a length of 5. The refusal leaves
       no message, so a caller cannot expect one after every -1. */
    CHECK(tessaline_set_decoded_audio(h, "/music/x.wav", NULL, 5, RATE) == -1);
    CHECK(tessaline_last_error(h) == NULL);
    CHECK(tessaline_set_playlist(h, "[\"/music/song.wav\",\"/music/none.wav\"]", "[3.0]", NULL, "[\"x\"]") == 0);

    static float preview[48000 * 2];
    rate = 0;
    /* The buffer has room for two seconds, but one second is asked for, so 48000 samples come
       back. */
    CHECK(tessaline_mix_preview_pcm(h, preview, 48000 * 2, &rate, 1.0) == 48000);
    CHECK(rate == 48000);
    CHECK(preview[47999] == 0.0f);
    /* Clearing the rate shows that the next call reports it even when there is no room for a
       single sample. */
    rate = 0;
    CHECK(tessaline_mix_preview_pcm(h, preview, 0, &rate, 1.0) == 0);
    CHECK(rate == 48000);
    CHECK(tessaline_mix_preview_pcm(h, preview, 100, NULL, 0.0) == 0);

    /* Export: metadata, then the sound in two sizes, twice. */
    char* meta = tessaline_prepare_export(h, "/out/movie.mp4", 1280, 720, 30);
    CHECK(meta != NULL && starts_with(meta, "{\"render\":{\"width\":1280,"));
    CHECK(meta != NULL && strstr(meta, "\"output_path\":\"/out/movie.mp4\",\"pcm_sample_rate\":48000,") != NULL);
    CHECK(meta != NULL && strstr(meta, "\"has_audio\":true}") != NULL);
    /* If the key is missing this stays -1 and the check on the count below fails. */
    long long samples = -1;
    const char* count_at = meta ? strstr(meta, "\"pcm_sample_count\":") : NULL;
    if (count_at) samples = atoll(count_at + strlen("\"pcm_sample_count\":"));
    tessaline_string_free(meta);
    CHECK(samples > 1000);

    float* whole = malloc((size_t)(samples + 10) * sizeof *whole);
    CHECK(whole != NULL);
    if (whole) {
        CHECK(tessaline_copy_export_pcm(h, whole, 1000, &rate) == 1000);
        /* Ten spare slots show that the result is the number of samples, not the capacity. The
           short copy before it used nothing up: the full sound can be read again and again. */
        CHECK(tessaline_copy_export_pcm(h, whole, (size_t)samples + 10, &rate) == samples);
        CHECK(tessaline_copy_export_pcm(h, whole, (size_t)samples + 10, NULL) == samples);
        CHECK(whole[samples - 1] == 0.0f);
        free(whole);
    }

    /* Removal reaches the assets and the timeline. */
    char removal[PATH_MAX + 64];
    snprintf(removal, sizeof removal, "[\"%s\"]", b);
    /* The 2 matches the photos that stay, a and its twin, not the single one removed. */
    CHECK(tessaline_remove_assets(h, removal) == 2);
    timeline = tessaline_timeline_json(h);
    /* No build runs between the removal and this read, so the existing timeline itself must have
       lost the clip. */
    CHECK(timeline != NULL && strstr(timeline, "b.jpg") == NULL);
    tessaline_string_free(timeline);

    tessaline_session_free(h);
    tessaline_session_free(NULL);
    tessaline_string_free(NULL);

    unlink(a);
    unlink(b);
    unlink(twin);
    unlink(bad);
    rmdir(root);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    else printf("c_api_session: all checks passed\n");
    return failures ? 1 : 0;
}
