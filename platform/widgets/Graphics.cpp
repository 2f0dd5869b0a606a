// Fonts and colours as descriptions store them, made into the toolkit's.
#include "Graphics.h"

#include <utility>

namespace {

// Families that descriptions name and Linux has not, each with the font that stands in for it.
// The stand-in is Kelvorn's own, a font its package depends on: left to fontconfig, the choice
// follows the machine's fonts and the language (with Noto installed, "MS Sans Serif" became
// Noto Sans, 15 pixels high at 11 pixels where DejaVu Sans is 13, and Noto Sans Myanmar under
// a Burmese locale, 24), and a form laid out for 13 would be rescaled on one desktop and not
// another. DejaVu Sans at 11 pixels is 13 pixels high at 96 dpi, as the stored layout expects.
const std::pair<const char *, const char *> StandIns[] = {
    {"MS Sans Serif", "DejaVu Sans"},
    {"MS Shell Dlg", "DejaVu Sans"},
    {"MS Shell Dlg 2", "DejaVu Sans"},
};

// Names map to palette roles, not fixed colours, so the actual colour is settled only when a form
// resolves it against its palette.
const std::pair<const char *, QPalette::ColorRole> SystemColors[] = {
    {"clBtnFace", QPalette::Button},      {"clBtnText", QPalette::ButtonText},
    {"clWindow", QPalette::Base},         {"clWindowText", QPalette::WindowText},
    {"clHighlight", QPalette::Highlight}, {"clHighlightText", QPalette::HighlightedText},
};

} // namespace

// Accepts a number or one of the names above; anything else raises EPropertyValue instead of
// falling back to a default colour.
TColor TColor::FromValue(const TValue &value)
{
    if (value.Type == TValue::Kind::Integer) {
        const qint64 bgr = value.Integer;
        if (bgr < 0 || bgr > 0xFFFFFF)
            throw EPropertyValue();
        // Red is in the lowest byte and blue in the highest: 0xFF8000 gives red 0, green 128, blue
        // 255. The range check above guarantees that no higher bits are lost.
        return {std::nullopt, QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF))};
    }
    const QString name = value.ToIdentifier();
    for (const auto &[id, role] : SystemColors)
        if (name.compare(QLatin1String(id), Qt::CaseInsensitive) == 0)
            return {role, {}};
    throw EPropertyValue();
}

QString TFont::StandInFamily(const QString &name)
{
    for (const auto &[stored, standIn] : StandIns)
        if (name.compare(QLatin1String(stored), Qt::CaseInsensitive) == 0)
            return QLatin1String(standIn);
    return name;
}

QFont TFont::ToQFont() const
{
    QFont font(StandInFamily(Name));
    // Either sign gives pixels here: a positive height includes the leading, a nicety ignored.
    font.setPixelSize(Height == 0 ? 11 : std::abs(Height));
    font.setBold(Style.contains(QStringLiteral("fsBold"), Qt::CaseInsensitive));
    font.setItalic(Style.contains(QStringLiteral("fsItalic"), Qt::CaseInsensitive));
    font.setUnderline(Style.contains(QStringLiteral("fsUnderline"), Qt::CaseInsensitive));
    font.setStrikeOut(Style.contains(QStringLiteral("fsStrikeOut"), Qt::CaseInsensitive));
    return font;
}

const TClassInfo &TFont::StaticClassInfo()
{
    // The style names accepted here are the ones ToQFont looks for, so a new style has to be added
    // in both places.
    static const TClassInfo info =
        TClassInfo{QStringLiteral("TFont"), &TObject::StaticClassInfo()}
            .Property("Name", &TFont::Name, &TValue::ToText)
            .Property("Height", &TFont::Height, IntegerIn(-1000, 1000))
            .Property("Charset", &TFont::Charset, &TValue::ToIdentifier)
            .Property("Color", &TFont::Color, &TColor::FromValue)
            .Property("Style", &TFont::Style, SetOf({"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}));
    return info;
}
