/*
 * Builds a dialog for each question and gives the answer through a callback rather than a return
 * value. The choosers for a single file configure a dialog from makeDialog() and pass it to
 * showForOneFile(), which connects the callback and opens it; the import chooser and the replace
 * question do their own wiring. The callbacks hang on the finished signal, so a cancelled dialog
 * answers too: with no path, an empty list or false.
 */
#include "app/views/FileChooserDialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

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
    // The deletion this brings is deferred to the event loop, so the finished handler can still
    // read the dialog's selection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        // The test for an empty list also protects files.front() below, which needs at least one
        // entry.
        if (result != QDialog::Accepted || files.isEmpty()) {
            done(std::nullopt);
            return;
        }
        done(std::filesystem::path(files.front().toStdString()));
    });
    dialog->open();
}

// Qt's own dialog enters a folder that is chosen and accepted; an import takes folders whole, so
// acceptance returns whatever is selected, folders and files alike.
class ImportItemsDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        // With nothing selected the dialog stays open. Otherwise QFileDialog::accept() is skipped
        // and the QDialog version closes it at once.
        if (selectedFiles().isEmpty()) return;
        QDialog::accept();
    }
};

}  // namespace

void FileChooserDialogs::chooseImportItems(const QString& message, const QStringList& patterns, DoneMany done) {
    auto* dialog = new ImportItemsDialog(parent_);
    // makeDialog() creates a plain QFileDialog, so the subclass is set up here, again with this
    // option first.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The patterns *.jpg and *.mov give "Photos and videos (*.jpg *.mov)".
    dialog->setNameFilter(QObject::tr("Photos and videos (%1)").arg(patterns.join(QLatin1Char(' '))));
    // The message goes into a new row below the dialog's own grid, across its full width. Should
    // the layout not be a grid, the dialog opens without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* label = new QLabel(message, dialog);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::vector<std::filesystem::path> chosen;
        if (result == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) chosen.emplace_back(file.toStdString());
        }
        done(std::move(chosen));
    });
    dialog->open();
}

void FileChooserDialogs::chooseSaveTarget(const QString& suggestedName,
                                          const std::optional<std::filesystem::path>& startFolder, Done done) {
    auto* dialog = makeDialog(parent_, QObject::tr("Save Project"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QObject::tr("Corvinelle project (*.corvinelle)"));
    // The folder is set before the name, so that the name is then selected within it. Without a
    // start folder the dialog keeps its own choice.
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

void FileChooserDialogs::chooseExportTarget(const QString& proposal, Done done) {
    auto* dialog = makeDialog(parent_, QObject::tr("Export Movie"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QObject::tr("MPEG-4 movie (*.mp4)"));
    // A name typed without a suffix gets this one: "holiday" comes back as "holiday.mp4".
    dialog->setDefaultSuffix(QStringLiteral("mp4"));
    dialog->selectFile(proposal);
    showForOneFile(dialog, std::move(done));
}

void FileChooserDialogs::confirmReplace(const std::filesystem::path& path, std::function<void(bool)> done) {
    // The question is looked up in QFileDialog's translation context, where Qt's own overwrite
    // question has the same wording.
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Export Movie"),
                                QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                    .arg(QString::fromStdString(path.filename().string())),
                                QMessageBox::Yes | QMessageBox::No, parent_);
    // Pressing Return at once keeps the existing file; done gets true only for a deliberate Yes.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [done = std::move(done)](int result) { done(result == QMessageBox::Yes); });
    box->open();
}

}  // namespace corvinelle::views
