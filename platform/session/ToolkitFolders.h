// Where the toolkit looks for its plugins and its qt.conf: where it is installed and where the
// user says, never beside the executable.
#pragma once

// To be called before the application object is made. A copy of the program in a folder others
// can write to would otherwise load their plugins and read their qt.conf: the toolkit looks for
// both in the executable's own folder. The qt.conf embedded in the program keeps the toolkit's
// installed paths; QT_PLUGIN_PATH and -platformpluginpath are still heeded.
void KeepPluginsToTheToolkitsFolders();
