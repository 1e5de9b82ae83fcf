/*
 * Checks how a problem report is put together: text is redacted, a version label and machine facts
 * are written, and everything is zipped into a private folder under the temporary directory. The
 * package tests build a real archive and read its entries back, so they cover redaction, report
 * order and file names together. The zip step is also run against small fake programs, to see how
 * exit codes and error output turn into exceptions. Tests share the package folder, so the one on
 * folder permissions removes and recreates it itself.
 */
#include "app/shell/ProblemReportPackage.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/brand/AppVersion.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "tests/app/shell/ShellTestFiles.h"
#include "tests/app/support/FakePrograms.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;
namespace P = ProblemReportPackage;
using testsupport::zipEntries;
using testsupport::zipEntry;

// Only forms the path; callers create the folder or plant the file where they need it.
fs::path scratch(const std::string& name) {
    return fs::path(QDir::tempPath().toStdString()) / "package-test" / name;
}

// Mirrors the per-user folder the packages are written to. The user id in the name gives each user
// a separate one. If the package code moves its folder, this must change with it.
fs::path packageRoot() {
    return fs::path(QDir::tempPath().toStdString()) / ("corvinelle-" + std::to_string(getuid()));
}

TEST(ProblemReportSanitize, RedactsHomeFoldersAndMediaNames) {
    const struct { QString in, out; } cases[] = {
        {"/Users/user1/Library/Logs/x", "/Users/<redacted>/Library/Logs/x"},
        {"file:///Users/user1/a", "/Users/<redacted>/a"},
        {"/Volumes/Disk/Trip/IMG_0001.HEIC", "/Volumes/Disk/Trip/<media>"},
        {"/Volumes/Disk/Trip/Summer.corvinelle", "/Volumes/Disk/Trip/<media>"},
        {"/x/scan.tiff and /x/scan.tif", "/x/<media> and /x/<media>"},
        {"file:///home/user1/a", "/home/<redacted>/a"},
        {"/HOME/Anna/x", "/home/<redacted>/x"},
        {"/media/user1/C/My Photo.JPG", "/media/<redacted>/C/<media>"},
        {"/run/media/user1/C/song.flac", "/run/media/<redacted>/C/<media>"},
        {"/srv/pics/a.webp", "/srv/pics/<media>"},
        {"/srv/old.tessaline", "/srv/<media>"},
        {"/Trip/My Photo.jpg", "/Trip/<media>"},
        {"open(\"/srv/a.png\") failed", "open(\"/srv/<media>\") failed"},
        {"Loading /srv/b.jpg failed", "Loading /srv/<media> failed"},
        {"a /home/u/x.mp3\nb /srv/y.txt", "a /home/<redacted>/<media>\nb /srv/y.txt"},
        // Libraries and other files stay readable.
        {"/usr/lib/libjpeg.so.62 /usr/lib/libpng16.so.16", "/usr/lib/libjpeg.so.62 /usr/lib/libpng16.so.16"},
        {"/srv/a.jpgx", "/srv/a.jpgx"},
        {"/Users/", "/Users/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(P::sanitizeCrashText(c.in), c.out);
    }
}

TEST(ProblemReportTexts, VersionLabelAndMachineSpecs) {
    EXPECT_EQ(P::versionLabel("1.2", "45"), "1.2 (45)");
    // An empty part is shown as a question mark, so the label keeps its shape.
    EXPECT_EQ(P::versionLabel("", ""), "? (?)");
    EXPECT_EQ(P::appVersionLabel(), brand::AppVersion::compactLabel());

    const QStringList lines = P::machineSpecsText().split(QLatin1Char('\n'));
    // Asserted and not merely expected, because the fixed indexes below would run past a shorter
    // list.
    ASSERT_EQ(lines.size(), 8);
    const QString keys[] = {"app_version", "bundle_id", "os",      "model",
                            "cpu_count",   "active_cpu_count", "ram_gb", "locale"};
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(lines[i].startsWith(keys[i] + ": ")) << lines[i].toStdString();
    EXPECT_EQ(lines[0], "app_version: " + P::appVersionLabel());
    EXPECT_EQ(lines[2], "os: " + QSysInfo::prettyProductName());
    // The machine model differs between computers, so the test asks only that something follows
    // the key.
    EXPECT_NE(lines[3], "model: ");
    // The first digit must be 1 to 9, so a count of zero fails here and for the active processors.
    EXPECT_TRUE(QRegularExpression(R"(^cpu_count: [1-9]\d*$)").match(lines[4]).hasMatch()) << lines[4].toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^active_cpu_count: [1-9]\d*$)").match(lines[5]).hasMatch());
    EXPECT_TRUE(QRegularExpression(R"(^ram_gb: \d+\.\d$)").match(lines[6]).hasMatch()) << lines[6].toStdString();
}

