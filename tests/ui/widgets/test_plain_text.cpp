// Names and other typed text show as typed: in labels and in tooltips, a
// name holding "<b>" or "&" is never read as markup.

#include "ui/directory/employee_id_card.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// What a tooltip shows: Qt reads it as rich text when it looks like markup.
QString shown_tooltip(const QString& tip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

TEST(PlainText, TooltipsShowStoredTextAsTyped)
{
    for (const QString& text : {QStringLiteral("<b>Eve</b> & <i>co</i>"), QStringLiteral("Gate <img src=x>"),
                                QStringLiteral("Ada Lovelace"), QStringLiteral("Yard — <b>north</b>"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(shown_tooltip(plain_tooltip(text)), text);
    }
}

TEST(PlainText, APersonCardAndACutNameShowMarkupLiterally)
{
    Employee eve;
    eve.id = 7;
    eve.code = "<i>E7</i>";
    eve.name = "<b>Eve</b>";
    eve.role = "<u>Lead</u>";
    eve.department = "R&amp;D";
    EmployeeIdCard card(eve);
    int typed = 0;
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        const std::string text = label->text().toStdString();
        if (text == eve.code || text == eve.name || text == eve.role || text == eve.department) {
            ++typed;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text;
        }
    }
    EXPECT_EQ(typed, 4);

    ElidedLabel name(QStringLiteral("<b>A camera with a long name</b>"));
    name.resize(40, 20);
    name.show();
    EXPECT_EQ(name.textFormat(), Qt::PlainText);
    EXPECT_EQ(shown_tooltip(name.toolTip()), name.full_text());
}

} // namespace
} // namespace qv::test
