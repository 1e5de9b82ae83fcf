#pragma once

// The file dialogs the model asks for, installed by the shell: the model opens no window itself.
// Each request returns at once; `done` is called later on the main thread, once, with the chosen
// path or none when the user cancelled.
//
// Threads: main thread only.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace corvinelle::model {

class FileChooser {
public:
    using Done = std::function<void(std::optional<std::filesystem::path>)>;
    // The chosen paths; empty when the user cancelled.
    using DoneMany = std::function<void(std::vector<std::filesystem::path>)>;

    virtual ~FileChooser() = default;

    // Where to save a project: the dialog starts in `startFolder` (its own default when none)
    // with `suggestedName` in its name field. The chosen path's folder and file name are taken as
    // they are; the model turns them into the project's file name.
    virtual void chooseSaveTarget(const QString& suggestedName, const std::optional<std::filesystem::path>& startFolder,
                                  Done done) = 0;
    // An existing file to open as a project.
    virtual void chooseProjectToOpen(Done done) = 0;
    // Existing files and folders to import, several at once, folders returned as chosen (not
    // entered); `patterns` ("*.jpg", ...) filter the files shown, `message` says what to choose.
    virtual void chooseImportItems(const QString& message, const QStringList& patterns, DoneMany done) = 0;
    // Where to write a movie: the name field holds `proposal`. Cancelled by default.
    virtual void chooseExportTarget(const QString& proposal, Done done) { (void)proposal, done(std::nullopt); }
    // Whether to replace an existing file the user did not pick in the dialog; no by default.
    virtual void confirmReplace(const std::filesystem::path& path, std::function<void(bool)> done) {
        (void)path, done(false);
    }
};

}  // namespace corvinelle::model