TEST(ProblemReportPackage, WithoutReportsHoldsTheFourFiles) {
    // Logged before the package is built, so that its breadcrumbs.log has a known line to look
    // for.
    CrashBreadcrumbs::log(QStringLiteral("package_probe"), QStringLiteral("test"));
    const P::Package package = P::buildPackage({});

    EXPECT_EQ(package.zip.parent_path(), packageRoot());
    // The time in the name uses hyphens where colons would normally stand, as in
    // Corvinelle-Crash-2026-01-01T00-00-00Z.zip.
    EXPECT_TRUE(QRegularExpression(R"(^Corvinelle-Crash-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.zip$)")
                    .match(QString::fromStdString(package.zip.filename().string()))
                    .hasMatch());
    QStringList entries = zipEntries(package.zip);
    // Sorting makes the check independent of the order in the archive. Capitals sort before small
    // letters, which puts README.txt first.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"README.txt", "breadcrumbs.log", "machine-specs.txt", "no-ips-found.txt"}));

    const QString label = P::appVersionLabel();
    // The expected text contains an ellipsis outside ASCII, so both sides are decoded from UTF-8
    // before they are compared.
    EXPECT_EQ(QString::fromUtf8(zipEntry(package.zip, "README.txt")),
              QString::fromUtf8("Corvinelle crash report (sanitized)\n"
                                "-----------------------------------\n"
                                "Paths under /home/\u2026 and media file names are redacted.\n"
                                "Contents: machine-specs.txt, breadcrumbs.log, crash-*.ips (if any).\n\n"
                                "App: ") +
                  label + "\nReports included: (none)");
    EXPECT_EQ(zipEntry(package.zip, "no-ips-found.txt"),
              QByteArray("No Corvinelle .ips/.crash file was found in DiagnosticReports.\n"
                         "This package may reflect an unclean exit (force quit or hard crash before the system "
                         "wrote a report)."));
    EXPECT_EQ(package.summary, "Corvinelle crash report\n\nVersion: " + label + "\nOS: " +
                                   QSysInfo::prettyProductName() +
                                   "\nDiagnostic reports: none found\n\nThe zip attachment is sanitized (no "
                                   "photo/music filenames or home-folder paths).");
    EXPECT_EQ(QString::fromUtf8(zipEntry(package.zip, "machine-specs.txt")), P::machineSpecsText());
    EXPECT_TRUE(zipEntry(package.zip, "breadcrumbs.log").contains("[test] package_probe\n"));
}

TEST(ProblemReportPackage, PacksReportsInOrderSanitisedAsUtf8) {
    const fs::path first = scratch("_usr_bin_corvinelle.1000.crash");
    // The core dump is a field whose value continues on lines that start with a space. Those lines
    // must vanish and the field read "(removed)", while the fields before and after it stay.
    testsupport::plantFile(first,
                           "ProblemType: Crash\nCoreDump: base64\n H4sICAAAAAAC/0NvcmVEdW1wAA==\n QUJD\n"
                           "ExecutablePath: /usr/bin/corvinelle\nPath: /home/anna/Trip/My Photo.jpg\n",
                           1700000000);
    const fs::path latin1 = scratch("second.crash");
    // The byte e9 is an accented e in Latin-1 and is not valid UTF-8 here. The packed copy must
    // hold the same letter as the two bytes c3 a9.
    testsupport::plantFile(latin1, "Caf\xe9 /home/anna/x.wav\n", 1700000000);
    // A folder stands where a report file is expected, so reading it yields no text. The report
    // must still get its entry, left empty.
    const fs::path folder = scratch("_usr_bin_corvinelle.0.crash");
    fs::create_directories(folder);

    // The first three reports name a path; the last has none and gives a command instead, whose
    // output becomes the contents. Three different kinds of source thus pass through the same
    // redaction.
    const std::vector<P::DiagnosticReport> reports{
        {"_usr_bin_corvinelle.1000.crash", 1700000000, first, {}},
        {"second.crash", 1700000000, latin1, {}},
        {"_usr_bin_corvinelle.0.crash", 0, folder, {}},
        {"corvinelle-2026-01-01T00-00-00Z.crash", 0, {}, {"/bin/sh", "-c", "printf 'Executable: /home/anna/bin/x\\n'"}},
    };
    const P::Package package = P::buildPackage(reports);

    const QStringList entries = zipEntries(package.zip);
    EXPECT_FALSE(entries.contains("no-ips-found.txt"));
    // Entries are numbered from 1 in the order of the list, followed by the report's own name.
    EXPECT_EQ(zipEntry(package.zip, "crash-1-_usr_bin_corvinelle.1000.crash"),
              QByteArray("ProblemType: Crash\nCoreDump: (removed)\nExecutablePath: /usr/bin/corvinelle\n"
                         "Path: /home/<redacted>/Trip/<media>\n"));
    EXPECT_EQ(zipEntry(package.zip, "crash-2-second.crash"), QByteArray("Caf\xc3\xa9 /home/<redacted>/<media>\n"));
    EXPECT_TRUE(entries.contains("crash-3-_usr_bin_corvinelle.0.crash"));
    EXPECT_EQ(zipEntry(package.zip, "crash-3-_usr_bin_corvinelle.0.crash"), QByteArray());
    EXPECT_EQ(zipEntry(package.zip, "crash-4-corvinelle-2026-01-01T00-00-00Z.crash"),
              QByteArray("Executable: /home/<redacted>/bin/x\n"));

    // The README and the summary list the names without the crash-N- prefix, in the same order as
    // the entries.
    const QString names = "_usr_bin_corvinelle.1000.crash, second.crash, _usr_bin_corvinelle.0.crash, "
                          "corvinelle-2026-01-01T00-00-00Z.crash";
    EXPECT_TRUE(QString::fromUtf8(zipEntry(package.zip, "README.txt")).endsWith("\nReports included: " + names));
    EXPECT_TRUE(package.summary.contains("\nDiagnostic reports: " + names + "\n\n"));
}

