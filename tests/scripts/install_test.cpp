// cmake --install into a fresh prefix: the program, its updater, the Informix client
// library and the help land under it, with a desktop entry and the icon it names,
// and the installed program starts from there and ends cleanly on a session end.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

// The value of a key of the entry's main group.
QString EntryValue(const QString &entry, const QString &key)
{
    for (const QString &line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return {};
}

// The RUNPATH and RPATH entries of an ELF file, as readelf shows them.
QStringList SearchPathEntries(const QString &file)
{
    const ToolRun r = RunTool(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    QStringList entries;
    for (const QString &line : r.out.split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral("(RUNPATH)")) && !line.contains(QStringLiteral("(RPATH)")))
            continue;
        const qsizetype open = line.indexOf(QLatin1Char('['));
        const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
        if (open >= 0 && close > open)
            entries += line.mid(open + 1, close - open - 1).split(QLatin1Char(':'));
    }
    return entries;
}

bool IsElf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f" "ELF", 4);
}

} // namespace

// An empty or relative entry in a binary's search path makes the loader look in
// whatever folder the program is started from.
TEST(BuiltBinaries, SearchOnlyAbsoluteFoldersOrTheirOwn)
{
    int checked = 0;
    QDirIterator it(QStringLiteral(VNT_BINARY_DIR), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(QStringLiteral("/CMakeFiles/")) || file.endsWith(QStringLiteral(".o")) || !IsElf(file))
            continue;
        ++checked;
        for (const QString &entry : SearchPathEntries(file))
            EXPECT_TRUE(entry.startsWith(QLatin1Char('/')) || entry.startsWith(QStringLiteral("$ORIGIN")))
                << file.toStdString() << ": entry \"" << entry.toStdString() << "\"";
    }
    EXPECT_GT(checked, 3);
}

TEST(BuiltBinaries, ALibraryPlantedInTheStartFolderIsNotLoaded)
{
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(VNT_PLANTED_LIB), start.filePath(QStringLiteral("libz.so.1"))));
    const QString mark = start.filePath(QStringLiteral("loaded"));
    QProcess p;
    p.setWorkingDirectory(start.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VNT_PLANTED_MARK"), mark);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Without arguments the updater only prints its usage: it starts, links and ends.
    p.start(QStringLiteral(VNT_BINARY_DIR "/bin/update"), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_EQ(p.exitCode(), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("usage"))) << out.toStdString();
}

TEST(InstallToPrefix, ProgramRunsFromThePrefixAndAppearsInTheMenu)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString prefix = tmp.filePath(QStringLiteral("prefix with blank"));
    const ToolRun install = RunTool(QStringLiteral(VNT_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(VNT_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.code, 0) << install.out.toStdString();

    const QDir p(prefix);
    const QString folder = p.filePath(QStringLiteral("lib/vantrel"));
    for (const char *file : {"lib/vantrel/vantrel", "lib/vantrel/update"})
        EXPECT_TRUE(QFileInfo(p.filePath(QLatin1String(file))).isExecutable()) << file;
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/libvntifx.so")).isReadable());
    // The help lies beside the program, where its menu looks for it.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/help/vantrel.html")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/help/einstellungen.html")));
    const QFileInfo link(p.filePath(QStringLiteral("bin/vantrel")));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(), QFileInfo(folder + QStringLiteral("/vantrel")).canonicalFilePath());

    // Every library each installed binary needs is found.
    for (const char *file : {"lib/vantrel/vantrel", "lib/vantrel/update", "lib/vantrel/libvntifx.so"}) {
        const ToolRun ldd = RunTool(QStringLiteral("ldd"), {p.filePath(QLatin1String(file))});
        EXPECT_EQ(ldd.code, 0) << file;
        EXPECT_FALSE(ldd.out.contains(QStringLiteral("not found"))) << file << "\n" << ldd.out.toStdString();
    }

    // The menu entry starts the installed program by its path and names an icon that is there.
    QFile entryFile(p.filePath(QStringLiteral("share/applications/vantrel.desktop")));
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(entryFile.readAll());
    // Quoted: the prefix holds a blank.
    EXPECT_EQ(EntryValue(entry, QStringLiteral("Exec")), QLatin1Char('"') + p.filePath(QStringLiteral("bin/vantrel")) + QLatin1Char('"'));
    const QString iconName = EntryValue(entry, QStringLiteral("Icon"));
    const QStringList icons = QDir(p.filePath(QStringLiteral("share/icons/hicolor")))
                                  .entryList({QStringLiteral("*x*")}, QDir::Dirs, QDir::Name);
    ASSERT_FALSE(icons.isEmpty());
    for (const QString &size : icons) {
        const QImage image(p.filePath(QStringLiteral("share/icons/hicolor/%1/apps/%2.png").arg(size, iconName)));
        ASSERT_FALSE(image.isNull()) << size.toStdString();
        EXPECT_EQ(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), size);
    }
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validate.isEmpty()) {
        const ToolRun v = RunTool(validate, {entryFile.fileName()});
        EXPECT_EQ(v.code, 0) << v.out.toStdString();
        EXPECT_TRUE(v.out.trimmed().isEmpty()) << v.out.toStdString(); // no hints either
    }

    // The installed program starts with a user of its own: it takes lib/vantrel as its
    // folder (the start-up makes the download folder there, as the prefix is writable),
    // its main window reads the user's settings file, and it ends its session with the
    // shut-down steps on SIGTERM.
    const QString home = tmp.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/tmp")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/run")));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("VNT_IFX_ROOT"), home + QStringLiteral("/ifx"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(link.filePath(), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const QString downloads = folder + QStringLiteral("/Download");
    const QString settings = home + QStringLiteral("/.local/share/Vantrel/schema.vnt");
    for (int i = 0; i < 600 && !(QFileInfo::exists(downloads) && QFileInfo::exists(settings)); ++i) {
        if (program.state() != QProcess::Running)
            break;
        QThread::msleep(100);
    }
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    EXPECT_TRUE(QFileInfo(downloads).isDir());
    EXPECT_TRUE(QFileInfo(settings).isFile());
    EXPECT_FALSE(QFileInfo::exists(p.filePath(QStringLiteral("bin/Download"))));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000)) << program.readAll().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    // Its settings are the user's alone.
    const QString ini = home + QStringLiteral("/.local/share/Vantrel/vantrel.ini");
    EXPECT_TRUE(QFileInfo::exists(ini));
    EXPECT_EQ(QFile::permissions(ini) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Its private temporary folder went with the shut-down.
    EXPECT_TRUE(QDir(home + QStringLiteral("/tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
