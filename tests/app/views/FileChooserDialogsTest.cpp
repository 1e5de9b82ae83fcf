/*
 * Operates the application's file dialogs by code: a test asks FileChooserDialogs for a path,
 * finds the QFileDialog under the parent window, fills it in, and accepts or rejects it. The
 * choose calls return before there is an answer, which comes later through a callback. Tests
 * therefore run the event loop twice, first until the dialog is visible and then until the
 * callback has stored its answer. They reach into Qt's own dialog widgets, so they need Qt's
 * dialog rather than the platform's.
 */
#include "app/views/FileChooserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace corvinelle::views {
namespace {

// The suite runs without an application object of its own; dialogs need one.
QApplication& application() {
    // QApplication keeps references to argc and argv for as long as it lives, so both must be
    // static.
    static int argc = 1;
    static char name[] = "test_app_views";
    static char* argv[] = {name, nullptr};
    static QApplication* app =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? nullptr : new QApplication(argc, argv);
    // app is null when a QApplication already existed; that one is returned instead. An
    // application created here is never deleted and serves the later tests too.
    return app ? *app : *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Returns the first visible file dialog below parent, or null after 100 rounds. The 20 ms is a cap
// for one round, not a pause: processEvents returns as soon as nothing is pending.
QFileDialog* openDialog(QWidget& parent) {
    for (int i = 0; i < 100; ++i) {
        if (auto* dialog = parent.findChild<QFileDialog*>(); dialog && dialog->isVisible()) return dialog;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return nullptr;
}

TEST(FileChooserDialogs, TheChosenSaveNameComesBackAsThePath) {
    application();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget window;
    window.show();
    FileChooserDialogs dialogs(&window);
    // The outer optional tells whether the callback has run, the inner one whether a path was
    // chosen. A cancelled dialog gives a set outer and an empty inner value.
    std::optional<std::optional<std::filesystem::path>> answer;
    dialogs.chooseSaveTarget("Untitled Memory 3", std::filesystem::path(dir.path().toStdString()),
                             [&](std::optional<std::filesystem::path> chosen) { answer = chosen; });
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    // "fileNameEdit" is the object name Qt gives the name field of its own dialog.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Untitled Memory 3");
    // The name the user settles on, as the dialog takes it from its field; then Save.
    dialog->selectFile("Trip");
    EXPECT_EQ(name->text(), "Trip");
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    for (int i = 0; i < 50 && !answer; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    // The name comes back as typed: no suffix is added to "Trip".
    EXPECT_EQ(**answer, std::filesystem::path(dir.path().toStdString()) / "Trip");
}

TEST(FileChooserDialogs, ACancelledOpenGivesNothing) {
    application();
    QWidget window;
    window.show();
    FileChooserDialogs dialogs(&window);
    std::optional<std::optional<std::filesystem::path>> answer;
    dialogs.chooseProjectToOpen([&](std::optional<std::filesystem::path> chosen) { answer = chosen; });
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters().size(), 3);
    dialog->reject();
    for (int i = 0; i < 50 && !answer; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}


TEST(FileChooserDialogs, AnImportReturnsAFolderAndAFileChosenTogether) {
    application();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made canonical because the temporary directory may be reached through a symbolic link, and
    // the paths are compared literally at the end.
    const std::filesystem::path root = std::filesystem::canonical(dir.path().toStdString());
    std::filesystem::create_directory(root / "trip");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog looks for it.
    std::ofstream(root / "photo.jpg") << "x";
    QWidget window;
    window.show();
    FileChooserDialogs dialogs(&window);
    // One optional is enough here: it tells whether the callback ran, and the choice itself is a
    // list.
    std::optional<std::vector<std::filesystem::path>> answer;
    dialogs.chooseImportItems("Choose what to add.", {"*.jpg", "*.mp4"},
                              [&](std::vector<std::filesystem::path> chosen) { answer = std::move(chosen); });
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    const auto labels = dialog->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](QLabel* l) { return l->text() == "Choose what to add."; }));
    EXPECT_TRUE(dialog->nameFilters().front().contains("*.mp4"));
    // Set before the names are entered, because they are relative and must resolve inside root.
    dialog->setDirectory(QString::fromStdString(root.string()));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // Quoted names separated by a space are how Qt's name field takes several entries at once.
    name->setText("\"trip\" \"photo.jpg\"");
    QMetaObject::invokeMethod(dialog, "accept");
    for (int i = 0; i < 50 && !answer; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer);
    // Sorted because the order of the returned items is not part of what is promised; "photo.jpg"
    // then comes before "trip".
    std::ranges::sort(*answer);
    EXPECT_EQ(*answer, (std::vector<std::filesystem::path>{root / "photo.jpg", root / "trip"}));
}

}  // namespace
}  // namespace corvinelle::views