TEST(ProblemReportPackage, RefusesAFolderOthersCouldReachInTheTemporaryFolder) {
    const fs::path root = packageRoot();
    // An earlier test may have left the real folder behind, and a link cannot be created over it.
    fs::remove_all(root);
    fs::create_directories(scratch("elsewhere"));
    fs::create_directory_symlink(scratch("elsewhere"), root);
    try {
        P::buildPackage({});
        ADD_FAILURE() << "a planted link was followed";
    } catch (const std::runtime_error& e) {
        // The message must name the refused folder, so that a user can tell which one to look at.
        EXPECT_NE(std::string(e.what()).find(root.string()), std::string::npos) << e.what();
    }
    // The target being empty shows that nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(scratch("elsewhere")));
    // This removes the link itself and leaves its target alone.
    fs::remove(root);

    fs::create_directory(root);
    // Owner rights plus read and execute for the group make mode 0750. Even without write access
    // for others the folder must be refused.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_THROW(P::buildPackage({}), std::runtime_error);
    fs::remove_all(root);

    // Made afresh, private.
    EXPECT_NO_THROW(P::buildPackage({}));
    // The mask drops bits that are not permissions; what remains must be exactly 0700.
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ProblemReportZip, FailuresCarryTheStatusAndTheToolsErrorText) {
    testsupport::FakeProgramFolder fakes(scratch("bin"));
    const fs::path folder = scratch("zip-input");
    fs::create_directories(folder);
    const fs::path zip = scratch("out.zip");

    // The silent tool gives an empty message with its code 3. The second writes the byte ff, which
    // is not valid UTF-8, and the text becomes "zip failed". The loud one writes two mebibytes;
    // its null text means that only the length is compared, so the output must arrive uncut.
    const struct { const char* name; const char* body; int code; std::size_t textSize; const char* text; } cases[] = {
        {"silent", "exit 3", 3, 0, ""},
        {"not-utf8", "printf 'bad \\377' >&2\nexit 2", 2, 10, "zip failed"},
        // More than a pipe holds: the tool must not stall writing it.
        {"loud", "head -c 2097152 /dev/zero | tr '\\0' x >&2\nexit 1", 1, 2097152, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake stands in for the zip tool, since the program to run is the last argument of
        // zipDirectory.
        const fs::path program = fakes.add(c.name, c.body);
        try {
            P::zipDirectory(folder, zip, QString::fromStdString(program.string()));
            ADD_FAILURE() << "no error";
        } catch (const P::ZipError& e) {
            EXPECT_STREQ(e.domain(), "CrashReportService");
            EXPECT_EQ(e.code(), c.code);
            if (c.text) {
                EXPECT_STREQ(e.what(), c.text);
            } else {
                EXPECT_EQ(std::string(e.what()).size(), c.textSize);
            }
        }
    }

    try {
        P::zipDirectory(folder, zip, "/nonexistent/zip");
        // ADD_FAILURE records the missing exception without throwing, so neither handler below
        // mistakes it for one.
        ADD_FAILURE() << "no error";
    } catch (const P::ZipError&) {
        ADD_FAILURE() << "a start failure is not a status";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

}  // namespace
}  // namespace corvinelle::shell
