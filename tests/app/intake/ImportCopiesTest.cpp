/*
 * Checks how dropped or imported files become lasting copies in the import folder, and what those
 * copies are called. The first three tests call the naming helpers directly. The rest use a
 * fixture that starts each test with an empty import folder, build sources in a scratch folder,
 * import them singly or as a batch, then check the returned path, the bytes, the extended
 * attributes and the folder's listing. Reuse depends on two facts stored as attributes, the source
 * path and the content identity, so tests keep file contents distinct unless a match is wanted.
 * Pointing TMPDIR at a scratch subfolder turns the files below it into transient sources.
 */
#include "app/intake/ImportCopies.h"

#include "app/document/ProjectStore.h"
#include "app/intake/ContentIdentity.h"
#include "app/intake/MediaKind.h"
#include "app/intake/MediaTypes.h"
#include "app/platform/desktop/ExtendedAttributes.h"
#include "tests/app/intake/ImportFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

// POSIX leaves this declaration to the program. spawnAndWait passes it on so that children inherit
// PATH and the rest of the environment.
extern char** environ;

namespace corvinelle::intake::DropImport {
namespace {

using namespace testing;
namespace xattr = platform::desktop::ExtendedAttributes;

// Uppercase hex in groups of 8-4-4-4-12, so "drop-" plus this text has the shape kDropName accepts
// and is taken for a generated name.
constexpr char kUuid[] = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::regex kDropName("drop-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Entry 0 is the plain name, and entry i holds the number i + 1 for i from 1 to 98, so "-2" sits
// at 1 and "-99" at 98. From entry 99 on, the suffix is random hex instead of a count.
TEST(ImportNames, NumberedThenEightDigitsOfAFreshUuid) {
    const auto names = importNameCandidates("x", "jpg");
    ASSERT_GE(names.size(), 100u);
    EXPECT_EQ(names[0], "x.jpg");
    EXPECT_EQ(names[1], "x-2.jpg");
    EXPECT_EQ(names[98], "x-99.jpg");
    for (std::size_t i = 99; i < names.size(); ++i) EXPECT_TRUE(std::regex_match(names[i], std::regex("x-[0-9A-F]{8}\\.jpg"))) << names[i];
    EXPECT_NE(names[99], names[100]);
    // With an empty extension no dot is added, and the number goes straight onto the name.
    const auto bare = importNameCandidates("Holiday", "");
    EXPECT_EQ(bare[0], "Holiday");
    EXPECT_EQ(bare[1], "Holiday-2");
}

TEST(ImportNames, SanitisedAndCutAtWholeCharacters) {
    // Three emoji of four bytes and two joiners of three bytes: 3 x 4 + 2 x 3 = 18. Cutting by
    // bytes or by code points would split it.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one grapheme, 18 bytes
    // A run of forbidden characters becomes a single dash, but a name made of nothing else becomes
    // empty, which the caller must handle. Spaces and inner dots survive, even at the ends. The
    // limit of 120 counts graphemes, so 120 families stay whole at 2160 bytes. A byte that is not
    // valid UTF-8 turns into U+FFFD.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a:b*c", "a-b-c"},
        {"a/\\?%*|\"<>b", "a-b"},
        {"::**", ""},
        {"  spaced . dots  ", "  spaced . dots  "},
        {std::string(200, 'a'), std::string(120, 'a')},
        {repeat(family, 130), repeat(family, 120)},
        {"caf\xE9", "caf\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sanitizeImportBaseName(c.in), c.out);
    }
    // 120 CJK characters are 360 bytes: cut to what fits beside "-XXXXXXXX.jpg" in 255 bytes.
    EXPECT_EQ(importNameCandidates(repeat("\u6F22", 120), "jpg")[0], repeat("\u6F22", 80) + ".jpg");
    // The 13 bytes of the longest suffix are reserved even for the plain first name, so every
    // later candidate can share one base. A fourteenth family would need 14 x 18 + 13 = 265 bytes;
    // likewise an 81st CJK character above would need 81 x 3 + 13 = 256, one too many.
    const std::string fitted = importNameCandidates(repeat(family, 120), "jpg")[0];
    EXPECT_EQ(fitted, repeat(family, 13) + ".jpg");  // 13 x 18 + 13 <= 255, never half a family
}

TEST(ImportNames, BaseNameFromTheSourceThenThePreferredName) {
    const std::string generated = std::string("drop-") + kUuid;
    EXPECT_EQ(resolveImportBaseName("Beach.PNG", std::nullopt, "png"), "Beach");
    // The surrounding blanks and the newline are trimmed here, as sanitizeImportBaseName keeps
    // spaces. The source's own name is usable, so the preferred name is ignored.
    EXPECT_EQ(resolveImportBaseName(" a:b.jpg \n", "Other.jpg", "jpg"), "a-b");
    // A generated source name says nothing to the user, so it gives way to the preferred one. If
    // that is blank or absent, as in the next two checks, a new generated name is made instead of
    // reusing the old one.
    EXPECT_EQ(resolveImportBaseName(generated + ".mov", "Holiday.mov", "mov"), "Holiday");
    EXPECT_EQ(resolveImportBaseName(generated, "  ", "jpg").substr(0, 5), "drop-");
    EXPECT_NE(resolveImportBaseName(generated, std::nullopt, "jpg"), generated);  // a fresh one
    // Sanitising leaves nothing of "::**", which leads to a generated name rather than an empty
    // one.
    EXPECT_TRUE(std::regex_match(resolveImportBaseName("::**.jpg", std::nullopt, "jpg"), kDropName));
    EXPECT_EQ(resolveImportBaseName(".jpg", std::nullopt, "jpg"), ".jpg");  // nothing but an extension
}

class ImportCopiesTest : public ::testing::Test {
protected:
    // Copies left by an earlier test would be found again by source or content, or would occupy
    // names the next test expects to be free. The kind cache is cleared too because tests reuse
    // paths such as x.jpg with other contents.
    void SetUp() override {
        clearImports();
        MediaKind::clearKindCache();
    }
};

TEST_F(ImportCopiesTest, CopyCarriesProvenanceAndTheSourcesAttributes) {
    const fs::path d = scratchDir("copy_provenance");
    // The source path is recorded only for a stable source, so the attribute checks below cannot
    // hold in a temporary place.
    SKIP_UNLESS_STABLE(d);
    const fs::path source = d / "photo.jpg";
    writeFile(source, patternBytes(5000));
    if (!xattr::write(source, "user.test", "kept")) GTEST_SKIP() << "the build folder keeps no user attributes";
    fs::create_symlink(source, d / "link.jpg");

    const auto copy = stabilizeImportedFile(d / "link.jpg");
    // The copy takes its name from the link that was dropped, while the recorded source further
    // down is the file the link points to.
    ASSERT_EQ(copy, importsDir() / "link.jpg");
    EXPECT_EQ(readFile(*copy), patternBytes(5000));
    const auto identity = contentIdentity(source);
    EXPECT_EQ(xattr::read(*copy, contentIdXAttr), identity);
    EXPECT_EQ(xattr::read(*copy, sourcePathXAttr), source.string());  // the link resolved
    EXPECT_EQ(xattr::read(*copy, "user.test"), "kept");
    // The copy answers to its own path and to its source's path, the latter under both "path:" and
    // "source:", and to its content identity. Any of the four lets it be recognised as the same
    // item.
    EXPECT_EQ(identityTokens(*copy), (std::set<std::string>{"path:" + copy->string(), "path:" + source.string(),
                                                             "source:" + source.string(), "content:" + *identity}));
    EXPECT_EQ(importNames(), std::vector<std::string>{"link.jpg"});
}

TEST_F(ImportCopiesTest, ExtensionFollowsContentAndPreferredName) {
    const fs::path d = scratchDir("copy_extensions");
    // Distinct sizes, so no file is found again as another's earlier copy.
    testsupport::writeJpegImage(d / "Beach", 32, 24);
    testsupport::writeJpegImage(d / "Still", 34, 24);
    testsupport::writeJpegImage(d / "IMG_1.jpeg", 36, 24);
    testsupport::VideoClipSpec clip;
    clip.frameCount = 3;
    testsupport::writeVideoClip(d / "clip.jpg", clip);
    clip.container = "mov";
    testsupport::writeVideoClip(d / "movie.jpg", clip);
    const fs::path generated = d / (std::string("drop-") + kUuid + ".mov");
    // The container is still "mov", so without another width this clip could hold the same bytes
    // as movie.jpg and be found as its copy.
    clip.width = 80;
    testsupport::writeVideoClip(generated, clip);
    const fs::path odd = d / "::**.jpg";
    testsupport::writeJpegImage(odd, 38, 24);
    const fs::path latin1 = d / "caf\xE9.jpg";
    testsupport::writeJpegImage(latin1, 40, 24);

    const fs::path imports = importsDir();
    // The bytes are JPEG, yet the preferred name's extension wins, in lower case. The next line
    // has no preferred name and no extension, so there the content supplies "jpg".
    EXPECT_EQ(stabilizeImportedFile(d / "Beach", "Beach.PNG"), imports / "Beach.png");
    EXPECT_EQ(stabilizeImportedFile(d / "Still"), imports / "Still.jpg");
    // No file has this exact name on a case-sensitive file system; IMG_1.jpeg is found in its
    // place and its extension kept. IMG_2 has no such neighbour, so the result is empty.
    EXPECT_EQ(stabilizeImportedFile(d / "IMG_1.JPG"), imports / "IMG_1.jpeg");
    EXPECT_EQ(stabilizeImportedFile(d / "IMG_2.JPG"), std::nullopt);
    // Video bytes behind a ".jpg" name: the content overrides the misleading extension, and the
    // container decides between mp4 and mov.
    EXPECT_EQ(stabilizeImportedFile(d / "clip.jpg"), imports / "clip.mp4");
    EXPECT_EQ(stabilizeImportedFile(d / "movie.jpg"), imports / "movie.mov");
    EXPECT_TRUE(MediaKind::isVideo(imports / "clip.mp4"));
    EXPECT_EQ(stabilizeImportedFile(generated, "Holiday.mov"), imports / "Holiday.mov");
    const auto oddCopy = stabilizeImportedFile(odd);
    ASSERT_TRUE(oddCopy);
    // The 36 characters are 32 hex digits and four dashes.
    EXPECT_TRUE(std::regex_match(oddCopy->filename().string(), std::regex("drop-[-0-9A-F]{36}\\.jpg")));
    EXPECT_EQ(stabilizeImportedFile(latin1), imports / "caf\uFFFD.jpg");
}

TEST_F(ImportCopiesTest, TakenNamesAreNeverReplaced) {
    const fs::path d = scratchDir("copy_names");
    fs::create_directories(d / "tmpdir-root");
    const ScopedEnv tmpdir("TMPDIR", (d / "tmpdir-root").string());
    // SetUp removed the folder and an ofstream does not create one, so the writes below rely on
    // this call to bring it back.
    const fs::path imports = importsDir();
    writeFile(imports / "x.jpg", "first");
    // Together with x.jpg this takes all 99 counted names, which forces the import onto the random
    // suffix. None of these files holds "new bytes", so none can be reused by content. The new
    // copy then makes the total of 100.
    for (int n = 2; n <= 99; ++n) writeFile(imports / ("x-" + std::to_string(n) + ".jpg"), "n" + std::to_string(n));
    writeFile(d / "tmpdir-root/x.jpg", "new bytes");

    const auto copy = stabilizeImportedFile(d / "tmpdir-root/x.jpg");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(std::regex_match(copy->filename().string(), std::regex("x-[0-9A-F]{8}\\.jpg"))) << *copy;
    EXPECT_EQ(readFile(*copy), "new bytes");
    EXPECT_EQ(readFile(imports / "x.jpg"), "first");
    EXPECT_EQ(readFile(imports / "x-99.jpg"), "n99");
    EXPECT_EQ(importNames().size(), 100u);  // nothing hidden left behind
}

TEST_F(ImportCopiesTest, EarlierCopiesAreFoundBySourceAndByContent) {
    const fs::path d = scratchDir("copy_reuse");
    SKIP_UNLESS_STABLE(d);
    fs::create_directories(d / "tmpdir-root");
    const fs::path stable = d / "a.jpg";
    writeFile(stable, "one");
    const auto first = stabilizeImportedFile(stable);
    ASSERT_TRUE(first);
    writeFile(stable, "one, edited");  // the same place: still the same import
    // The recorded source path is enough for a match even though the bytes changed, so no second
    // copy is made.
    EXPECT_EQ(stabilizeImportedFile(stable), first);

    const ScopedEnv tmpdir("TMPDIR", (d / "tmpdir-root").string());
    writeFile(d / "tmpdir-root/t1.jpg", "same bytes");
    const auto byContent = stabilizeImportedFile(d / "tmpdir-root/t1.jpg");
    ASSERT_TRUE(byContent);
    EXPECT_EQ(xattr::read(*byContent, sourcePathXAttr), std::nullopt);  // transient: no source kept
    // An entry of another size is passed over unread; one of the same size is read and differs.
    writeFile(importsDir() / "other-size.jpg", "longer other bytes");
    // Ten bytes, like "same bytes", so size alone cannot rule it out; "longer other bytes" has 18.
    writeFile(importsDir() / "same-size.jpg", "SAME BYTES");
    writeFile(d / "tmpdir-root/t2.jpg", "same bytes");
    EXPECT_EQ(stabilizeImportedFile(d / "tmpdir-root/t2.jpg"), byContent);
    // No identity was stored on this entry, which shows that the search did not hash it.
    EXPECT_EQ(xattr::read(importsDir() / "other-size.jpg", contentIdXAttr), std::nullopt);
    EXPECT_EQ(importNames(), (std::vector<std::string>{"a.jpg", "other-size.jpg", "same-size.jpg", "t1.jpg"}));
}

TEST_F(ImportCopiesTest, FoldersAndTheImportFolderItself) {
    const fs::path d = scratchDir("copy_folders");
    SKIP_UNLESS_STABLE(d);
    fs::create_directories(d / "Holiday/day 2");
    writeFile(d / "Holiday/a.jpg", "a");
    writeFile(d / "Holiday/day 2/b.jpg", "b");
    // The trailing slash makes the path's last component empty, so the name has to be taken from
    // the folder before it.
    const auto folder = stabilizeImportedFile(d / "Holiday/");
    ASSERT_EQ(folder, importsDir() / "Holiday");  // its own name, no photo extension
    EXPECT_EQ(readFile(*folder / "day 2/b.jpg"), "b");
    EXPECT_EQ(stabilizeImportedFile(d / "Holiday"), folder);  // found again by its source

    // Inside the import folder with the right extension: used where it lies, provenance added.
    writeFile(importsDir() / "here.jpg", "here");
    EXPECT_EQ(stabilizeImportedFile(importsDir() / "here.jpg"), importsDir() / "here.jpg");
    EXPECT_EQ(xattr::read(importsDir() / "here.jpg", contentIdXAttr), contentIdentity(importsDir() / "here.jpg"));
    // A sibling whose name merely begins like it is outside.
    const fs::path sibling = document::ProjectStore::applicationSupportDir() / "ImportsOld";
    fs::create_directories(sibling);
    writeFile(sibling / "old.jpg", "old");
    // Being inside the import folder must be decided by whole path components; a plain text prefix
    // would match here and leave the file uncopied.
    EXPECT_EQ(stabilizeImportedFile(sibling / "old.jpg"), importsDir() / "old.jpg");
    EXPECT_EQ(xattr::read(importsDir() / "old.jpg", sourcePathXAttr), (sibling / "old.jpg").string());
}

TEST_F(ImportCopiesTest, OtherKindsOfFileAreUsedWhereTheyLie) {
    const fs::path d = scratchDir("copy_fifo");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // The import must therefore tell from the file's type alone that it should hand the path back.
    ASSERT_EQ(::mkfifo((d / "x.jpg").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stabilizeImportedFile(d / "x.jpg"), d / "x.jpg");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(importNames().empty());
}

TEST_F(ImportCopiesTest, DroppedPathsInOrderOnceEach) {
    const fs::path d = scratchDir("copy_list");
    writeFile(d / "a.jpg", "a");
    writeFile(d / "b.jpg", "b");
    const fs::path imports = importsDir();
    fs::create_symlink(d / "b.jpg", d / "link.jpg");
    // The missing path yields nothing. The second b.jpg and the link both lead to the copy already
    // listed, so the result keeps the order of first mention: b, then a.
    const auto got = stabilizeFileURLs({d / "b.jpg", d / "missing.png", d / "b.jpg", d / "a.jpg", d / "link.jpg"});
    EXPECT_EQ(got, (std::vector<fs::path>{imports / "b.jpg", imports / "a.jpg"}));
    EXPECT_EQ(importNames(), (std::vector<std::string>{"a.jpg", "b.jpg"}));  // one copy each
    EXPECT_TRUE(stabilizeFileURLs({}).empty());
}

TEST_F(ImportCopiesTest, ABatchFindsEarlierCopiesAndItsOwn) {
    const fs::path d = scratchDir("copy_batch");
    SKIP_UNLESS_STABLE(d);
    fs::create_directories(d / "tmpdir-root");
    writeFile(d / "kept.jpg", "kept");
    const auto kept = stabilizeImportedFile(d / "kept.jpg");
    ASSERT_TRUE(kept);
    writeFile(d / "kept.jpg", "kept, edited");  // found again by its place, not its bytes
    // Placed by hand: no identity cached, so it is read whole, once, and found by content.
    writeFile(importsDir() / "by-hand.jpg", "hand bytes");

    const ScopedEnv tmpdir("TMPDIR", (d / "tmpdir-root").string());
    for (int i = 0; i < 12; ++i) writeFile(d / "tmpdir-root" / ("twin" + std::to_string(i) + ".jpg"), "twin bytes");
    writeFile(d / "tmpdir-root/hand.jpg", "hand bytes");
    writeFile(d / "tmpdir-root/hand2.jpg", "hand bytes");
    std::vector<fs::path> batch{d / "kept.jpg", d / "tmpdir-root/hand.jpg"};
    for (int i = 0; i < 12; ++i) batch.push_back(d / "tmpdir-root" / ("twin" + std::to_string(i) + ".jpg"));
    batch.push_back(d / "tmpdir-root/hand2.jpg");
    const auto got = stabilizeFileURLs(batch);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], *kept);
    EXPECT_EQ(got[1], importsDir() / "by-hand.jpg");
    // Twelve files of the same bytes in one batch: copied at most once per worker racing on it,
    // and every later one finds a copy rather than adding its own.
    const auto names = importNames();
    // A copy keeps its source's base name, so this prefix counts the twins and leaves out kept.jpg
    // and by-hand.jpg.
    const auto twins = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("twin"); });
    EXPECT_GE(twins, 1);
    EXPECT_LE(twins, 4);
    // The 2 stands for kept.jpg and by-hand.jpg. hand2.jpg resolves to by-hand.jpg again and is
    // dropped as a repeat, and each twin copy is listed once.
    EXPECT_EQ(got.size(), 2u + std::size_t(twins));

