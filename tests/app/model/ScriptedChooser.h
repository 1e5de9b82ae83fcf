#pragma once

#include "app/model/FileChooser.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace corvinelle::model {

// Answers every dialog at once with a scripted choice (none or empty: cancelled) and records what
// it was asked.
class ScriptedChooser : public FileChooser {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<std::filesystem::path> importAnswer;
    std::vector<QString> suggested;
    std::vector<std::optional<std::filesystem::path>> startFolders;
    std::vector<QString> importMessages;
    std::vector<QString> exportProposals;
    bool confirmAnswer = false;
    std::vector<std::filesystem::path> confirmed;

    void chooseSaveTarget(const QString& name, const std::optional<std::filesystem::path>& folder, Done done) override {
        suggested.push_back(name);
        startFolders.push_back(folder);
        done(answer);
    }
    void chooseProjectToOpen(Done done) override { done(answer); }
    void chooseImportItems(const QString& message, const QStringList& patterns, DoneMany done) override {
        (void)patterns;
        importMessages.push_back(message);
        done(importAnswer);
    }
    // When set, the export dialog stays open: its answer waits in pendingExport.
    bool holdExportDialog = false;
    Done pendingExport;

    void chooseExportTarget(const QString& proposal, Done done) override {
        exportProposals.push_back(proposal);
        if (holdExportDialog) pendingExport = std::move(done);
        else done(answer);
    }
    void confirmReplace(const std::filesystem::path& path, std::function<void(bool)> done) override {
        confirmed.push_back(path);
        done(confirmAnswer);
    }
};

}  // namespace corvinelle::model
