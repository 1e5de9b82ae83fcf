#pragma once

// The file dialogs the model asks for (model/FileChooser.h), as Qt's own QFileDialog (the same on
// every desktop, and drivable in tests). Each dialog is window-modal to the parent, shown with
// open() so the caller returns at once, and deletes itself when closed.
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>

#include "app/model/FileChooser.h"

namespace corvinelle::views {

class FileChooserDialogs : public model::FileChooser {
public:
    explicit FileChooserDialogs(QWidget* parent) : parent_(parent) {}

    void chooseSaveTarget(const QString& suggestedName, const std::optional<std::filesystem::path>& startFolder,
                          Done done) override;
    void chooseProjectToOpen(Done done) override;
    void chooseImportItems(const QString& message, const QStringList& patterns, DoneMany done) override;
    void chooseExportTarget(const QString& proposal, Done done) override;
    void confirmReplace(const std::filesystem::path& path, std::function<void(bool)> done) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace corvinelle::views
