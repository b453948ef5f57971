#pragma once
// The texts of the main window's navigation that depend on the sector mode:
// the labels of the analytics and directory buttons and each page's title
// and subtitle in the context bar.

#include <QString>

class QAbstractButton;

namespace qv {

struct ModeDefinition;

enum class PageIndex : int {
    Live = 0,
    Analytics = 1,
    Directory = 2,
    StoredFootage = 3,
    Settings = 4,
    FacialLearner = 5,
};

// Shows text on a button as written: "&" in "Shelf & Footfall" is a
// character, not a keyboard-shortcut marker.
void set_button_caption(QAbstractButton* button, const QString& text);
// The text a button shows (the reverse of set_button_caption).
QString button_caption(const QAbstractButton* button);

QString analytics_button_label(const QString& mode_id);
QString directory_button_label(const QString& mode_id);

struct ContextTitles {
    QString title;
    QString subtitle;
};
ContextTitles context_titles(int page, const ModeDefinition& mode);

} // namespace qv
