/*
 * Lays out a splitter with a searchable topic list on one side and the chosen topic's text on the
 * other, and keeps the two in step. searchText_ and selectedTopicID_ are the state from which the
 * list and the browser are filled. Typing goes through searchChanged(), a choice in the list
 * through listSelectionChanged(), and both end in showSelected(). The selection must be settled
 * before fillList() runs, because that marks the selected row, and updatingList_ keeps the refill
 * from being taken for a choice.
 */
#include "app/shell/HelpView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextFrame>
#include <QVBoxLayout>

#include <algorithm>

#include "app/brand/AppBrandMark.h"
#include "app/brand/AppVersion.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/shell/HelpMarkdownDocument.h"
#include "app/views/ElidedLabel.h"
#include "app/views/TextStyles.h"

namespace corvinelle::shell {

namespace {

// Blends by weight, channel by channel, and gives an opaque colour. With opacity 0.45, a channel
// of 0.2 under one of 0.8 becomes 0.2 * 0.55 + 0.8 * 0.45 = 0.47.
QColor over(QColor under, QColor colour, double opacity) {
    return QColor::fromRgbF(under.redF() * (1 - opacity) + colour.redF() * opacity,
                            under.greenF() * (1 - opacity) + colour.greenF() * opacity,
                            under.blueF() * (1 - opacity) + colour.blueF() * opacity);
}

}  // namespace

// The header and footer of the sidebar: one line of text on the brand's surface.
class HelpBar : public QWidget {
public:
    // The label arrives without a parent; setParent() hands it to the bar, which then deletes it.
    HelpBar(views::ElidedLabel* label, bool withMark, int marginY, QWidget* parent) : QWidget(parent), label_(label) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, marginY, 14, marginY);
        row->setSpacing(8);
        if (withMark) row->addWidget(new brand::AppBrandMark(22, this), 0, Qt::AlignVCenter);
        label->setParent(this);
        row->addWidget(label, 1, Qt::AlignVCenter);
        // The bar is always the brand's dark surface: label levels as they read on a dark one.
        QPalette dark = palette();
        dark.setColor(QPalette::WindowText, Qt::white);
        setPalette(dark);
    }
    views::ElidedLabel* label() const { return label_; }

protected:
    // The fill is 95% opaque, so a little of the sidebar's own background shows through.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor surface = brand::CorvinelleBrand::surface();
        surface.setAlphaF(static_cast<float>(HelpView::barOpacity));
        p.fillRect(rect(), surface);
    }

private:
    views::ElidedLabel* label_;
};

