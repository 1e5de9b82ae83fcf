// The rules every C function shares: the failure text per handle, the rejection of NULL
// arguments, UTF-8 and JSON reading before the session runs, and what a new handle answers.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ffi/tessaline.h"
#include "tests/engine/ffi/Fixtures.h"

using namespace fixtures;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Follows the failure text through alternating failures and successes: a failure replaces it, and
// a success resets it to NULL.
TEST(CInterface, LastErrorDescribesTheLastCall) {
    Handle h;
    EXPECT_EQ(tessaline_last_error(h), nullptr);

    EXPECT_EQ(tessaline_timeline_json(h), nullptr);
    EXPECT_EQ(lastError(h), "timeline not built");
    // Reading the text is not a call that changes it.
    EXPECT_EQ(lastError(h), "timeline not built");

    EXPECT_EQ(tessaline_set_dynamics(h, 0.5), 0);
    EXPECT_EQ(tessaline_last_error(h), nullptr);

    // A NULL rate pointer is accepted, so this call gets as far as the session and its failure
    // replaces the text. The temporary vector lives until the statement ends, long enough for the
    // call.
    EXPECT_EQ(tessaline_copy_export_pcm(h, std::vector<float>(4).data(), 4, nullptr), -1);
    EXPECT_EQ(lastError(h), "export not prepared");
    EXPECT_EQ(tessaline_add_files(h, "[]"), 0);
    EXPECT_EQ(tessaline_last_error(h), nullptr);
}

