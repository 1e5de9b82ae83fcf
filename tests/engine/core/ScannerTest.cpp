/*
 * Checks how photos and videos on disk become assets: telling them apart by extension, normalizing
 * paths, scanning a folder or a list of files, and loading a single asset. Disk tests write their
 * own files into a ScratchFolder, run the call, and compare the result with values known from what
 * was written. Two of the scan tests share the Tree fixture, which holds good, broken and ignored
 * files and also works out the stderr text a scan of it should print. Stderr capture has to start
 * before the scan and be read back before the next capture begins.
 */
#include "engine/core/Scanner.h"

#include <algorithm>
#include <bit>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/AssetLoader.h"
#include "engine/core/Error.h"
#include "tests/engine/core/MediaFixtures.h"

namespace tessaline {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Classification works on the path text alone; none of these files exist. The kind comes from what
// follows the last dot of the last name, so "a.b.JPG" is an image.
TEST(Classify, ByTheLastNamesExtensionIgnoringAsciiCase) {
    // The nullopt rows fix the edges: ".jpg" is a name with no extension, "a." has an empty one,
    // the dot in "dir.jpg/notes" belongs to the folder, and a non-ASCII or invalid byte in the
    // extension matches no known format.
    const struct { const char* path; std::optional<AssetKind> kind; } cases[] = {
        {"IMG_0001.JPG", AssetKind::Image}, {"scan.Tiff", AssetKind::Image}, {"a.b.JPG", AssetKind::Image},
        {"x.heic", AssetKind::Image},       {"/d/p.jpeg", AssetKind::Image}, {"p.webp", AssetKind::Image},
        {"clip.MoV", AssetKind::Video},     {"c.mkv", AssetKind::Video},     {"c.m4v", AssetKind::Video},
        {".jpg", std::nullopt},             {"photo.gif", std::nullopt},     {"song.mp3", std::nullopt},
        {"notes", std::nullopt},            {"a.", std::nullopt},            {"dir.jpg/notes", std::nullopt},
        {"/photos.d/", std::nullopt},       {"p.j\xc3\xa9pg", std::nullopt}, {"p.jp\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(classify(c.path), c.kind);
    }
}

// Two behaviours meet here: a path that does not exist is tidied as text and made absolute, while
// one that does exist has its links followed on disk.
TEST(NormalizePath, FoldsPathsThatDoNotExistAndResolvesOnesThatDo) {
    const std::string cwd = fs::current_path().string();
    // Extra slashes and "." vanish, ".." removes the name before it, and ".." at the root stays at
    // the root. A relative path is put under the working directory. The byte 0xFF cannot occur in
    // UTF-8 and comes back as EF BF BD, the encoding of the replacement character U+FFFD.
    const struct { std::string in, out; } cases[] = {
        {"/no-such-root/./b/../c/", "/no-such-root/c"},
        {"/../no-such-root-x", "/no-such-root-x"},
        {"//no-such-root///a//", "/no-such-root/a"},
        {"no-such-dir/./x/../y", cwd + "/no-such-dir/y"},
        {"/no-such-root/bad\xff", "/no-such-root/bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_path(c.in), c.out);
    }

    ScratchFolder dir;
    fs::create_directory(dir / "real");
    testing::writeBytes(dir / "real" / "target.jpg", {1});
    // One link has an absolute target and names a folder, the next has a relative target and names
    // a file, so both forms of link are covered.
    fs::create_symlink(dir / "real", dir / "linked");
    fs::create_symlink("real/target.jpg", dir / "link.jpg");
    // The expected paths are built from dir.path() as it stands, so these checks need a scratch
    // path that contains no links itself.
    const std::string target = (dir.path() / "real" / "target.jpg").string();
    EXPECT_EQ(normalize_path(dir / "link.jpg"), target);
    EXPECT_EQ(normalize_path(dir.path().string() + "/linked/../real/./target.jpg"), target);
    // A missing name under a link is folded, not resolved.
    EXPECT_EQ(normalize_path(dir.path().string() + "/linked/missing/../x.jpg"), dir.path().string() + "/linked/x.jpg");
}

// The tree of the acceptance list: good photos in every format, dated and undated, a video,
// broken files, files that are not media, a hidden folder, a link and a name that is not UTF-8.
struct Tree {
    ScratchFolder dir;
    std::vector<std::string> badNames;  // files that must get a skip line

    // Files are written before their EXIF is set, since the metadata goes into an existing image.
    // Each generated picture has its own seed, so no two are meant to show the same content.
    Tree() {
        const auto jpeg = [&](const std::string& name, int seed, int w = 64, int h = 48) {
            testing::writeImage(dir / name, testing::photoLike(w, h, std::uint64_t(seed)));
        };
        // Carries two different dates. The scan must report 2023, which shows that
        // DateTimeOriginal wins over DateTime.
        jpeg("dated.jpg", 1);
        testing::setExif(dir / "dated.jpg", {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:05:09"},
                                             {"Exif.Image.DateTime", "2001:01:01 00:00:00"}});
        jpeg("only-datetime.jpg", 2);
        testing::setExif(dir / "only-datetime.jpg", {{"Exif.Image.DateTime", "2021:01:02 03:04:05"}});
        // DateTimeOriginal is present but holds only blanks and colons. It must count as missing,
        // so the date comes from DateTime.
        jpeg("blank-original.jpg", 3);
        testing::setExif(dir / "blank-original.jpg", {{"Exif.Photo.DateTimeOriginal", "    :  :     :  :  "},
                                                      {"Exif.Image.DateTime", "2022:05:06 07:08:09"}});
        // Width and height differ so that a swap would show: orientation 6 is a quarter turn, yet
        // the asset must still report 40 by 20.
        jpeg("rotated.jpg", 4, 40, 20);
        testing::setExifValue(dir / "rotated.jpg", "Exif.Image.Orientation", Exiv2::UShortValue(6));
        // The orientation is stored as the text "6" and not as a short integer. The expected asset
        // has orientation 1, so a value of the wrong type is ignored.
        jpeg("text-orientation.jpg", 5);
        testing::setExifValue(dir / "text-orientation.jpg", "Exif.Image.Orientation", Exiv2::AsciiValue("6"));
        testing::writeImage(dir / "photo.png", testing::photoLike(64, 48, 6));
        testing::writeImage(dir / "photo.tiff", testing::photoLike(64, 48, 7));
        testing::writeImage(dir / "photo.webp", testing::photoLike(64, 48, 8));
        testing::writeImage(dir / "photo.bmp", testing::photoLike(64, 48, 9));
        jpeg("B.jpg", 10);
        jpeg("a.jpg", 11);
        // Hidden folders are walked like others: inside.jpg is among the expected assets.
        fs::create_directory(dir / ".hidden");
        jpeg(".hidden/inside.jpg", 12);
        // Neither link may add an asset during the walk. Following them would list a.jpg and
        // inside.jpg a second time.
        fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
        fs::create_symlink(dir / ".hidden", dir / "linked-folder");

        jpeg("truncated.jpg", 13);
        // Cutting the file in half keeps the JPEG header but loses the end of the picture data.
        // The file therefore still looks like a JPEG and fails only while it is being decoded.
        auto bytes = testing::readBytes(dir / "truncated.jpg");
        bytes.resize(bytes.size() / 2);
        testing::writeBytes(dir / "truncated.jpg", bytes);
        // A valid PNG under a .jpg name. The reader is chosen by the extension, so the file must
        // fail as "not a JPEG file" even though its content could be read as PNG.
        fs::copy_file(dir / "photo.png", dir / "png-named.jpg");
        testing::writeBytes(dir / "x.heic", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
        // The picture itself is good; the 0xFF in its name is what makes it fail, because an asset
        // path has to be valid UTF-8.
        jpeg("bad\xff.jpg", 14);
        badNames = {"truncated.jpg", "png-named.jpg", "x.heic", "bad\xff.jpg"};

        // The next three files have extensions that classify rejects, or none, so they yield
        // neither an asset nor a skip line.
        testing::writeBytes(dir / "photo.gif", {'G', 'I', 'F', '8', '9', 'a'});
        testing::writeBytes(dir / "song.mp3", {'I', 'D', '3'});
        testing::writeBytes(dir / "notes", {'h', 'i'});
        // A fixed seed gives the same noise on every run. The upper bound of uniform is exclusive,
        // so the values cover 0 to 255. Noise is enough for a video because the scan must accept
        // it without decoding.
        cv::RNG rng(99);
        std::vector<std::uint8_t> noise(4096);
        for (auto& b : noise) b = std::uint8_t(rng.uniform(0, 256));
        testing::writeBytes(dir / "clip.mp4", noise);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The skip lines, in the order the walk meets the broken files (the folder's listing order).
    std::string expectedSkipLines() const {
        // Keyed by the raw file name as the directory listing returns it, including the invalid
        // byte, so the lookup below needs no conversion.
        const std::map<std::string, std::string> failure = {
            {"truncated.jpg", "Image error: Premature end of JPEG file"},
            {"png-named.jpg", "Image error: not a JPEG file"},
            {"x.heic", "Image error: HEIC and HEIF images are not supported"},
            {"bad\xff.jpg", "Invalid argument: path is not valid UTF-8"},
        };
        std::string lines;
        // The listing order of a folder is unspecified, so the lines are built by listing the
        // folder again instead of being written down in a fixed order. One level is enough, since
        // all the broken files sit at the top.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (const auto it = failure.find(name); it != failure.end()) {
                std::string shown = entry.path().string();
                // The message shows the normalized path, in which 0xFF has become U+FFFD. The raw
                // name would not match the printed line.
                if (name == "bad\xff.jpg") shown = dir.path().string() + "/bad\xef\xbf\xbd.jpg";
                lines += "tessaline: skip " + shown + ": " + it->second + "\n";
            }
        }
        return lines;
    }
};

// What a scan should report for one file of the tree. The name is relative to the tree's folder
// and is turned into a full path when compared.
struct Expected {
    std::string name;
    AssetKind kind;
    std::uint32_t width, height, orientation;
    std::optional<CaptureTime> time;
};

// Checks the full result at once: which files load, in what order, with which fields, and what is
// printed for the rest. Because assets are compared by index, a wrong order fails on the path.
TEST(ScanFolder, GeneratedTreeGivesTheLoadableAssetsInScanOrderAndOneLinePerBadFile) {
    Tree tree;
    ::testing::internal::CaptureStderr();
    const std::vector<Asset> assets = Scanner::scan_folder(tree.dir.path());
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::vector<Expected> expected = {
        // Dated first, earliest first (the blank DateTimeOriginal falls back to DateTime).
        {"only-datetime.jpg", AssetKind::Image, 64, 48, 1, CaptureTime{2021, 1, 2, 3, 4, 5, 0}},
        {"blank-original.jpg", AssetKind::Image, 64, 48, 1, CaptureTime{2022, 5, 6, 7, 8, 9, 0}},
        {"dated.jpg", AssetKind::Image, 64, 48, 1, CaptureTime{2023, 7, 14, 18, 5, 9, 0}},
        // Then by path bytes: "." < "B" < "a" < "c" < "p" < "r" < "t".
        {".hidden/inside.jpg", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"B.jpg", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"a.jpg", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"clip.mp4", AssetKind::Video, 0, 0, 1, std::nullopt},
        {"photo.bmp", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"photo.png", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"photo.tiff", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"photo.webp", AssetKind::Image, 64, 48, 1, std::nullopt},
        {"rotated.jpg", AssetKind::Image, 40, 20, 6, std::nullopt},  // size as stored
        {"text-orientation.jpg", AssetKind::Image, 64, 48, 1, std::nullopt},
    };
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(assets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Asset& a = assets[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(a.path, tree.path(e.name));
        EXPECT_EQ(a.kind, e.kind);
        EXPECT_EQ(a.width, e.width);
        EXPECT_EQ(a.height, e.height);
        EXPECT_EQ(a.orientation, e.orientation);
        EXPECT_EQ(a.captured_at, e.time);
        EXPECT_FALSE(a.id.isNil());
        // From here to duration_secs the values are those of an asset on which no detection has
        // run: a neutral eye score of 0.5, no boxes, and no duration even for the video.
        EXPECT_EQ(a.eye_open_score, 0.5f);
        EXPECT_TRUE(a.faces.empty());
        EXPECT_TRUE(a.subjects.empty());
        EXPECT_FALSE(a.duration_secs.has_value());
        // Hash and sharpness are measured from pixels, so images have both. The video is not
        // decoded and keeps an empty hash and sharpness 0.
        if (e.kind == AssetKind::Image) {
            EXPECT_TRUE(a.hash.has_value());
            EXPECT_GT(a.sharpness, 0.0f);
        } else {
            EXPECT_FALSE(a.hash.has_value());
            EXPECT_EQ(a.sharpness, 0.0f);
        }
    }
    EXPECT_EQ(errors, tree.expectedSkipLines());
}

// The number of workers may change the speed but not the result: the order of assets and the order
// of skip lines must both be independent of which worker finishes first.
TEST(ScanFolder, OneWorkerAndEightWorkersGiveTheSameAssetsAndLines) {
    Tree tree;
    ::testing::internal::CaptureStderr();
    std::vector<Asset> one = Scanner::scan_folder(tree.dir.path(), {.workers = 1});
    const std::string oneErrors = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    std::vector<Asset> eight = Scanner::scan_folder(tree.dir.path(), {.workers = 8});
    const std::string eightErrors = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(one.size(), eight.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        // Ids are drawn afresh on each load, so they must differ. Copying the id across then lets
        // a single comparison cover all the other fields.
        EXPECT_NE(one[i].id, eight[i].id);
        eight[i].id = one[i].id;
        EXPECT_EQ(one[i], eight[i]) << one[i].path;
    }
    EXPECT_EQ(oneErrors, eightErrors);
    // One line for each broken file: truncated.jpg, png-named.jpg, x.heic and the name with the
    // invalid byte. This guards against both runs being equal only because both printed nothing.
    EXPECT_EQ(std::count(oneErrors.begin(), oneErrors.end(), '\n'), 4);
}

// A root that does not exist is an error for the caller, unlike a bad file inside the tree, which
// costs only a skip line.
TEST(ScanFolder, MissingRootFailsAndAPhotoRootIsThatPhoto) {
    ScratchFolder dir;
    const std::string missing = (dir / "nowhere").string();
    try {
        Scanner::scan_folder(missing);
        // Reached only when the scan returns normally, so a missing exception cannot pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::NotFound);
        EXPECT_EQ(std::string(e.what()), "Not found: " + missing);
    }

    testing::writeImage(dir / "one.jpg", testing::photoLike(16, 16, 1));
    fs::create_symlink(dir / "one.jpg", dir / "root-link.jpg");
    // Links are ignored inside a walk but followed when given as the root. Both roots must report
    // the path of one.jpg itself, not that of the link.
    for (const char* root : {"one.jpg", "root-link.jpg"}) {
        SCOPED_TRACE(root);
        const auto assets = Scanner::scan_folder(dir / root);
        ASSERT_EQ(assets.size(), 1u);
        EXPECT_EQ(assets[0].path, (dir / "one.jpg").string());
    }
    // An empty folder, and one without media, yield nothing.
    fs::create_directory(dir / "empty");
    EXPECT_TRUE(Scanner::scan_folder(dir / "empty").empty());
    // A root that is a link to a folder is followed.
    fs::create_directory(dir / "real");
    fs::copy_file(dir / "one.jpg", dir / "real" / "two.jpg");
    fs::create_symlink(dir / "real", dir / "folder-link");
    const auto viaLink = Scanner::scan_folder(dir / "folder-link");
    ASSERT_EQ(viaLink.size(), 1u);
    // The asset path runs through the real folder and not through folder-link, so the root is
    // resolved before the walk starts.
    EXPECT_EQ(viaLink[0].path, (dir / "real" / "two.jpg").string());
}

TEST(ScanFolder, UnreadableFolderIsSkippedSilently) {
    // Root can list a folder whatever its mode says, so the locked photo would be found and the
    // test would fail for no good reason.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ScratchFolder dir;
    testing::writeImage(dir / "seen.jpg", testing::photoLike(16, 16, 1));
    fs::create_directory(dir / "locked");
    testing::writeImage(dir / "locked" / "hidden.jpg", testing::photoLike(16, 16, 2));
    fs::permissions(dir / "locked", fs::perms::none);
    ::testing::internal::CaptureStderr();
    const auto assets = Scanner::scan_folder(dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Access is restored before the ASSERT below can leave the test early, because a folder
    // without permissions can be neither listed nor emptied by its owner.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].path, (dir / "seen.jpg").string());
}

// Unlike the walk, an explicit list follows links to files. Entries that are not media files are
// dropped without a message; a line is printed only for a media file that fails to load.
TEST(ScanFiles, FollowsLinksToFilesAndSkipsEverythingElseSilently) {
    ScratchFolder dir;
    testing::writeImage(dir / "a.jpg", testing::photoLike(16, 16, 1));
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    // The name passes as an image by its extension, so only a look at the file type on disk can
    // reject it. The link to it checks the same after resolving.
    fs::create_directory(dir / "folder.jpg");
    fs::create_symlink(dir / "folder.jpg", dir / "folder-link.jpg");
    testing::writeBytes(dir / "notes.txt", {'x'});
    testing::writeBytes(dir / "broken.jpg", {'x'});

    ::testing::internal::CaptureStderr();
    const auto none = Scanner::scan_files({(dir / "folder.jpg").string(), (dir / "folder-link.jpg").string(),
                                           (dir / "missing.jpg").string(), (dir / "notes.txt").string()});
    const auto empty = Scanner::scan_files({});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(empty.empty());

    ::testing::internal::CaptureStderr();
    const auto linked = Scanner::scan_files({(dir / "link.jpg").string(), (dir / "broken.jpg").string()});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tessaline: skip " + (dir / "broken.jpg").string() + ": Image error: not a JPEG file\n");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].path, (dir / "a.jpg").string());
}

// Loading has to be repeatable: hash, sharpness and date depend on the file alone, and the random
// id is the one field that may change.
TEST(LoadAsset, SameFileTwiceDiffersOnlyInItsId) {
    ScratchFolder dir;
    testing::writeImage(dir / "p.jpg", testing::photoLike(64, 48, 5));
    testing::setExif(dir / "p.jpg", {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:05:09"}});
    Asset first = AssetLoader::load_asset(dir / "p.jpg", AssetKind::Image);
    const Asset second = AssetLoader::load_asset(dir / "p.jpg", AssetKind::Image);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_EQ(first.sharpness, second.sharpness);
    EXPECT_EQ(first.captured_at, second.captured_at);
    first.id = second.id;
    EXPECT_EQ(first, second);
}

// The perceptual hash must survive resizing and stronger JPEG compression but still separate
// different pictures. The limit of 8 bits is the same one at which deduplicate treats two photos
// as duplicates.
TEST(LoadAsset, HalfSizeCopyHashesNearAndAnUnrelatedPhotoFar) {
    ScratchFolder dir;
    const cv::Mat photo = testing::photoLike(640, 480, 21);
    cv::Mat half;
    // Area averaging shrinks without aliasing, so the half-size copy keeps the coarse brightness
    // pattern of the original.
    cv::resize(photo, half, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    testing::writeImage(dir / "full.jpg", photo, {cv::IMWRITE_JPEG_QUALITY, 92});
    testing::writeImage(dir / "half.jpg", half, {cv::IMWRITE_JPEG_QUALITY, 70});
    testing::writeImage(dir / "other.jpg", testing::photoLike(640, 480, 22));
    const auto hash = [&](const char* name) { return *AssetLoader::load_asset(dir / name, AssetKind::Image).hash; };
    // XOR leaves a 1 wherever the hashes differ, and popcount counts those bits.
    EXPECT_LE(std::popcount(hash("full.jpg") ^ hash("half.jpg")), 8);
    EXPECT_GT(std::popcount(hash("full.jpg") ^ hash("other.jpg")), 8);
}

// Three arbitrary bytes are no video, yet the load succeeds with orientation 1 and no date,
// because nothing tries to decode them.
TEST(LoadAsset, VideoIsNeverDecodedAndFailsOnlyForItsPath) {
    ScratchFolder dir;
    testing::writeBytes(dir / "clip.mov", {1, 2, 3});
    const Asset video = AssetLoader::load_asset(dir / "clip.mov", AssetKind::Video);
    EXPECT_EQ(video.kind, AssetKind::Video);
    EXPECT_EQ(video.path, (dir / "clip.mov").string());
    EXPECT_EQ(video.orientation, 1u);
    EXPECT_FALSE(video.captured_at);
    // Even a missing video loads: nothing of it is read but its EXIF.
    EXPECT_EQ(AssetLoader::load_asset(dir / "gone.mov", AssetKind::Video).path, (dir / "gone.mov").string());
    try {
        // No such file is created. Since a missing video loads without error, as checked above,
        // the failure here can come only from the invalid byte in the name.
        AssetLoader::load_asset(dir / "bad\xfe.mov", AssetKind::Video);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid argument: path is not valid UTF-8");
    }
}

}  // namespace
}  // namespace tessaline
