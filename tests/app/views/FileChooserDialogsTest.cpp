#include "app/views/FileChooserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace corvinelle::views {
namespace {

// The suite runs without an application object of its own; dialogs need one.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_app_views";
    static char* argv[] = {name, nullptr};
    static QApplication* app =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? nullptr : new QApplication(argc, argv);
    return app ? *app : *qobject_cast<QApplication*>(QCoreApplication::instance());
}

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
    std::optional<std::optional<std::filesystem::path>> answer;
    dialogs.chooseSaveTarget("Untitled Memory 3", std::filesystem::path(dir.path().toStdString()),
                             [&](std::optional<std::filesystem::path> chosen) { answer = chosen; });
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Untitled Memory 3");
    // The name the user settles on, as the dialog takes it from its field; then Save.
    dialog->selectFile("Trip");
    EXPECT_EQ(name->text(), "Trip");
    QMetaObject::invokeMethod(dialog, "accept");
    for (int i = 0; i < 50 && !answer; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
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

}  // namespace
}  // namespace corvinelle::views
