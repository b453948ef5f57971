#pragma once
// The application's two themes as Qt style sheets. Both come from one sheet
// with a colour palette filled in, so sizes, paddings and radii never drift
// apart between dark and white.
//
// Widgets pick their look by object name (card, navBtn, mutedTitle, ...) and,
// for navBtn and employeeCard, by a dynamic property (active, detected). Qt
// reads properties only when a widget is polished, so after changing one call
// style()->unpolish(w) then style()->polish(w).

#include <QString>

namespace qv {

// True for the dark theme keys (one_dark_pro, dark, blue, night, black),
// compared trimmed and case-insensitively; every other key is white.
bool is_dark_theme(const QString& theme_name);

// The style sheet for a theme key; unknown or empty keys get the white theme.
QString get_theme_qss(const QString& theme_name);

} // namespace qv
