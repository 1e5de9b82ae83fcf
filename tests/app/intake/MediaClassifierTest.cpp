/*
 * Checks how dropped paths are sorted into folders, media, music and project files, and how a
 * folder is searched for files with given extensions. Each test builds a small tree in its own
 * scratch folder, with real images and clips where content must decide and plain text where the
 * name should suffice. Expected paths are compared in resolved form, so the scratch folder is
 * canonical from the start. The last test lists a folder from a forked child, because it has to
 * give up root's rights for good.
 */
#include "app/intake/MediaClassifier.h"

#include "app/intake/MediaKind.h"
#include "app/intake/MediaTypes.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace corvinelle::intake::DropImport {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Gives the owner's rights on the folder back before emptying it, since a folder without them
// cannot be cleared by an ordinary user. The canonical path matters because the results under test
// are resolved paths.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "intake_classify" / name;
    if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return fs::canonical(dir);
}

// The default text is no picture, sound or video, so a file that is still accepted was judged by
// its name. The temporary stream closes at the end of the statement, which puts the bytes in place
// before the next step.
void writeText(const fs::path& path, const char* text = "not media\n") {
    std::ofstream(path) << text;
}

class MediaClassifierTest : public ::testing::Test {
protected:
    // Kinds remembered for a path in one test must not answer for a file in the next.
    void SetUp() override { MediaKind::clearKindCache(); }
};

TEST_F(MediaClassifierTest, SortsPathsIntoFoldersMediaMusicAndProjects) {
    const fs::path d = scratch("sort");
    testsupport::writeJpegImage(d / "photo.JPG");
    writeText(d / "clip.mov");  // the extension decides, whatever it holds
    writeText(d / "song.MP3");
    // Neither this link nor the clip below has an extension: the link is judged by its target, the
    // clip by its content.
    fs::create_symlink(d / "photo.JPG", d / "photo-link");
    testsupport::writeVideoClip(d / "movie");
    writeText(d / "notes.pdf", "%PDF-1.4\n%%EOF\n");
    // A folder with the project extension counts as a folder; only a regular file such as
    // old.TESSALINE is a project, in whatever letter case.
    fs::create_directory(d / "x.corvinelle");
    writeText(d / "old.TESSALINE", "{}");

    const Classified got = classify({d / "photo.JPG", d / "clip.mov", d / "song.MP3",
                                     d / "photo-link", d / "movie", d / "notes.pdf",
                                     d / "x.corvinelle", d / "old.TESSALINE", d / "missing.jpg",
                                     d / "photo.JPG"});
    EXPECT_EQ(got.folders, Paths{d / "x.corvinelle"});
    // The link and the repeated photo.JPG add no second entry, and neither notes.pdf nor
    // missing.jpg appears in any list.
    EXPECT_EQ(got.mediaFiles, (Paths{d / "photo.JPG", d / "clip.mov", d / "movie"}));
    EXPECT_EQ(got.musicFiles, Paths{d / "song.MP3"});
    EXPECT_EQ(got.projectFiles, Paths{d / "old.TESSALINE"});

    // The first spelling of a file fixes its place; the resolved path is what is kept.
    const Classified spellings = classify({d / "photo-link", d / "photo.JPG", d / "sub/../photo.JPG",
                                           d / "x.corvinelle/", d / "./x.corvinelle"});
    // There is no folder "sub", so that spelling works only if ".." is folded away before the disk
    // is asked. The trailing slash and the "./" on the folder are folded in the same way.
    EXPECT_EQ(spellings.mediaFiles, Paths{d / "photo.JPG"});
    EXPECT_EQ(spellings.folders, Paths{d / "x.corvinelle"});

    EXPECT_EQ(classify({}), Classified{});
}

TEST_F(MediaClassifierTest, ContentDecidesWhereTheExtensionSaysNothing) {
    const fs::path d = scratch("content");
    testsupport::writePngImage(d / "picture.xyz123");  // no content type: loaded as an image
    testsupport::writeVideoClip(d / "movie.xyz123");    // no content type: a video track
    writeText(d / "text.xyz123");                       // no content type, no picture
    writeText(d / "tune.mka");                          // audio/x-matroska: music by type
    writeText(d / "vector.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");  // image by type
    {
        std::ofstream text(d / "readme.txt");  // text/plain: left out, though FFmpeg reads it
        for (int i = 0; i < 50; ++i) text << "line " << i << " of a plain text note\n";
    }
    writeText(d / "Plan.CORVINELLE", "{}");
    // Opening a pipe without a writer would normally block, so a classifier that probed its
    // content could hang here.
    ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);  // exists, yet is never opened

    const Classified got = classify({d / "picture.xyz123", d / "movie.xyz123", d / "text.xyz123",
                                     d / "tune.mka", d / "vector.svg", d / "readme.txt",
                                     d / "Plan.CORVINELLE", d / "pipe"});
    // Files recognised by content and by type share one list in the order they were given;
    // text.xyz123 fails both ways and is left out.
    EXPECT_EQ(got.mediaFiles, (Paths{d / "picture.xyz123", d / "movie.xyz123", d / "vector.svg"}));
    EXPECT_EQ(got.musicFiles, Paths{d / "tune.mka"});
    EXPECT_EQ(got.projectFiles, Paths{d / "Plan.CORVINELLE"});
    EXPECT_TRUE(got.folders.empty());
}

