#include "app/views/FileChooserDialogs.h"

#include <QFileDialog>

namespace corvinelle::views {
namespace {

// Calls done once with the first selected file, or none when the dialog was cancelled.
// Qt's own dialog: the option must be set before any other property.
QFileDialog* makeDialog(QWidget* parent, const QString& title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

void showForOneFile(QFileDialog* dialog, model::FileChooser::Done done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            done(std::nullopt);
            return;
        }
        done(std::filesystem::path(files.front().toStdString()));
    });
    dialog->open();
}

}  // namespace

void FileChooserDialogs::chooseSaveTarget(const QString& suggestedName,
                                          const std::optional<std::filesystem::path>& startFolder, Done done) {
    auto* dialog = makeDialog(parent_, QObject::tr("Save Project"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QObject::tr("Corvinelle project (*.corvinelle)"));
    if (startFolder) dialog->setDirectory(QString::fromStdString(startFolder->string()));
    dialog->selectFile(suggestedName);
    showForOneFile(dialog, std::move(done));
}

void FileChooserDialogs::chooseProjectToOpen(Done done) {
    auto* dialog = makeDialog(parent_, QObject::tr("Open Project"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QObject::tr("Corvinelle projects (*.corvinelle *.tessaline)"), QObject::tr("JSON (*.json)"),
                            QObject::tr("All files (*)")});
    showForOneFile(dialog, std::move(done));
}

}  // namespace corvinelle::views
