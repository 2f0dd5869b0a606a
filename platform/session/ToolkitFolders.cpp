// Where the toolkit looks for its plugins: where it is installed and where the user says.
#include "ToolkitFolders.h"

#include "Executable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

namespace {

QStringList UsersFolders()
{
    QStringList folders;
    for (const QString &folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << QDir(folder).canonicalPath();
    return folders;
}

QStringList ToolkitsFolders()
{
    return QStringList{QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath()} + UsersFolders();
}

// Run by the application object as it is made, once it has loaded the platform: the plugins
// loaded later (styles, image formats, accessibility) come from these folders alone, whatever the
// toolkit version does with the folders set before.
void SetPluginFolders()
{
    QCoreApplication::setLibraryPaths(ToolkitsFolders());
}

} // namespace

void KeepPluginsToTheToolkitsFolders()
{
    // The folder's own path, which a deleted executable still has.
    const QString own = QDir(QFileInfo(ExecutablePath(nullptr)).absolutePath()).canonicalPath();
    const QStringList folders = ToolkitsFolders();
    if (!own.isEmpty() && !folders.contains(own)) {
        // The application object adds the executable's folder to the folders it had before it was
        // made, then takes away what was taken from those before: its platform, theme and input
        // plugins, loaded while it is made, are looked for in the folders set here alone. The
        // folder is shown to it among the user's for that moment only.
        const QByteArray users = qgetenv("QT_PLUGIN_PATH");
        qputenv("QT_PLUGIN_PATH", users + (users.isEmpty() ? "" : ":") + QFile::encodeName(own));
        QCoreApplication::libraryPaths();
        if (users.isNull())
            qunsetenv("QT_PLUGIN_PATH");
        else
            qputenv("QT_PLUGIN_PATH", users);
        QCoreApplication::setLibraryPaths(folders);
    }
    static bool added = false;
    if (!added)
        qAddPreRoutine(SetPluginFolders);
    added = true;
}
