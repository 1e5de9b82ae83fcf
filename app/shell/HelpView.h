#pragma once

#include <QSplitter>
#include <QString>

#include <optional>

#include "app/shell/HelpCatalog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;

// The help window's content: a searchable list of the topics beside the chosen topic's text.
// It keeps the chosen topic valid while the search narrows the list: a topic that drops out of
// the list hands the selection to the first one listed (or to the default when none is).
//
// Threads: main thread.
namespace corvinelle::shell {

class HelpView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaximumWidth = 280;
    static constexpr int textMaximumWidth = 680;
    static constexpr int textMarginX = 32;
    static constexpr int textMarginY = 28;
    static constexpr double barOpacity = 0.95;
    static constexpr double detailCanvasOpacity = 0.45;

    explicit HelpView(QWidget* parent = nullptr);

    const std::optional<QString>& selectedTopicID() const { return selectedTopicID_; }
    const QString& searchText() const { return searchText_; }
    // The topic shown: the selected one when it is listed, else the first listed, else the
    // catalog's default.
    HelpTopic selectedTopic() const;

    QLineEdit* searchField() const { return search_; }
    QListWidget* topicList() const { return list_; }
    QTextBrowser* browser() const { return browser_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* sidebar() const { return sidebar_; }
    QString headerText() const;
    QString footerText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchChanged(const QString& text);
    void listSelectionChanged();
    void fillList();
    void showSelected();
    void fitTextWidth();

    std::optional<QString> selectedTopicID_;
    QString searchText_;
    QString shownBodyOf_;  // id of the topic whose body the browser holds
    bool updatingList_ = false;

    QWidget* sidebar_;
    QLineEdit* search_;
    QListWidget* list_;
    QLabel* title_;
    QTextBrowser* browser_;
    class HelpBar* header_;
    class HelpBar* footer_;
};

}  // namespace corvinelle::shell
