// Colours as descriptions store them: integers in 0x00BBGGRR order, system colours by name.
#include "Graphics.h"

#include <QtTest>

namespace {

// Sets only the kind and the number; with Identifier below, a test can hand TColor::FromValue a
// value directly, without reading a description.
TValue Integer(qint64 value)
{
    TValue v;
    v.Type = TValue::Kind::Integer;
    v.Integer = value;
    return v;
}

TValue Identifier(const QString &name)
{
    TValue v;
    v.Type = TValue::Kind::Identifier;
    v.Text = name;
    return v;
}

} // namespace

// QtTest stores and fetches column values through Qt's meta-type system, so TValue is declared to
// it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TValue)

class TestGraphics : public QObject
{
    Q_OBJECT

private slots:
    void integerColoursAreBlueGreenRed_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QColor>("colour");
        // clang-format off
        QTest::newRow("the low byte is red") << qint64(0x0000FF) << QColor(255, 0, 0);
        QTest::newRow("the middle byte is green") << qint64(0x00FF00) << QColor(0, 255, 0);
        QTest::newRow("the high byte is blue") << qint64(0xFF0000) << QColor(0, 0, 255);
        // Three different bytes show any swap: 0x56 is the low byte and becomes red, 0x34 green,
        // 0x12 blue. Black and white below would pass in any byte order.
        QTest::newRow("each byte in its place") << qint64(0x123456) << QColor(0x56, 0x34, 0x12);
        QTest::newRow("black") << qint64(0) << QColor(0, 0, 0);
        QTest::newRow("white") << qint64(0xFFFFFF) << QColor(255, 255, 255);
        // clang-format on
    }
    void integerColoursAreBlueGreenRed()
    {
        QFETCH(qint64, stored);
        const TColor colour = TColor::FromValue(Integer(stored));
        QVERIFY(!colour.Role);
        // A palette whose colours are all other: the integer's own colour, not a role's, is seen.
        QTEST(colour.Resolve(QPalette(Qt::magenta)), "colour");
    }

    void systemColoursFollowThePalette()
    {
        QPalette palette;
        palette.setColor(QPalette::Button, QColor(1, 2, 3));
        // The name is written in capitals, so this also checks that such a spelling is recognised.
        const TColor face = TColor::FromValue(Identifier(QStringLiteral("CLBTNFACE")));
        QCOMPARE(face.Resolve(palette), QColor(1, 2, 3));
    }

    void refusesWhatIsNoColour_data()
    {
        QTest::addColumn<TValue>("stored");
        // clang-format off
        QTest::newRow("negative") << Integer(-1);
        // One past 0xFFFFFF, the white row above. Together with -1 it pins the accepted range from
        // both sides.
        QTest::newRow("beyond 24 bits") << Integer(0x1000000);
        QTest::newRow("an unknown name") << Identifier(QStringLiteral("clMauve"));
        // clang-format on
    }
    void refusesWhatIsNoColour()
    {
        QFETCH(TValue, stored);
        QVERIFY_THROWS_EXCEPTION(EPropertyValue, TColor::FromValue(stored));
    }
};

// No GUI application is created: colours and palettes are used here as plain values.
QTEST_GUILESS_MAIN(TestGraphics)
#include "TestGraphics.moc"
