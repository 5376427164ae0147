// Typing Chinese needs the session's input method (fcitx5, IBus) to have a
// Qt 6 plug-in; without it the editor takes no Chinese input and nothing
// says why. This finds that case and names the package that fixes it.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The input method the session asks Qt programs to use: QT_IM_MODULE, or
// when that is unset the NAME of XMODIFIERS' "@im=NAME"; lower case. Empty
// when neither names one ("none" names none).
QString RequestedInputMethod(const QString& qtImModule, const QString& xModifiers);

// A message for the author, in Chinese, naming the package to install, when
// the requested input method is one we know and none of `pluginFolders`
// (Qt plug-in folders, with the input plug-ins in platforminputcontexts/)
// holds a plug-in for it. Empty otherwise.
QString InputMethodHint(const QString& qtImModule, const QString& xModifiers, const QStringList& pluginFolders);

// The same for this process: its environment and the folders Qt loads
// plug-ins from. Needs the application object.
QString InputMethodHintForThisSession();

}  // namespace platform