HelpView::HelpView(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), selectedTopicID_(HelpCatalog::defaultTopicID()) {
    // Dragging the handle stops at a pane's minimum width instead of hiding the pane.
    setChildrenCollapsible(false);

    // Sidebar: header, search, list, footer.
    sidebar_ = new QWidget(this);
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerText = new views::ElidedLabel(HelpCatalog::brandHelpTitle());
    headerText->setFont(views::TextStyles::font(views::TextStyle::Headline));
    headerText->setColor(brand::CorvinelleBrand::champagne());
    headerText->setMinimumScale(0.8);
    header_ = new HelpBar(headerText, true, 10, sidebar_);
    column->addWidget(header_);

    search_ = new QLineEdit(sidebar_);
    search_->setPlaceholderText(QStringLiteral("Search Help"));
    search_->setClearButtonEnabled(true);
    column->addWidget(search_);

    list_ = new QListWidget(sidebar_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(list_, 1);

    auto* footerText = new views::ElidedLabel(brand::AppVersion::aboutLabel());
    footerText->setFont(views::TextStyles::font(views::TextStyle::Caption2));
    footerText->setForeground(views::Foreground::Tertiary);
    footer_ = new HelpBar(footerText, false, 8, sidebar_);
    column->addWidget(footer_);
    addWidget(sidebar_);

    // Detail: the topic's title over its text.
    auto* detail = new QWidget(this);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    title_ = new QLabel(detail);
    title_->setFont(views::TextStyles::font(views::TextStyle::Headline));
    title_->setContentsMargins(textMarginX, 8, textMarginX, 8);
    detailColumn->addWidget(title_);
    browser_ = new QTextBrowser(detail);
    browser_->setOpenExternalLinks(true);
    browser_->setFrameShape(QFrame::NoFrame);
    // In this mode the text doesn't follow the widget's width by itself; fitTextWidth() has to set
    // the wrap width after each resize.
    browser_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    QPalette canvas = browser_->palette();
    canvas.setColor(QPalette::Base, over(views::TextStyles::windowMaterial(canvas), brand::CorvinelleBrand::canvas(),
                                         detailCanvasOpacity));
    browser_->setPalette(canvas);
    // The viewport is watched rather than the browser, since its width also changes when the
    // scroll bar comes or goes.
    browser_->viewport()->installEventFilter(this);
    detailColumn->addWidget(browser_, 1);
    addWidget(detail);

    // Extra width goes to the detail pane; the sidebar keeps its size when the window grows.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({sidebarIdealWidth, 600});

    connect(search_, &QLineEdit::textChanged, this, &HelpView::searchChanged);
    connect(list_, &QListWidget::itemSelectionChanged, this, &HelpView::listSelectionChanged);
    // selectedTopicID_ already holds the catalog's default here, so the first fill marks that
    // topic's row and showSelected() writes its text.
    fillList();
    showSelected();
}

QString HelpView::headerText() const { return header_->label()->text(); }
QString HelpView::footerText() const { return footer_->label()->text(); }

// Searches the catalog afresh, so the answer fits searchText_ even when no topic is selected or
// the selected one isn't listed.
HelpTopic HelpView::selectedTopic() const {
    const QList<HelpTopic> listed = HelpCatalog::search(searchText_);
    if (selectedTopicID_)
        for (const HelpTopic& t : listed)
            if (t.id == *selectedTopicID_) return t;
    if (!listed.isEmpty()) return listed.front();
    // Reached when the search finds nothing; it needs the catalog to have a default topic.
    return *HelpCatalog::defaultTopic();
}

// Having no selection counts as not listed, so typing then picks the first hit. A topic replaced
// here isn't remembered: if a search finds nothing, the default takes over and stays selected when
// a wider search lists the earlier topic again.
void HelpView::searchChanged(const QString& text) {
    searchText_ = text;
    const QList<HelpTopic> listed = HelpCatalog::search(searchText_);
    const bool stillListed = selectedTopicID_ && std::any_of(listed.begin(), listed.end(), [&](const HelpTopic& t) {
                                 return t.id == *selectedTopicID_;
                             });
    if (!stillListed) selectedTopicID_ = listed.isEmpty() ? HelpCatalog::defaultTopicID() : listed.front().id;
    fillList();
    showSelected();
}

// An emptied selection clears the id, and selectedTopic() then falls back to the first listed
// topic, so the detail pane still has a text.
void HelpView::listSelectionChanged() {
    if (updatingList_) return;  // our own refill, not the user's choice
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) selectedTopicID_.reset();
    else selectedTopicID_ = chosen.front()->data(Qt::UserRole).toString();
    showSelected();
}

void HelpView::fillList() {
    // Marking a row emits itemSelectionChanged. Without the flag, listSelectionChanged() would run
    // on a half-filled list and could change the selection being restored.
    updatingList_ = true;
    list_->clear();
    for (const HelpTopic& t : HelpCatalog::search(searchText_)) {
        // Passing list_ to the constructor appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(t.title, list_);
        item->setData(Qt::UserRole, t.id);
        if (selectedTopicID_ && t.id == *selectedTopicID_) item->setSelected(true);
    }
    updatingList_ = false;
}

void HelpView::showSelected() {
    const HelpTopic topic = selectedTopic();
    title_->setText(topic.title);
    // Leaves the text and its scroll position alone when a keystroke in the search keeps the same
    // topic. The test for an empty document makes sure that the first call writes.
    if (topic.id == shownBodyOf_ && !browser_->document()->isEmpty()) return;
    shownBodyOf_ = topic.id;
    HelpMarkdownDocument::write(*browser_->document(), topic.body, palette());
    // The margins belong to the document's root frame and so take their space out of the wrap
    // width, which is why fitTextWidth() adds the side margins to its limit.
    QTextFrameFormat frame = browser_->document()->rootFrame()->frameFormat();
    frame.setLeftMargin(textMarginX);
    frame.setRightMargin(textMarginX);
    frame.setTopMargin(textMarginY);
    frame.setBottomMargin(textMarginY);
    browser_->document()->rootFrame()->setFrameFormat(frame);
    // The browser's own cursor was pushed to the end by the insertions; it would scroll there.
    browser_->moveCursor(QTextCursor::Start);
    browser_->verticalScrollBar()->setValue(0);
}

void HelpView::fitTextWidth() {
    // At most 680 of text, with its margins, from the leading edge; a wider column stays empty
    // on the trailing side.
    const int available = browser_->viewport()->width();
    // The limit is 680 + 2 * 32 = 744 pixels. A viewport 900 wide wraps at 744; one 500 wide wraps
    // at 500, which leaves 436 for the text.
    browser_->setLineWrapColumnOrWidth(std::min(available, textMaximumWidth + 2 * textMarginX));
}

// Looks at the resize without consuming it, so the browser still handles the event itself.
bool HelpView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == browser_->viewport() && event->type() == QEvent::Resize) fitTextWidth();
    return QSplitter::eventFilter(watched, event);
}

}  // namespace corvinelle::shell
