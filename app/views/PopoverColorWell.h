#pragma once

// A small colour swatch button: a click opens a non-modal colour dialog; each colour the user
// commits there is reported by colorSelected(). While the dialog is open the swatch keeps the
// colour being chosen: setColor() is ignored then, and also when the new colour is nearly the
// shown one, so a model value that rounds back does not disturb the swatch.
//
// Threads: main thread.

#include <QColor>
#include <QPointer>
#include <QToolButton>

#include <optional>

#include <QColorDialog>

namespace corvinelle::views {

class PopoverColorWell : public QToolButton {
    Q_OBJECT
public:
    static constexpr int wellWidth = 44;
    static constexpr int wellHeight = 22;

    explicit PopoverColorWell(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    // The dialog is shown: the user is choosing a colour.
    bool isActive() const;
    QColorDialog* dialog() const { return dialog_; }
    void closeDialog();

signals:
    void colorSelected(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void openDialog();

    QColor color_;
    std::optional<QColor> pending_;  // the last colour asked for while the dialog was open
    QPointer<QColorDialog> dialog_;
};

}  // namespace corvinelle::views
