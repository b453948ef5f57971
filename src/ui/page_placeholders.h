#pragma once
// Stand-ins for the pages that this build does not have yet (footage,
// settings). Each carries the interface the main window
// talks to, so the real page replaces it by swapping the class in
// main_window_pages.h; until then it shows its title and a short notice.

#include <QString>
#include <QWidget>

namespace qv {

class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, QWidget* parent);

    // The sector mode the page shows (its vocabulary and cameras).
    virtual void set_mode(const QString& mode_id) { mode_id_ = mode_id; }
    QString mode_id() const { return mode_id_; }

private:
    QString mode_id_ = QStringLiteral("office");
};

class StoredFootageTabPlaceholder : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit StoredFootageTabPlaceholder(QWidget* parent = nullptr);
    void refresh_cameras() { ++refresh_count_; }
    int refresh_count() const { return refresh_count_; }

signals:
    void lock_requested();

private:
    int refresh_count_ = 0;
};

class SettingsTabPlaceholder : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SettingsTabPlaceholder(QWidget* parent = nullptr);

signals:
    void cameras_changed();
    void theme_changed(QString theme);
    void time_format_changed(QString time_format);
};

} // namespace qv
