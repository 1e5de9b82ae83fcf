/*
 * Pins down three results for a file: its content identity, written as the size, a colon and a
 * 64-digit digest; whether its place counts as a lasting source; and the set of tokens built from
 * its path, source and content. Real files are written into a scratch folder for each test. The
 * digest of the three bytes "abc" recurs, as a computed identity, as the value that replaces a
 * stale one, and as the content token. Checks that need user attributes are left out or skipped
 * where the file system keeps none.
 */
#include "app/intake/ContentIdentity.h"

#include "app/document/ProjectStore.h"
#include "app/platform/desktop/ExtendedAttributes.h"
#include "tests/app/intake/ImportFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <set>

namespace corvinelle::intake::DropImport {
namespace {

using namespace testing;
namespace xattr = platform::desktop::ExtendedAttributes;
using Tokens = std::set<std::string>;

// Upper-case hex in 8-4-4-4-12 form. A file named drop-, this and an extension counts as transient
// below, while the same name with -2 before the extension counts as lasting.
constexpr char kUuid[] = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// 2'097'152 bytes are exactly two MiB, so a first and a last MiB still cover the whole file; one
// byte more leaves a byte between them. Both sides of that limit are held to literal values, so
// any change in what is hashed shows here.
TEST(ContentIdentity, HashesSmallFilesWholeAndSamplesLargeOnes) {
    const fs::path d = scratchDir("identity_values");
    writeFile(d / "probe", "");
    // The identities must come out right with or without attribute support, so the probe only
    // decides whether the cached copy is checked too.
    const bool attributes = xattr::write(d / "probe", "user.probe", "1");
    const struct {
        std::string bytes;
        const char* identity;
    } cases[] = {
        {"", "0:af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc"},
        {"abc", "3:b74ffbd3cb2a7ef1b7af06ef43ff7400fea78948dd7d10e226fbd1f4bb0737db"},
        {patternBytes(2'097'152), "2097152:b3e6724d7c882801b4958b36d937c8bec36af6cd44073d23993820366ef14a17"},
        {patternBytes(2'097'153), "2097153:c4b490212aa45b8430967c6fba0670b467b2791d29d4a9f2455770d789beeb8a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // The size in the name gives each case its own file, so an identity cached by one case
        // cannot answer for the next.
        const fs::path file = d / ("f" + std::to_string(c.bytes.size()));
        writeFile(file, c.bytes);
        EXPECT_EQ(contentIdentity(file), c.identity);
        if (attributes) {
            EXPECT_EQ(xattr::read(file, contentIdXAttr), c.identity);  // cached on the file
        }
    }
}

TEST(ContentIdentity, LargeFilesDifferingOnlyMidFileAreEqual) {
    const fs::path d = scratchDir("identity_sampled");
    std::string bytes = patternBytes(3'000'000);
    writeFile(d / "a", bytes);
    // With 3'000'000 bytes the first MiB ends at 1'048'576 and the last begins at 1'951'424, so
    // this offset lies in neither.
    bytes[1'500'000] ^= 0x55;  // between the first and the last MiB
    writeFile(d / "b", bytes);
    // File c carries both changes. As a and b have equal identities, the last byte alone must
    // account for the difference between a and c.
    bytes[bytes.size() - 1] ^= 0x55;
    writeFile(d / "c", bytes);
    EXPECT_EQ(contentIdentity(d / "a"), contentIdentity(d / "b"));
    EXPECT_NE(contentIdentity(d / "a"), contentIdentity(d / "c"));
}

TEST(ContentIdentity, TrustsACachedValueUnlessItsSizeIsStale) {
    const fs::path d = scratchDir("identity_cached");
    const fs::path file = d / "x.jpg";
    writeFile(file, "abc");
    if (!xattr::write(file, contentIdXAttr, "hello")) GTEST_SKIP() << "the build folder keeps no user attributes";
    // The true identity of the file's three bytes. The other digest below has the right size but
    // the wrong hash, so it can only come back if the contents are not hashed again.
    const std::string fresh = "3:b74ffbd3cb2a7ef1b7af06ef43ff7400fea78948dd7d10e226fbd1f4bb0737db";
    const std::string otherDigest = "3:" + std::string(64, 'e');
    // A value without the size-and-digest form is kept as it is, while one of that form is kept
    // only if its size matches. The last size, about 1e20, exceeds 2^64 - 1, about 1.8e19, and
    // must lead to a fresh value rather than wrap round or pass as free text.
    const struct {
        std::string cached;
        std::string expected;
    } cases[] = {
        {"hello", "hello"},                              // someone's own text stays
        {otherDigest, otherDigest},                      // the right size: trusted, not read again
        {"5:" + std::string(64, 'e'), fresh},            // written before an edit changed the size
        {"", fresh},                                     // empty counts as absent
        {"\xff\xfe", fresh},                             // not UTF-8 counts as absent
        {"99999999999999999999:" + std::string(64, 'e'), fresh},  // a size beyond 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cached);
        // Stops on failure, since the case would otherwise test the value left by the one before.
        ASSERT_TRUE(xattr::write(file, contentIdXAttr, c.cached));
        EXPECT_EQ(contentIdentity(file), c.expected);
        // The attribute must end up equal to the answer: a kept value stays untouched and a
        // rejected one is overwritten.
        EXPECT_EQ(xattr::read(file, contentIdXAttr), c.expected);
    }
}

TEST(ContentIdentity, NoneForWhatIsNoReadableRegularFile) {
    const fs::path d = scratchDir("identity_none");
    ASSERT_EQ(::mkfifo((d / "pipe.jpg").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(contentIdentity(d / "pipe.jpg"), std::nullopt);  // would block if it waited for a writer
    // Nothing opens the pipe for writing, so a blocking open for reading would wait; the bound
    // also rules out an answer that comes only after a long delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(contentIdentity(d / "missing.jpg"), std::nullopt);
    EXPECT_EQ(contentIdentity(d), std::nullopt);
}

TEST(StableSource, TransientPlacesAndTheImportFolder) {
    const fs::path d = scratchDir("stable_places");
    // Several paths below d are expected to be stable, which cannot hold if the scratch folder
    // itself lies in a transient place.
    SKIP_UNLESS_STABLE(d);
    const fs::path support = document::ProjectStore::applicationSupportDir();
    fs::create_directories(d / "tmpdir-root");
    fs::create_directories(d / "runtime");
    // The folder counts as transient because the variable points at it. Its neighbour
    // tmpdir-root-2 stays stable, so paths must be compared by whole components and not as string
    // prefixes.
    const ScopedEnv tmpdir("TMPDIR", (d / "tmpdir-root").string());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", (d / "runtime").string());
    // None of the .jpg files is created here, so the answers must come from the paths alone.
    const struct {
        fs::path path;
        bool stable;
    } cases[] = {
        {d / "home/Pictures/a.jpg", true},
        {d / "home/tmp/a.jpg", true},  // a folder named tmp in a home is the user's
        {d / "home/x/Temp/a.jpg", false},
        {d / "home/TMPDIR/a.jpg", false},
        {d / "home/var/folders/a.jpg", false},
        {d / "tmpdir-root/a.jpg", false},
        {d / "tmpdir-root", false},
        {d / "tmpdir-root-2/a.jpg", true},
        {d / "runtime/doc/1234/a.jpg", false},
        {"/var/tmp/a.jpg", false},
        {fs::path(P_tmpdir) / "a.jpg", false},
        {d / (std::string("drop-") + kUuid + ".jpg"), false},
        {d / (std::string("drop-") + kUuid + "-2.jpg"), true},
        {importsDir() / "a.jpg", false},
        {importsDir(), false},
        {support / "ImportsOld/a.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isStableSourceURL(c.path), c.stable);
    }
}

// The path token is present in each case, the source token only for a stable place or a recorded
// source, and the content token only if the file can be read.
TEST(IdentityTokens, NamePathSourceAndContent) {
    const fs::path d = scratchDir("tokens");
    SKIP_UNLESS_STABLE(d);
    fs::create_directories(d / "home");
    fs::create_directories(d / "tmpdir-root");
    fs::create_directories(d / "x/Temp");
    const ScopedEnv tmpdir("TMPDIR", (d / "tmpdir-root").string());
    const std::string abc = "content:3:b74ffbd3cb2a7ef1b7af06ef43ff7400fea78948dd7d10e226fbd1f4bb0737db";
    const fs::path drop = d / (std::string("drop-") + kUuid + ".jpg");
    // All four files hold the same bytes, so they share one content token and differ only in the
    // tokens made from their places.
    for (const fs::path& p : {d / "home/a.jpg", d / "tmpdir-root/a.jpg", d / "x/Temp/a.jpg", drop}) writeFile(p, "abc");
    fs::create_symlink(d / "home/a.jpg", d / "link.jpg");

    const auto path = [](const fs::path& p) { return "path:" + p.string(); };
    const auto source = [](const fs::path& p) { return "source:" + p.string(); };
    EXPECT_EQ(identityTokens(d / "home/a.jpg"), (Tokens{path(d / "home/a.jpg"), source(d / "home/a.jpg"), abc}));
    EXPECT_EQ(identityTokens(d / "tmpdir-root/a.jpg"), (Tokens{path(d / "tmpdir-root/a.jpg"), abc}));
    EXPECT_EQ(identityTokens(d / "x/Temp/a.jpg"), (Tokens{path(d / "x/Temp/a.jpg"), abc}));
    EXPECT_EQ(identityTokens(drop), (Tokens{path(drop), abc}));
    // Equal sets mean that even the path token names the target and that the link's own path
    // appears nowhere.
    EXPECT_EQ(identityTokens(d / "link.jpg"), identityTokens(d / "home/a.jpg"));  // the link's target
    // A missing file in a stable place keeps its path and source tokens and loses only the content
    // token.
    EXPECT_EQ(identityTokens(d / "home/gone.jpg"), (Tokens{path(d / "home/gone.jpg"), source(d / "home/gone.jpg")}));

    // A recorded source of white space only counts as absent; a real one replaces "source:" P.
    if (!xattr::write(d / "home/a.jpg", sourcePathXAttr, "  \n")) GTEST_SKIP() << "no user attributes here";
    EXPECT_EQ(identityTokens(d / "home/a.jpg"), (Tokens{path(d / "home/a.jpg"), source(d / "home/a.jpg"), abc}));
    xattr::write(d / "home/a.jpg", sourcePathXAttr, " /s/./b.jpg\n");
    // The recorded text is trimmed and normalised, so " /s/./b.jpg\n" becomes /s/b.jpg. It gives a
    // source token and a second path token, while the file's own path token stays.
    EXPECT_EQ(identityTokens(d / "home/a.jpg"), (Tokens{path(d / "home/a.jpg"), "path:/s/b.jpg", "source:/s/b.jpg", abc}));
}

}  // namespace
}  // namespace corvinelle::intake::DropImport
