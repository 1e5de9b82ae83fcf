/*
 * Builds the About dialog on demand and keeps a guarded pointer to it. present() reuses the open
 * dialog or calls makeDialog, which has writeCredits fill the text before measuring how tall it
 * must be. Closing deletes the dialog and clears the pointer, so the next present() builds a new
 * one.
 */
#include "app/shell/AppAbout.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "app/brand/AppBrandMark.h"
#include "app/brand/AppLegal.h"
#include "app/brand/AppVersion.h"

namespace corvinelle::shell::AppAbout {

namespace {

constexpr int kCreditsPixelSize = 11;
// Extra space between lines, added to the font's own line height.
constexpr double kCreditsLineSpacingPx = 2.0;
constexpr double kCreditsTextOpacity = 0.5;
constexpr double kMarkSize = 64.0;
constexpr int kPanelWidthPx = 320;

const char* const kDescription = "Turns your photos, videos and music into a cinematic slideshow movie.";

// Returned by reference so that present() can store a new dialog in it. QPointer turns null by
// itself when Qt deletes the dialog.
QPointer<QDialog>& current() {
    static QPointer<QDialog> dialog;
    return dialog;
}

// The dialog has no parent; WA_DeleteOnClose is what frees it, together with its child widgets.
QDialog* makeDialog() {
    auto* dialog = new QDialog(nullptr);
    dialog->setObjectName(QStringLiteral("aboutCorvinelle"));
    dialog->setWindowTitle(QStringLiteral("About Corvinelle"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 24, 20, 20);
    layout->setSpacing(8);

    layout->addWidget(new brand::AppBrandMark(kMarkSize, dialog), 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Corvinelle"), dialog);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() + 3);
    name->setFont(nameFont);
    layout->addWidget(name, 0, Qt::AlignHCenter);

    auto* version = new QLabel(brand::AppVersion::aboutLabel(), dialog);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(version, 0, Qt::AlignHCenter);

    auto* credits = new QTextBrowser(dialog);
    credits->setObjectName(QStringLiteral("aboutCredits"));
    credits->setReadOnly(true);
    credits->setOpenExternalLinks(true);
    credits->setFrameShape(QFrame::NoFrame);
    // Lets the dialog's own background show through behind the text.
    credits->viewport()->setAutoFillBackground(false);
    credits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must come before the measuring below, which clones the filled document.
    writeCredits(*credits->document(), dialog->palette());
    // Tall enough for the whole text at the panel's width: the credits never scroll.
    // Measured on a copy: the browser lays its own document out at its viewport's width, which is
    // not known before it is shown.
    const std::unique_ptr<QTextDocument> measure(credits->document()->clone());
    // With side margins of 20 each, the text gets 320 - 20 - 20 = 280 pixels.
    measure->setTextWidth(kPanelWidthPx - layout->contentsMargins().left() - layout->contentsMargins().right());
    // Rounded up, since cutting off a fraction of the height could clip the last line.
    credits->setFixedHeight(static_cast<int>(std::ceil(measure->size().height())));
    layout->addWidget(credits);

    // The same width the credits were measured for; at another width the lines could wrap
    // differently and no longer fit the fixed height.
    dialog->setFixedWidth(kPanelWidthPx);
    return dialog;
}

}  // namespace

// Clears the document first, so a repeated call replaces the credits instead of adding to them.
void writeCredits(QTextDocument& document, const QPalette& palette) {
    document.clear();
    QTextCursor cursor(&document);

    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(kCreditsLineSpacingPx, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);

    QTextCharFormat base;
    QFont font = QApplication::font();
    font.setPixelSize(kCreditsPixelSize);
    base.setFont(font);
    QColor secondary = palette.color(QPalette::WindowText);
    // Fades the palette's own text colour instead of naming a grey, so the credits follow light
    // and dark palettes.
    secondary.setAlphaF(kCreditsTextOpacity);
    base.setForeground(secondary);

    // Starts as a copy of the base format, so the link keeps the same font and differs only in
    // anchor, colour and underline.
    QTextCharFormat link = base;
    link.setAnchor(true);
    link.setAnchorHref(brand::AppLegal::siteURL().toString());
    link.setForeground(palette.color(QPalette::Link));
    link.setFontUnderline(true);

    // Line feeds become new blocks, each taking the centred format of the one before.
    cursor.insertText(QString::fromUtf8(kDescription) + QStringLiteral("\n\n") + brand::AppLegal::creatorLine() +
                          QStringLiteral("\n"),
                      base);
    cursor.insertText(brand::AppLegal::siteLabel(), link);
    // Passes the base format explicitly, so the link does not run on into the notice.
    cursor.insertText(QStringLiteral("\n\n") + brand::AppLegal::ownershipNotice(), base);
}

QDialog* currentDialog() { return current().data(); }

void present() {
    QPointer<QDialog>& dialog = current();
    if (!dialog) dialog = makeDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace corvinelle::shell::AppAbout
