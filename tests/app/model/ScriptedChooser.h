#pragma once

#include "app/model/FileChooser.h"

#include <filesystem>
#include <optional>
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
};

}  // namespace corvinelle::model
