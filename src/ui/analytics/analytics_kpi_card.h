#pragma once
// AnalyticsKpiCard: one key figure of the analytics page. A framed card with
// an accent-coloured left edge, an upper-case title with a trend pill at its
// right, and the value below. Lives on the user-interface thread.

#include <QFrame>
#include <QString>

class QLabel;

namespace qv {

class AnalyticsKpiCard : public QFrame
{
    Q_OBJECT

public:
    AnalyticsKpiCard(const QString& accent_colour, QWidget* parent = nullptr);

    // Replaces title and value; a non-empty trend replaces and recolours the
    // pill, an empty one leaves the pill as it was.
    void set_data(const QString& title, const QString& value, const QString& trend);

    QString title() const; // as given (shown in upper case)
    QString value() const;
    QString trend() const;
    QLabel* trend_pill() const { return trend_pill_; }

    // The pill's (background, text) colours for a trend text.
    struct PillColours {
        const char* background;
        const char* text;
    };
    static PillColours trend_colours(const QString& trend);

private:
    QString title_;
    QLabel* title_label_;
    QLabel* trend_pill_;
    QLabel* value_label_;
};

} // namespace qv