TEST_F(MediaClassifierTest, ListsAFoldersFilesWithoutHiddenOnesOrLinkedFolders) {
    const fs::path d = scratch("list");
    const fs::path root = d / "music", elsewhere = d / "elsewhere";
    // Its name ends in a music extension, so this tells a check of the name alone from one that
    // also looks at the file type.
    fs::create_directories(root / "album" / "tracks.mp3");  // a folder, entered, not listed
    fs::create_directories(root / ".hidden-folder");
    fs::create_directories(elsewhere / "inner");
    writeText(root / "A.MP3");
    writeText(root / "notes.txt");
    writeText(root / ".hidden.mp3");
    writeText(root / ".hidden-folder" / "secret.mp3");
    writeText(root / "album" / "one.flac");
    writeText(root / "album" / "tracks.mp3" / "two.mp3");
    writeText(elsewhere / "real.mp3");
    writeText(elsewhere / "inner" / "deep.mp3");
    fs::create_symlink(elsewhere / "real.mp3", root / "link.mp3");
    // A link to a folder is neither listed, despite its extension, nor entered, so deep.mp3 stays
    // out. The link to a file above is listed under its target's path, and the dangling one is
    // dropped.
    fs::create_symlink(elsewhere / "inner", root / "linked-folder.mp3");
    fs::create_symlink(d / "gone.mp3", root / "dangling.mp3");

    // Already in sorted order, as the listing's own order is not fixed and the results are sorted
    // before comparing. Upper case sorts first, so A.MP3 precedes album.
    const Paths expected{elsewhere / "real.mp3", root / "A.MP3", root / "album" / "one.flac",
                         root / "album" / "tracks.mp3" / "two.mp3"};
    // Every spelling of the folder lists the same files under their normal forms.
    fs::create_symlink(root, d / "music-link");
    for (const fs::path& spelled : {root, d / "music-link", root / "album" / "..", fs::path(root.native() + "/")}) {
        Paths got = filesUnderFolder(spelled, audioExtensions());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << spelled;
    }

    EXPECT_TRUE(filesUnderFolder(d / "missing", audioExtensions()).empty());
    EXPECT_TRUE(filesUnderFolder(root / "A.MP3", audioExtensions()).empty());
    // An empty set of extensions matches no file, rather than standing for all of them.
    EXPECT_TRUE(filesUnderFolder(root, {}).empty());
}

// Root reads every folder whatever its mode, so the listing runs in a child that has given up
// root's rights. Exit status 0: as expected; 1: not; 77: the tree is out of the child's reach.
int listAsUnprivilegedUser(const fs::path& root, const fs::path& locked, const Paths& expected) {
    // Giving up root's rights cannot be undone, so it happens in a child and leaves the test
    // process as it was.
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        // access() checks the real user, which setuid called by root changes as well, so this asks
        // whether the new user can reach the tree.
        if (access(root.c_str(), R_OK | X_OK) != 0) _exit(77);
        Paths got = filesUnderFolder(root, audioExtensions());
        std::sort(got.begin(), got.end());
        const bool lockedRootEmpty = filesUnderFolder(locked, audioExtensions()).empty();
        // _exit skips the exit handlers and stream flushing inherited from the parent, so the
        // child does not run the test program's shutdown.
        _exit(got == expected && lockedRootEmpty ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(MediaClassifierTest, PassesOverAFolderItCannotRead) {
    const fs::path d = scratch("unreadable");
    fs::create_directories(d / "a" / "locked");
    // A readable folder beside the one that holds the locked folder shows that the walk carries on
    // elsewhere after being refused.
    fs::create_directories(d / "z");
    writeText(d / "a" / "one.mp3");
    writeText(d / "a" / "locked" / "hidden-away.mp3");
    writeText(d / "z" / "two.mp3");
    fs::permissions(d / "a" / "locked", fs::perms::none);

    const int result = listAsUnprivilegedUser(d, d / "a" / "locked",
                                              Paths{d / "a" / "one.mp3", d / "z" / "two.mp3"});
    // Restored before the skip below can return, so that a later run can empty the scratch folder.
    fs::permissions(d / "a" / "locked", fs::perms::owner_all);
    if (result == 77) GTEST_SKIP() << "the scratch folder is not reachable without root";
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvinelle::intake::DropImport
