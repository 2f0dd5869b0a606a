// Fonts and colours as descriptions store them.
#pragma once

#include "Classes.h"

#include <QColor>
#include <QFont>
#include <QPalette>

// A system colour (clBtnFace) names a palette role; any other colour is an RGB value.
struct TColor
{
    std::optional<QPalette::ColorRole> Role;
    QColor Rgb;

    QColor Resolve(const QPalette &palette) const { return Role ? palette.color(*Role) : Rgb; }
    // From a colour identifier or a 0x00BBGGRR integer; raises EPropertyValue otherwise.
    static TColor FromValue(const TValue &value);
};

class TFont : public TObject
{
    PUBLISHED_CLASS
public:
    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11; // negative: the character height in pixels
    QString Charset = QStringLiteral("DEFAULT_CHARSET");
    TColor Color{QPalette::WindowText, {}};
    QStringList Style;

    QFont ToQFont() const;
    // The family the toolkit is asked for in place of name: a font of the system's where name
    // is one that only the platform the descriptions come from has.
    static QString StandInFamily(const QString &name);
};
