#include "platform/input_method.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPluginLoader>

namespace platform {
namespace {

struct KnownInputMethod {
    const char* name;     // as QT_IM_MODULE or XMODIFIERS name it
    const char* package;  // the Debian package with its Qt 6 plug-in
};

// fcitx5's plug-in serves both names; IBus's comes with Qt's GUI library.
constexpr KnownInputMethod kKnown[] = {
    {"fcitx", "fcitx5-frontend-qt6"},
    {"fcitx5", "fcitx5-frontend-qt6"},
    {"ibus", "libqt6gui6"},
};

// Whether a plug-in in one of the folders says, in its metadata, that it
// serves `name`. The metadata is read from the file; nothing is loaded.
bool HasPluginFor(const QString& name, const QStringList& pluginFolders) {
    for (const QString& folder : pluginFolders) {
        const QDir dir(folder + QStringLiteral("/platforminputcontexts"));
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            for (const QJsonValue key : meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

}  // namespace

QString RequestedInputMethod(const QString& qtImModule, const QString& xModifiers) {
    QString name = qtImModule.trimmed();
    if (name.isEmpty()) {
        const qsizetype at = xModifiers.indexOf(QStringLiteral("@im="));
        if (at >= 0) name = xModifiers.mid(at + 4).section(QLatin1Char('@'), 0, 0).trimmed();
    }
    name = name.toLower();
    return name == QStringLiteral("none") ? QString() : name;
}

QString InputMethodHint(const QString& qtImModule, const QString& xModifiers, const QStringList& pluginFolders) {
    const QString name = RequestedInputMethod(qtImModule, xModifiers);
    for (const KnownInputMethod& known : kKnown) {
        if (name != QLatin1String(known.name) || HasPluginFor(name, pluginFolders)) continue;
        const QString package = QLatin1String(known.package);
        return QStringLiteral("输入法 %1 缺少 Qt 6 插件，编辑器里无法输入中文。\n"
                              "请安装软件包 %2（sudo apt install %2），然后重新打开编辑器。")
            .arg(name, package);
    }
    return QString();
}

QString InputMethodHintForThisSession() {
    return InputMethodHint(qEnvironmentVariable("QT_IM_MODULE"), qEnvironmentVariable("XMODIFIERS"),
                           QCoreApplication::libraryPaths());
}

}  // namespace platform
