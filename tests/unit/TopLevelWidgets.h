// What a widget test leaves behind: no top-level widget but those its test case keeps.
#pragma once

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QWidget>

// The top-level widgets beyond kept, by class and title, so that a failure says which; empty
// when there are none. A test's cleanup() polls it (QTRY_COMPARE): a closed box may go later.
inline QString TopLevelWidgetsLeft(const QList<const QWidget *> &kept = {})
{
    QStringList left;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        if (!kept.contains(widget))
            left << QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                  widget->windowTitle());
    return left.join(QStringLiteral(", "));
}