// A NULL handle or required pointer is refused by the return value alone, -1 or NULL according to
// the function. The text planted at the start must still be there at the end, so a caller cannot
// learn of such a refusal from tessaline_last_error.
TEST(CInterface, RejectedArgumentsLeaveTheFailureTextAsItWas) {
    Handle h;
    ASSERT_EQ(tessaline_prepare_export(h, "/tmp/out.mp4", 64, 64, 30), nullptr);
    ASSERT_EQ(lastError(h), "timeline not built");

    float buf[4];
    // A marker value: the refused calls below must not write through the pointer, so it has to be
    // 7 still at the end.
    uint32_t rate = 7;
    // NULL handle: every function refuses at once.
    EXPECT_EQ(tessaline_last_error(nullptr), nullptr);
    EXPECT_EQ(tessaline_add_folder(nullptr, "/tmp"), -1);
    EXPECT_EQ(tessaline_add_files(nullptr, "[]"), -1);
    EXPECT_EQ(tessaline_remove_assets(nullptr, "[]"), -1);
    EXPECT_EQ(tessaline_set_asset_order(nullptr, "[]"), -1);
    EXPECT_EQ(tessaline_set_asset_durations(nullptr, "{}"), -1);
    EXPECT_EQ(tessaline_set_dynamics(nullptr, 0.5), -1);
    EXPECT_EQ(tessaline_build_timeline(nullptr), -1);
    EXPECT_EQ(tessaline_set_manual_focus(nullptr, "x", 0, 0), -1);
    EXPECT_EQ(tessaline_apply_detections(nullptr, "[]"), -1);
    EXPECT_EQ(tessaline_set_playlist(nullptr, "[]", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(tessaline_set_decoded_audio(nullptr, "t", buf, 4, 48000), -1);
    EXPECT_EQ(tessaline_timeline_json(nullptr), nullptr);
    EXPECT_EQ(tessaline_render_plan_json(nullptr, 64, 64, 30), nullptr);
    EXPECT_EQ(tessaline_prepare_export(nullptr, "/tmp/o.mp4", 64, 64, 30), nullptr);
    EXPECT_EQ(tessaline_mix_preview_pcm(nullptr, buf, 4, &rate, 1.0), -1);
    EXPECT_EQ(tessaline_copy_export_pcm(nullptr, buf, 4, &rate), -1);

    // NULL required texts and buffers on a real handle.
    EXPECT_EQ(tessaline_add_folder(h, nullptr), -1);
    EXPECT_EQ(tessaline_add_files(h, nullptr), -1);
    EXPECT_EQ(tessaline_remove_assets(h, nullptr), -1);
    EXPECT_EQ(tessaline_set_asset_order(h, nullptr), -1);
    EXPECT_EQ(tessaline_set_asset_durations(h, nullptr), -1);
    EXPECT_EQ(tessaline_set_manual_focus(h, nullptr, 0, 0), -1);
    EXPECT_EQ(tessaline_apply_detections(h, nullptr), -1);
    // Only the first text is NULL here. The other three may be NULL without a refusal, as a later
    // test that passes them so shows by getting a reader's message instead.
    EXPECT_EQ(tessaline_set_playlist(h, nullptr, "[1]", "[1]", "[1]"), -1);
    EXPECT_EQ(tessaline_set_decoded_audio(h, nullptr, buf, 4, 48000), -1);
    EXPECT_EQ(tessaline_set_decoded_audio(h, "t", nullptr, 4, 48000), -1);
    EXPECT_EQ(tessaline_prepare_export(h, nullptr, 64, 64, 30), nullptr);
    EXPECT_EQ(tessaline_mix_preview_pcm(h, nullptr, 4, &rate, 1.0), -1);
    EXPECT_EQ(tessaline_copy_export_pcm(h, nullptr, 4, &rate), -1);

    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(lastError(h), "timeline not built");
}

TEST(CInterface, NewSessionHasNothingToShowOrExport) {
    Handle h;
    EXPECT_EQ(tessaline_timeline_json(h), nullptr);
    EXPECT_EQ(lastError(h), "timeline not built");
    EXPECT_EQ(tessaline_render_plan_json(h, 1920, 1080, 30), nullptr);
    EXPECT_EQ(lastError(h), "timeline not built");
    EXPECT_EQ(tessaline_prepare_export(h, "/tmp/movie.mp4", 1920, 1080, 30), nullptr);
    EXPECT_EQ(lastError(h), "timeline not built");

    std::vector<float> buf(16, 9.0f);
    uint32_t rate = 0;
    EXPECT_EQ(tessaline_copy_export_pcm(h, buf.data(), buf.size(), &rate), -1);
    EXPECT_EQ(lastError(h), "export not prepared");
    // A failed copy leaves the caller's rate alone.
    EXPECT_EQ(rate, 0u);

    // Unlike the export copy, a preview mix with no playlist is a success: it returns 0, still
    // reports the 48000 rate, and clears the text left by the copy.
    EXPECT_EQ(tessaline_mix_preview_pcm(h, buf.data(), buf.size(), &rate, 10.0), 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(tessaline_last_error(h), nullptr);

    EXPECT_EQ(tessaline_add_files(h, "[]"), 0);
    EXPECT_EQ(tessaline_remove_assets(h, "[]"), 0);
}

// Each call passes one argument that cannot be read and must return -1 with the reader's own
// message. The expected texts are prefixes, so some cases leave the column or the found type open.
TEST(CInterface, UnreadableArgumentsReportTheReadersMessage) {
    Handle h;
    const struct {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        int32_t (*call)(TessalineSession*);
        const char* startsWith;
    } cases[] = {
        {"object for a path list", [](TessalineSession* s) { return tessaline_add_files(s, "{}"); },
         "invalid type: map, expected a sequence at line 1 column "},
        {"trailing text", [](TessalineSession* s) { return tessaline_remove_assets(s, "[] x"); },
         "trailing characters at line 1 column "},
        {"number in a path list", [](TessalineSession* s) { return tessaline_set_asset_order(s, "[1]"); },
         "invalid type: "},
        {"null duration", [](TessalineSession* s) { return tessaline_set_asset_durations(s, "{\"a\":null}"); },
         "invalid type: "},
        {"update without faces",
         [](TessalineSession* s) {
             return tessaline_apply_detections(
                 s, "[{\"asset_id\":\"00000000-0000-0000-0000-000000000000\",\"subjects\":[]}]");
         },
         "missing field `faces` at line 1 column "},
        {"path list not UTF-8", [](TessalineSession* s) { return tessaline_add_files(s, "[\"\xff\"]"); },
         "invalid utf-8 sequence of 1 bytes from index 2"},
        {"folder not UTF-8", [](TessalineSession* s) { return tessaline_add_folder(s, "/tmp/\xe2\x82"); },
         "incomplete utf-8 byte sequence from index 5"},
        {"clip id not UTF-8", [](TessalineSession* s) { return tessaline_set_manual_focus(s, "\xc0\xaf", 0, 0); },
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"track path not UTF-8",
         [](TessalineSession* s) {
             // The buffer and its count are valid, so the path is the only argument that can be
             // refused.
             const float one = 1;
             return tessaline_set_decoded_audio(s, "\xff", &one, 1, 48000);
         },
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"playlist paths unreadable",
         [](TessalineSession* s) { return tessaline_set_playlist(s, "[", nullptr, nullptr, nullptr); },
         "EOF while parsing a list at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(h), -1);
        const auto e = lastError(h);
        // The text is dereferenced below, so the case has to stop here if there is none.
        ASSERT_TRUE(e);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The next line uses the same form to make sure that no "JSON error: " is put
        // in front.
        EXPECT_EQ(e->rfind(c.startsWith, 0), 0u) << *e;
        EXPECT_NE(e->rfind("JSON error: ", 0), 0u);
        // The handle stays usable and a success clears the text.
        EXPECT_EQ(tessaline_set_dynamics(h, 0.6), 0);
        // The next case therefore starts without a text, and what it finds must be its own.
        EXPECT_EQ(tessaline_last_error(h), nullptr);
    }
}

TEST(CInterface, PreparingAnExportWithAnUnreadableOutputPathFailsBeforeTheSession) {
    Handle h;
    // Building succeeds even with no assets. It has to come first, or "timeline not built" would
    // be another possible reason for the failure below.
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    EXPECT_EQ(tessaline_prepare_export(h, "\xff.mp4", 64, 64, 30), nullptr);
    EXPECT_EQ(lastError(h), "invalid utf-8 sequence of 1 bytes from index 0");
    float buf[1];
    // The failed preparation must not leave an export behind that could be copied.
    EXPECT_EQ(tessaline_copy_export_pcm(h, buf, 1, nullptr), -1);
    EXPECT_EQ(lastError(h), "export not prepared");
}

TEST(CInterface, FreeFunctionsAcceptNull) {
    tessaline_string_free(nullptr);
    tessaline_session_free(nullptr);
    // There is nothing to compare: the test passes if both calls return.
    SUCCEED();
}

TEST(CInterface, MissingFolderIsNotFound) {
    Handle h;
    TempDir dir;
    const std::string missing = dir.file("no-such-folder");
    EXPECT_EQ(tessaline_add_folder(h, missing.c_str()), -1);
    // The message carries the path exactly as the caller gave it.
    EXPECT_EQ(lastError(h), "Not found: " + missing);
}

TEST(CInterface, AnInfiniteFrameRateIsOutOfMemoryAndTheHandleGoesOn) {
    TempDir dir;
    writeJpeg(dir.file("a.jpg"), {});
    Handle h;
    ASSERT_EQ(tessaline_add_folder(h, dir.path().c_str()), 1);
    ASSERT_EQ(tessaline_build_timeline(h), 0);

    // No finite list of frame times can satisfy an infinite rate. The failure must reach the C
    // caller as NULL and a text, since an exception must not cross this interface.
    EXPECT_EQ(tessaline_render_plan_json(h, 640, 480, kInf), nullptr);
    EXPECT_EQ(lastError(h), "out of memory");
    EXPECT_EQ(tessaline_prepare_export(h, "/tmp/o.mp4", 640, 480, kInf), nullptr);
    EXPECT_EQ(lastError(h), "out of memory");

    // Nothing was left locked.
    const auto plan = takeJson(tessaline_render_plan_json(h, 640, 480, 30));
    // The same session still plans normally at 30 frames a second, giving one layer for the one
    // picture.
    EXPECT_EQ(plan["layers"].size(), 1u);
    EXPECT_EQ(tessaline_last_error(h), nullptr);
}

TEST(CInterface, ReturnedTextsOutliveTheirHandle) {
    // Created on the heap so that the test can destroy it before the text is read.
    Handle* h = new Handle;
    ASSERT_EQ(tessaline_build_timeline(*h), 0);
    char* text = tessaline_timeline_json(*h);
    delete h;
    ASSERT_NE(text, nullptr);
    // The text must be a separate allocation: if it lived inside the session, this would read
    // freed memory.
    EXPECT_EQ(take(text), R"({"clips":[],"total_duration_secs":0.0})");
}

}  // namespace
