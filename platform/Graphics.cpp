/*
 * Turns the colour and font values of a form description into the toolkit's terms.
 * TColor::FromValue yields either a palette role or a fixed colour, and TFont's class table lets a
 * path such as Font.Height reach the matching field by name. Unsuitable values raise
 * EPropertyValue, and ToQFont builds the toolkit font from the name, height and style.
 */
#include "Graphics.h"

#include <utility>

namespace {

const std::pair<const char *, QPalette::ColorRole> SystemColors[] = {
    {"clBtnFace", QPalette::Button},          {"clBtnText", QPalette::ButtonText},
    {"clWindow", QPalette::Base},             {"clWindowText", QPalette::WindowText},
    {"clHighlight", QPalette::Highlight},     {"clHighlightText", QPalette::HighlightedText},
};

const QString InvalidPropertyValue = QStringLiteral("Invalid property value");

} // namespace

TColor TColor::FromValue(const TValue &value)
{
    if (value.Type == TValue::Kind::Integer) {
        const qint64 bgr = value.Integer;
        if (bgr < 0 || bgr > 0xFFFFFF)
            throw EPropertyValue(InvalidPropertyValue);
        // The lowest byte is red and the highest blue: 0xFF8000 gives red 0, green 128, blue 255.
        return {std::nullopt, QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF))};
    }
    const QString name = value.ToIdentifier();
    for (const auto &[id, role] : SystemColors)
        if (name.compare(QLatin1String(id), Qt::CaseInsensitive) == 0)
            return {role, {}};
    throw EPropertyValue(InvalidPropertyValue);
}

QFont TFont::ToQFont() const
{
    // A height of 0 means none was given and becomes 11 pixels; -13 and 13 both give 13.
    QFont font(Name);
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
    // Built on the first call and shared from then on. The setters cast without a check, which
    // holds because a property is looked up in the class info of the very object it is set on.
    static const TClassInfo info{
        QStringLiteral("TFont"),
        &TObject::StaticClassInfo(),
        nullptr,
        {
            {QStringLiteral("Name"), [](TObject *o, const TValue &v, TObject *) { static_cast<TFont *>(o)->Name = v.ToText(); }},
            {QStringLiteral("Height"),
             [](TObject *o, const TValue &v, TObject *) { static_cast<TFont *>(o)->Height = v.ToInt(-1000, 1000); }},
            {QStringLiteral("Charset"),
             [](TObject *o, const TValue &v, TObject *) { static_cast<TFont *>(o)->Charset = v.ToIdentifier(); }},
            {QStringLiteral("Color"),
             [](TObject *o, const TValue &v, TObject *) { static_cast<TFont *>(o)->Color = TColor::FromValue(v); }},
            {QStringLiteral("Style"),
             [](TObject *o, const TValue &v, TObject *) {
                 static const QStringList known{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
                 if (v.Type != TValue::Kind::Set)
                     throw EPropertyValue(InvalidPropertyValue);
                 // Every item is checked before Style is replaced, so one unknown name leaves the
                 // old style whole. Items keep their spelling, hence the case-insensitive lookups
                 // in ToQFont.
                 for (const QString &item : v.Items)
                     if (!known.contains(item, Qt::CaseInsensitive))
                         throw EPropertyValue(InvalidPropertyValue);
                 static_cast<TFont *>(o)->Style = v.Items;
             }},
        },
    };
    return info;
}
