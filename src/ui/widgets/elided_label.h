#pragma once
// ElidedLabel: a one-line label that ends its text with "…" when it is
// narrower than the text, so a cut name reads as cut. The full text is its
// tooltip whenever it does not fit.

#include <QLabel>

namespace qv {

class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString full_text() const { return full_text_; }
    // What the label shows at its present width.
    QString shown_text() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_text_;
};

} // namespace qv
