#pragma once
// The building blocks every settings page shares: a scrolling page holding a
// column of cards, and a card (title, optional subtitle, divider, body).
// Colours come from the theme sheet by object name, so both themes apply.

#include <QString>

class QFormLayout;
class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qv {

struct SettingsCard {
    QFrame* frame = nullptr;
    QVBoxLayout* body = nullptr;
};

// A frameless, resizable scroll area filling `page`; cards go into *column.
QScrollArea* make_settings_scroll(QWidget* page, QVBoxLayout** column);

SettingsCard make_settings_card(const QString& title, const QString& subtitle, QWidget* parent);

// Lays out `frame` as a card and returns its body: for widgets that are a
// card themselves.
QVBoxLayout* fill_settings_card(QFrame* frame, const QString& title, const QString& subtitle);

// Keeps a card white in both themes, its head and fields painted for white:
// for cards whose status colours are chosen for a white ground.
void keep_settings_card_white(QFrame* frame);

// A form layout added to a card body, labels left-aligned.
QFormLayout* add_settings_form(SettingsCard& card);

// A status label coloured inline (status colours mean the same in both themes).
void set_status_text(QLabel* label, const QString& text, const QString& colour, bool bold = true);

} // namespace qv
