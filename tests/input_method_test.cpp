// The hint the editor gives at start when the session's input method has
// no Qt plug-in: plug-in folders made for the test, holding copies of Qt's
// real input plug-ins or nothing.
#include "platform/input_method.h"
#include "test_support.h"

#include <QLibraryInfo>

#include <filesystem>

using testing_support::ScopedWorkDir;
namespace fs = std::filesystem;

namespace {

// Qt's own input plug-in folder.
fs::path QtInputPlugins() {
    return fs::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforminputcontexts";
}

// A plug-in folder holding copies of the named plug-ins of Qt's folder.
QString PluginFolder(const std::string& name, std::initializer_list<const char*> plugins) {
    fs::create_directories(name + "/platforminputcontexts");
    for (const char* plugin : plugins) fs::copy_file(QtInputPlugins() / plugin, name + "/platforminputcontexts/" + plugin);
    return QString::fromStdString((fs::current_path() / name).string());
}

}  // namespace

TEST(InputMethodHintTest, NamesThePackageOnlyWhenThePlugInIsMissing) {
    const char* fcitx = "libfcitx5platforminputcontextplugin.so";
    if (!fs::exists(QtInputPlugins() / fcitx)) GTEST_SKIP() << "fcitx5-frontend-qt6 is not installed here";
    ScopedWorkDir dir;
    const QString none = PluginFolder("none", {});
    const QString ibus = PluginFolder("ibus", {"libibusplatforminputcontextplugin.so"});
    const QString both = PluginFolder("both", {"libibusplatforminputcontextplugin.so", fcitx});
    // A file that isn't a plug-in is passed over.
    testing_support::WriteBytes("none/platforminputcontexts/libfcitx5platforminputcontextplugin.so", "not a plug-in");

    const struct {
        const char* qtImModule;
        const char* xModifiers;
        QStringList folders;
        const char* package;  // named in the hint; nullptr: no hint
    } cases[] = {
        {"fcitx", "", {ibus}, "fcitx5-frontend-qt6"},
        {"fcitx5", "", {none}, "fcitx5-frontend-qt6"},
        {"", "@im=fcitx", {ibus}, "fcitx5-frontend-qt6"},
        {"ibus", "", {none}, "libqt6gui6"},
        {"fcitx", "", {none, both}, nullptr},
        {"", "@im=fcitx", {both}, nullptr},
        {"Fcitx", "@im=ibus", {both}, nullptr},
        {"ibus", "@im=fcitx", {ibus}, nullptr},  // QT_IM_MODULE comes first
        {"none", "@im=fcitx", {none}, nullptr},
        {"", "@im=none", {none}, nullptr},
        {"", "", {none}, nullptr},
        {"xim", "", {none}, nullptr},  // not one we know a package for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qtImModule) + " / " + c.xModifiers + " in " + c.folders.join(",").toStdString());
        const QString hint = platform::InputMethodHint(c.qtImModule, c.xModifiers, c.folders);
        if (c.package) {
            EXPECT_TRUE(hint.contains(QStringLiteral("无法输入中文"))) << hint.toStdString();
            EXPECT_TRUE(hint.contains(QStringLiteral("sudo apt install %1").arg(c.package))) << hint.toStdString();
        } else {
            EXPECT_EQ(hint, QString());
        }
    }
}