    // A second batch adds nothing: every twin finds the same copy.
    const auto again = stabilizeFileURLs(batch);
    // Even if the first batch left several twin copies, all twelve sources must now settle on one
    // of them, giving kept, by-hand and a single twin.
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], *kept);
    EXPECT_EQ(again[1], importsDir() / "by-hand.jpg");
    EXPECT_EQ(importNames(), names);
}

TEST_F(ImportCopiesTest, ConcurrentCopiesOfOneNameStayIntact) {
    const fs::path d = scratchDir("copy_threads");
    constexpr int kThreads = 16;
    for (int i = 0; i < kThreads; ++i) {
        fs::create_directories(d / std::to_string(i));
        // The same file name in every folder makes the threads compete for x.jpg and its numbered
        // forms. The leading number makes the bytes differ, so no thread can reuse another's copy
        // by content.
        writeFile(d / std::to_string(i) / "x.jpg", "photo " + std::to_string(i) + patternBytes(40'000));
    }
    (void)contentTypeForExtension("jpg");  // the MIME database loads once, before the threads
    std::vector<std::optional<fs::path>> copies(kThreads);
    {
        // Each thread writes only its own slot of a vector that is already full size, so no lock
        // is needed. The block's end joins the threads before the slots are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { copies[std::size_t(i)] = stabilizeImportedFile(d / std::to_string(i) / "x.jpg"); });
    }
    std::set<fs::path> distinct;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(copies[std::size_t(i)]);
        EXPECT_EQ(copies[std::size_t(i)]->parent_path(), importsDir());
        EXPECT_EQ(readFile(*copies[std::size_t(i)]), "photo " + std::to_string(i) + patternBytes(40'000));
        distinct.insert(*copies[std::size_t(i)]);
    }
    EXPECT_EQ(distinct.size(), std::size_t(kThreads));
    // As many entries as threads also means that no temporary file was left behind.
    EXPECT_EQ(importNames().size(), std::size_t(kThreads));
}

// Returns the child's exit status, or -1 if it could not be started or did not exit normally, for
// instance after a signal. The pointers in args refer to argv's own strings, which is taken by
// value so that they are writable and outlive the call.
int spawnAndWait(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// ramfs keeps no user attributes (unlike tmpfs since Linux 6.6). The test runs itself again in a
// private mount namespace with a ramfs mounted over a scratch folder; 77 when that cannot be had.
int runInRamfsNamespace(const fs::path& mountPoint, const std::string& filter) {
    std::vector<std::string> unshare{"unshare", "--mount", "--propagation", "private"};
    // Mounting needs root's rights; for another user this maps the caller to root within a new
    // user namespace.
    if (::geteuid() != 0) unshare.push_back("--map-root-user");
    // Running "true" first separates a refused namespace, which means skip, from a failure of the
    // real run.
    auto probe = unshare;
    probe.push_back("true");
    if (spawnAndWait(probe) != 0) return 77;
    auto run = unshare;
    // The second "sh" fills $0, so the mount point is $1, the test program $2 and the filter $3.
    // The program's path is resolved here because /proc/self/exe names whichever process reads it.
    // exec replaces the shell, so the test's exit status is passed on unchanged, and 77 reports a
    // failed mount.
    for (const std::string& a : {std::string("sh"), std::string("-c"),
                                 std::string("mount -t ramfs corvinelle-test \"$1\" 2>/dev/null || exit 77; "
                                             "CORVINELLE_RAMFS_SCRATCH=\"$1\" exec \"$2\" --gtest_filter=\"$3\""),
                                 std::string("sh"), mountPoint.string(), fs::read_symlink("/proc/self/exe").string(),
                                 filter})
        run.push_back(a);
    return spawnAndWait(run);
}

TEST_F(ImportCopiesTest, SourceWithoutUserAttributesIsCopiedWithProvenance) {
    // The variable is set only in the child that runInRamfsNamespace starts. That child does the
    // actual checks and returns, so it does not spawn itself again.
    if (const char* mounted = std::getenv("CORVINELLE_RAMFS_SCRATCH")) {
        const fs::path source = fs::path(mounted) / "photo.jpg";
        writeFile(source, patternBytes(3000));
        ASSERT_FALSE(xattr::write(source, "user.test", "1")) << "expected a file system without user attributes";
        const auto identity = contentIdentity(source);
        ASSERT_TRUE(identity);
        const auto copy = stabilizeImportedFile(source);
        ASSERT_EQ(copy, importsDir() / "photo.jpg");
        EXPECT_EQ(xattr::read(*copy, contentIdXAttr), identity);
        EXPECT_EQ(xattr::read(*copy, sourcePathXAttr), source.string());
        std::string edited = patternBytes(3000);
        // Flips the lowest bit of the first byte, 3 to 2. The source cannot store a cached
        // identity, so the next call has to reflect the new bytes.
        edited[0] ^= 1;  // same size: only a fresh hash can notice
        writeFile(source, edited);
        EXPECT_NE(contentIdentity(source), identity);
        EXPECT_EQ(stabilizeImportedFile(source), copy);  // by its recorded source
        return;
    }
    const fs::path d = scratchDir("copy_ramfs");
    SKIP_UNLESS_STABLE(d);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names just this test, so the child runs nothing else from the suite.
    const int status = runInRamfsNamespace(d, std::string(info->test_suite_name()) + "." + info->name());
    if (status == 77) GTEST_SKIP() << "no private mount namespace with a ramfs here (unshare or mount refused)";
    EXPECT_EQ(status, 0) << "the run inside the mount namespace failed";
}

}  // namespace
}  // namespace corvinelle::intake::DropImport
