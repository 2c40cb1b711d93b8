#include "bookexport.h"
#include "cyberduckformat.h"
#include "dialogdriver.h"
#include "filezillawriter.h"
#include "siteimport.h"
#include "testrandom.h"
#include "winscpformat.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const QString kFixtures = QStringLiteral(KELVO_EXCHANGE_FIXTURES);

QByteArray fixture(const QString &name)
{
    QFile file(kFixtures + '/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// label|scheme|host|port|remoteDir for each site read.
QStringList describe(const ReadResult &result)
{
    QStringList sites;
    for (const ForeignSite &site : result.sites)
        sites << QStringLiteral("%1|%2|%3|%4|%5|%6%7")
                     .arg(site.label, site.scheme, site.host)
                     .arg(site.port)
                     .arg(site.remoteDir, site.user, site.password.isEmpty() ? "" : ":" + site.password);
    return sites;
}

const std::vector<WorkerInfo> kWorkers = {{"FtpWorker.so", Service::Ftp}, {"HttpWorker.so", Service::Http},
                                          {"HttpsWorker.so", Service::Https}, {"ZFtpWorker.so", Service::Ftp}};

} // namespace

// Other clients' site lists, read and written: the readers on files of our
// own making, the import through kelvo-book and the selection dialog, and the
// way back out for FileZilla.
class tst_Exchange : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { verifyNothingLeftOpen(); }

    void readsFileZilla();
    void fileZillaPaths_data();
    void fileZillaPaths();
    void readsWinScp();
    void readsCyberduckFilesAndFolders();
    void brokenFilesNameFileAndLine_data();
    void brokenFilesNameFileAndLine();
    void cyberduckFolderIsAllOrNothing_data();
    void cyberduckFolderIsAllOrNothing();
    void deeplyNestedFoldersAreRefused();
    void onlyRegularFilesAreRead();
    void largeListsAreReadWhole_data();
    void largeListsAreReadWhole();
    void jsonIsWhatQtWrites();
    void userNamesComeAlongPasswordsStayOut();
    void malformedInputIsRefused_data();
    void malformedInputIsRefused();
    void mapsSitesToEntries();
    void csvIsQuotedAsRfc4180Says();

    void importIsAllOrNothingAndSkipsDuplicates();
    void importsAtOnceAddEachSiteOnce();
    void exportToAFullDiskSaysSo();
    void exportsStayPrivateAndReplaceOnlyFiles();
    void exportForFileZillaReadsBackTheSameBook();
    void fileZillaFileIsWrittenAsBefore();
    void plainAddressesReadAsQUrlReadsThem();
    void dialogImportsAndExports();
};

void tst_Exchange::readsFileZilla()
{
    const ReadResult read = ReadFileZilla(fixture("sitemanager.xml"));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(describe(read), QStringList({
        "Vereinsseite|ftp|ftp.verein.example|0|/html/verein|kassenwart:geheim",  // base64 decoded
        "Kunden/Bäckerei/Bäckerei Müller|ftp|ftp.baeckerei-mueller.example|2121|/public html/neu|",
        "Kunden/Implizit|ftps|secure.example|0|/|",
        "Kunden/Explizit|ftpes|explicit.example|0||",  // TLS demanded: kept
        "Nur SFTP|sftp|sftp.example|0||",
        "Web|http|www.example|0||",
        "Web sicher|https|www.example|8443|C:\\windows\\path|",
        "Eimer|s3|bucket.example|0||",
        "DAV sicher|davs|dav.example|0||",
        "DAV|dav|dav.example|0||",
        "Wolke|FileZilla-Protokoll 14|drive.example|443||",
        "Alte Form|ftp|old.example|0|/a b/c|",
    }));
}

void tst_Exchange::fileZillaPaths_data()
{
    QTest::addColumn<QString>("safePath");
    QTest::addColumn<QString>("path");  // empty: not a path
    QTest::newRow("unix") << "1 0 4 unix 4 path" << "/unix/path";
    QTest::newRow("root") << "1 0" << "/";
    QTest::newRow("segments with spaces") << "1 0 7 a  b c  1 d" << "/a  b c /d";
    QTest::newRow("dos") << "3 0 2 C: 7 windows 4 path" << "C:\\windows\\path";
    QTest::newRow("dos drive") << "3 0 2 C:" << "C:\\";
    QTest::newRow("default type") << "0 0 3 pub" << "/pub";
    QTest::newRow("length beyond the end") << "1 0 9 kurz" << "";
    QTest::newRow("no number") << "x 0" << "";
    QTest::newRow("type alone") << "1" << "";
    QTest::newRow("segment of length 0") << "1 0 0 " << "";
    QTest::newRow("text after a segment") << "1 0 2 abc" << "";
}

void tst_Exchange::fileZillaPaths()
{
    QFETCH(QString, safePath);
    QFETCH(QString, path);
    QCOMPARE(DecodeFileZillaPath(safePath).value_or(QString()), path);
    if (!path.isEmpty())
        QCOMPARE(DecodeFileZillaPath(EncodeFileZillaPath(path)).value_or(QString()), path);
}

void tst_Exchange::readsWinScp()
{
    const ReadResult read = ReadWinScp(fixture("WinSCP.ini"));
    QVERIFY2(read.ok(), qPrintable(read.error));
    // No "Default Settings"; UTF-8 behind a BOM and Windows-1252 names; keys
    // left out mean SFTP and the standard port; %XX in values.
    QCOMPARE(describe(read), QStringList({
        "Kunden/Bäckerei Müller|ftp|ftp.baeckerei.example|2121|/public html/neu|meister",  // its Password= is not read
        "Übungsserver|ftp|uebung.example|0||",
        "Standard SFTP|sftp|sftp.example|0||",
        "SCP|scp|scp.example|0||",
        "Implizit|ftps|secure.example|0||",
        "Explizit|ftpes|explicit.example|0||",
        "DAV|dav|dav.example|0|/dav|",
        "DAV sicher|davs|dav.example|8443||",
        "Eimer|s3|s3.example|0||",
    }));
}

void tst_Exchange::readsCyberduckFilesAndFolders()
{
    const ReadResult one = ReadCyberduck(fixture("duck/a-ftp.duck"));
    // Cyberduck's "anonymous" is no user name.
    QCOMPARE(describe(one), QStringList{"Grüne Seite|ftp|ftp.gruen.example|0|/htdocs|"});
    // A folder is every .duck file in it, by name; other files are passed over.
    const ReadResult folder = ReadSitesFrom(kFixtures + "/duck");
    QVERIFY2(folder.ok(), qPrintable(folder.error));
    QCOMPARE(describe(folder), QStringList({"Grüne Seite|ftp|ftp.gruen.example|0|/htdocs|",
                                            "Kalender|davs|cal.example|0||",
                                            "Shell|sftp|shell.example|2222|/home/ich|",
                                            "tls.example|ftpes|tls.example|0|/|jörg@firma"}));
}

void tst_Exchange::brokenFilesNameFileAndLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("xml cut short") << "broken/sitemanager.xml" << "Zeile ";
    QTest::newRow("bad remote dir") << "broken/badpath.xml" << "Verzeichnis";
    QTest::newRow("ini line") << "broken/WinSCP.ini" << "Zeile 3";
    QTest::newRow("ini escape") << "broken/badescape.ini" << "Zeile 1";
    QTest::newRow("duck cut short") << "broken/bad.duck" << "Zeile ";
    QTest::newRow("no format") << "broken/noformat.txt" << "kein bekanntes Format";
    QTest::newRow("missing") << "broken/fehlt.xml" << "fehlt.xml";
}

void tst_Exchange::brokenFilesNameFileAndLine()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    const ImportPlan plan = PlanImport({kFixtures + "/sitemanager.xml", kFixtures + '/' + file}, kWorkers, {}, true);
    QVERIFY2(plan.error.contains(QFileInfo(file).fileName()) && plan.error.contains(expected),
             qPrintable(plan.error));
    QVERIFY(plan.items.empty());  // the good file is not imported either
}

void tst_Exchange::cyberduckFolderIsAllOrNothing_data()
{
    QTest::addColumn<QString>("spoiler");
    QTest::newRow("a broken bookmark") << "broken";
    QTest::newRow("a link to nowhere") << "link";
}

// One bad file among good bookmarks: nothing is imported, and the error
// names that file.
void tst_Exchange::cyberduckFolderIsAllOrNothing()
{
    QFETCH(QString, spoiler);
    QTemporaryDir folder;
    QVERIFY(QFile::copy(kFixtures + "/duck/a-ftp.duck", folder.filePath("a-ftp.duck")));
    QVERIFY(QFile::copy(kFixtures + "/duck/d-ftps.duck", folder.filePath("z-ftps.duck")));
    if (spoiler == "broken")
        QVERIFY(QFile::copy(kFixtures + "/broken/bad.duck", folder.filePath("m-kaputt.duck")));
    else
        QVERIFY(QFile::link(folder.filePath("nirgends"), folder.filePath("m-kaputt.duck")));
    const ImportPlan plan = PlanImport({folder.path()}, kWorkers, {}, true);
    QVERIFY2(plan.error.contains("m-kaputt.duck"), qPrintable(plan.error));
    QVERIFY(plan.items.empty());
}

// Folders nested a hundred thousand deep end the reading with the line, not
// the host with a stack overflow; sixty-four levels still read.
void tst_Exchange::deeplyNestedFoldersAreRefused()
{
    auto nested = [](int depth) {
        return "<FileZilla3><Servers>\n" + QByteArray("<Folder>f").repeated(depth)
               + "<Server><Host>tief.example</Host><Name>S</Name></Server>" + QByteArray("</Folder>").repeated(depth)
               + "</Servers></FileZilla3>";
    };
    const ReadResult deep = ReadFileZilla(nested(100000));
    QVERIFY2(deep.error.contains("Zeile 2") && deep.error.contains("64 Ebenen"), qPrintable(deep.error));
    QVERIFY(deep.sites.empty());
    const ReadResult deepest = ReadFileZilla(nested(64));
    QVERIFY2(deepest.ok(), qPrintable(deepest.error));
    QCOMPARE(deepest.sites.front().label.count("f/"), 64);
    // Unknown elements nested inside a site, which the reader reads as text.
    const ReadResult inServer = ReadFileZilla("<FileZilla3><Servers><Server><Host>tief.example</Host>\n"
                                              + QByteArray("<x>").repeated(60000) + QByteArray("</x>").repeated(60000)
                                              + "</Server></Servers></FileZilla3>");
    QVERIFY2(inServer.error.contains("Zeile 2") && inServer.error.contains("64 Ebenen"), qPrintable(inServer.error));
    QVERIFY(inServer.sites.empty());

    // The tool says so and ends as it should, with the book untouched.
    QTemporaryDir dir;
    const QString book = createStore(dir.path(), {{"Alt", "ftp://alt/", "/", ""}});
    QFile file(dir.filePath("sitemanager.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(nested(100000));
    file.close();
    QProcess tool;
    tool.start(KELVO_TOOLS_DIR "/kelvo-book", {"--plugin-dir", dir.path(), "import", file.fileName()});
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(tool.readAllStandardError().contains("64 Ebenen"));
    QCOMPARE(OutsideConnection(book).column("SELECT count(*) FROM Serverbook"), QStringList{"1"});
}

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return file.fileName();
}

QByteArray duck(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries
           + "</dict>\n</plist>\n";
}

} // namespace

// Devices, pipes and files that read otherwise than they stat: refused at
// once, by name, instead of read without end or waited for.
void tst_Exchange::onlyRegularFilesAreRead()
{
    QTemporaryDir dir;
    QVERIFY(QFile::link("/dev/zero", dir.filePath("null.duck")));
    QVERIFY(QFile::copy(kFixtures + "/duck/a-ftp.duck", dir.filePath("a.duck")));
    QVERIFY(mkfifo(QFile::encodeName(dir.filePath("pipe.xml")).constData(), 0600) == 0);
    const QStringList refused = {"/dev/zero", dir.path(), dir.filePath("pipe.xml")};
    for (const QString &path : refused) {
        const ReadResult read = ReadSitesFrom(path);
        QVERIFY2(read.error.contains("keine gewöhnliche Datei"), qPrintable(path + ": " + read.error));
        QVERIFY(read.sites.empty());
    }
    QVERIFY(ReadSitesFrom(dir.path()).error.contains("null.duck"));
    // /proc says size 0 and then gives more: read as changed meanwhile.
    QVERIFY2(ReadSitesFrom("/proc/self/status").error.contains("während des Lesens geändert"),
             qPrintable(ReadSitesFrom("/proc/self/status").error));
}

// Neither a host with user and password in it, nor a session named after
// its user, puts either into the book.
// Lists far beyond the part read to tell the format (1 MiB), and beyond
// the readers' buffers, come in whole.
void tst_Exchange::largeListsAreReadWhole_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("FileZilla") << QByteArray("<?xml version=\"1.0\"?>\n<FileZilla3><Servers>\n")
                               << QByteArray("<Server><Host>h%1.example.com</Host><Protocol>0</Protocol>"
                                             "<Name>Seite %1</Name><Comments>%2</Comments></Server>\n")
                               << QByteArray("</Servers></FileZilla3>\n");
    QTest::newRow("WinSCP") << QByteArray()
                            << QByteArray("[Sessions\\Seite%20%1]\nHostName=h%1.example.com\nFSProtocol=5\n"
                                          "Note=%2\n\n")
                            << QByteArray();
}

void tst_Exchange::largeListsAreReadWhole()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, tail);
    QTemporaryDir dir;
    QFile list(dir.filePath("sites"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(head);
    constexpr int kSites = 30000;
    const QByteArray filler(60, 'x');
    for (int i = 0; i < kSites; ++i)
        list.write(QByteArray(site).replace("%1", QByteArray::number(i)).replace("%2", filler));
    list.write(tail);
    list.close();
    QVERIFY(list.size() > 3 * 1024 * 1024);
    qint64 reported = 0;
    const ReadResult read = ReadSitesFrom(list.fileName(), [&reported](qint64 done, qint64 total) {
        QVERIFY(done <= total);
        reported = done;
    });
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.sites.size(), size_t(kSites));
    QCOMPARE(read.sites.back().host, QStringLiteral("h%1.example.com").arg(kSites - 1));
    QCOMPARE(reported, list.size());
}

// The streamed JSON is byte for byte what QJsonDocument writes, for texts
// with every kind of character JSON escapes or carries.
void tst_Exchange::jsonIsWhatQtWrites()
{
    const QString tricky = QStringLiteral("\"\\/\b\f\n\r\t\x01\x1f\x7f äß € 😀 \uFFFD \u2028 ") + QChar(0);
    const std::vector<BookEntry> books[] = {
        {},
        {{0, "Größe", "ftp://h/ä", "/ä", "FtpWorker.so"}},
        {{0, tricky, tricky.left(5), QString(), tricky.mid(10)}, {1, "", "", "", ""}, {2, "x", "y", "z", "w"}},
    };
    for (const std::vector<BookEntry> &entries : books) {
        QJsonArray array;
        for (const BookEntry &entry : entries)
            array.append(QJsonObject{{"ordinal", entry.ordinal}, {"label", entry.label}, {"server", entry.server},
                                     {"startdir", entry.startDir}, {"pluginfile", entry.pluginFile}});
        QCOMPARE(BookToJson(entries), QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
}

// User names come along from every format, from their own field or written
// before the host; passwords stay in the plan's items, out of the rows.
void tst_Exchange::userNamesComeAlongPasswordsStayOut()
{
    QTemporaryDir dir;
    const QStringList files = {
        writeFile(dir, "leer.duck", duck("<key>Protocol</key><string>ftp</string><key>Nickname</key><string></string>"
                                         "<key>Hostname</key><string>user:secret@a.example</string>")),
        writeFile(dir, "WinSCP.ini", "[Sessions\\martin@w.example]\nHostName=martin:secret@w.example\nFSProtocol=5\n"),
        writeFile(dir, "sitemanager.xml", "<FileZilla3><Servers><Server><Host>u:secret@f.example</Host>"
                                          "<Protocol>0</Protocol><Name>ich@f.example</Name></Server>"
                                          "<Server><Host>g.example</Host><Protocol>4</Protocol><User>Jörg Ü@x</User>"
                                          "<Pass>secret</Pass></Server></Servers></FileZilla3>"),
    };
    const ImportPlan plan = PlanImport(files, kWorkers, {}, false);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    QStringList entries;
    for (const ImportItem &item : plan.items)
        entries << item.entry.label + '|' + item.entry.server + '|' + item.password;
    QCOMPARE(entries, QStringList({"a.example|ftp://user@a.example/|secret", "w.example|ftp://martin@w.example/|secret",
                                   "f.example|ftp://u@f.example/|secret",
                                   "g.example|ftpes://J%C3%B6rg%20%C3%9C%40x@g.example/|secret"}));
    for (const auto &row : plan.rows())
        QVERIFY(!QStringList(row.cbegin(), row.cend()).join(' ').contains("secret"));
}

void tst_Exchange::malformedInputIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    const QByteArray session = "[Sessions\\s]\nHostName=";
    QTest::newRow("%+ escape") << "WinSCP.ini" << session + "a%+1\n" << "Zeile 2: ungültiger Wert: ungültige %-Folge \"%+1\"";
    QTest::newRow("%- escape") << "WinSCP.ini" << session + "a%-1\n" << "Zeile 2: ungültiger Wert: ungültige %-Folge";
    QTest::newRow("%00 escape") << "WinSCP.ini" << session + "a%00b\n" << "Zeile 2: ungültiger Wert: %00";
    // A key the site does not need is checked all the same.
    QTest::newRow("escape in a key not kept") << "WinSCP.ini" << QByteArray("[Sessions\\s]\nUserName=a%zz\n")
                                              << "Zeile 2: ungültiger Wert: ungültige %-Folge";
    // A line longer than the reader's piece is one line.
    QTest::newRow("escape after 9,000 bytes") << "WinSCP.ini" << session + QByteArray(9000, 'a') + "%zz\nX=1\n"
                                              << "Zeile 2: ungültiger Wert: ungültige %-Folge";
    QTest::newRow("bom, then no utf-8") << "WinSCP.ini" << session + "%EF%BB%BFM%FCller\n" << "Zeile 2: ungültiger Wert: als UTF-8 markiert";
    QTest::newRow("host an integer") << "x.duck"
                                     << duck("<key>Protocol</key>\n<string>ftp</string>\n<key>Hostname</key>\n<integer>7</integer>\n")
                                     << "Zeile 7: Hostname ist keine Zeichenkette";
    QTest::newRow("xml not utf-8") << "sitemanager.xml" << QByteArray("<FileZilla3><Servers><Server><Host>M\xfc</Host>")
                                   << "Zeile 1: ungültige Zeichenkodierung";
    QTest::newRow("nul in a port") << "sitemanager.xml"
                                   << QByteArray("<FileZilla3><Servers><Server><Port>2\0" "1</Port></Server></Servers></FileZilla3>", 77)
                                   << "Zeile 1: ein Nullbyte (\\x00)";
    QTest::newRow("port no number") << "sitemanager.xml"
                                    << QByteArray("<FileZilla3><Servers><Server><Port>2\t1</Port></Server></Servers></FileZilla3>")
                                    << "ungültiger Port \"2\\x091\"";
    // More sites than any list holds, in one file or in all: an import
    // keeps every site it reads, so their number is bounded.
    const auto repeated = [](const QByteArray &line, int times) { return line.repeated(times); };
    QTest::newRow("a million and one sessions") << "WinSCP.ini" << repeated("[Sessions\\s]\n", 1'000'001)
                                                << "Zeile 1000001: mehr als eine Million Server";
    QTest::newRow("a million and one servers")
        << "sitemanager.xml" << "<FileZilla3><Servers>\n" + repeated("<Server/>\n", 1'000'001) + "</Servers></FileZilla3>"
        << "Zeile 1000002: mehr als eine Million Server";
    QTest::newRow("a million with the other file's") << "WinSCP.ini" << repeated("[Sessions\\s]\n", 1'000'000)
                                                     << "WinSCP.ini: mehr als eine Million Server";
    QTest::newRow("bookmark of 2 MB") << "x.duck" << duck("<key>Nickname</key><string>" + QByteArray(2 << 20, 'a') + "</string>")
                                      << "zu groß für ein Cyberduck-Lesezeichen";
}

// Input no client writes is an error with the file and line; nothing of it
// is imported, and the message shows odd bytes as escapes, never raw.
void tst_Exchange::malformedInputIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, content);
    const ImportPlan plan = PlanImport({kFixtures + "/sitemanager.xml", path}, kWorkers, {}, true);
    QVERIFY2(plan.error.contains(name) && plan.error.contains(expected), qPrintable(plan.error));
    QVERIFY(plan.items.empty());
    for (const QChar c : plan.error)
        QVERIFY2(c.unicode() >= 0x20, qPrintable(plan.error));
}

void tst_Exchange::mapsSitesToEntries()
{
    // "Web" is in the book with another worker: no duplicate, since that
    // worker would upload elsewhere.
    const std::vector<BookEntry> book = {{0, "Vereinsseite", "ftp://kassenwart@ftp.verein.example/", "/html/verein/", "FtpWorker.so"},
                                         {1, "Web", "http://www.example/", "/", "HttpsWorker.so"}};
    const ImportPlan plan = PlanImport({kFixtures + "/sitemanager.xml"}, kWorkers, book, false);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    QStringList outcome;
    for (const ImportItem &item : plan.items)
        outcome << (item.imported ? item.entry.label + " -> " + item.entry.server + " " + item.entry.startDir + " "
                                        + item.entry.pluginFile
                                  : item.entry.label + ": " + item.reason);
    QCOMPARE(outcome, QStringList({
        "Vereinsseite: schon im Serverbook",  // a closing "/" makes no other directory
        "Kunden/Bäckerei/Bäckerei Müller -> ftp://ftp.baeckerei-mueller.example:2121/ /public html/neu FtpWorker.so",
        "Kunden/Implizit -> ftps://secure.example/ / FtpWorker.so",
        "Kunden/Explizit -> ftpes://explicit.example/ / FtpWorker.so",
        "Nur SFTP: kein geladener Publishing-Worker für sftp",
        "Web -> http://www.example/ / HttpWorker.so",
        "Web sicher -> https://www.example:8443/ C:\\windows\\path HttpsWorker.so",
        "Eimer: kein geladener Publishing-Worker für s3",
        "DAV sicher -> https://dav.example/ / HttpsWorker.so",
        "DAV -> http://dav.example/ / HttpWorker.so",
        "Wolke: FileZilla-Protokoll 14 hat keine Adresse im Serverbook",
        "Alte Form -> ftp://old.example/ /a b/c FtpWorker.so",
    }));

    // Kept without a worker on request; a user name in the host comes along, its password does not.
    const QByteArray withUser = "[Sessions\\Mit%20Konto]\nHostName=ich:geheim@sftp.example\n";
    QTemporaryDir dir;
    QFile ini(dir.filePath("WinSCP.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(withUser);
    ini.close();
    const ImportPlan kept = PlanImport({ini.fileName()}, kWorkers, {}, true);
    QCOMPARE(kept.items.size(), size_t(1));
    QCOMPARE(kept.items[0].entry.server, QStringLiteral("sftp://ich@sftp.example/"));
    QCOMPARE(kept.items[0].entry.pluginFile, QString());
    QVERIFY(kept.items[0].imported);
}

void tst_Exchange::csvIsQuotedAsRfc4180Says()
{
    const QByteArray csv = BookToCsv({{0, "Komma, \"Zitat\"", "ftp://a/", "/", "F.so"}, {1, "Zeilen\nbruch", "b", "c", "d"}});
    QCOMPARE(csv, QByteArray("ordinal,label,server,startdir,pluginfile\r\n"
                             "0,\"Komma, \"\"Zitat\"\"\",ftp://a/,/,F.so\r\n"
                             "1,\"Zeilen\nbruch\",b,c,d\r\n"));
    // What a spreadsheet would run as a formula is shown instead.
    const QByteArray formulas = BookToCsv({{0, "=HYPERLINK(\"http://x\")", "+1", "-2", "@SUM(A1)"},
                                           {1, "a=b", "\tTab", "\rCR", ""}});
    QCOMPARE(formulas, QByteArray("ordinal,label,server,startdir,pluginfile\r\n"
                                  "0,\"'=HYPERLINK(\"\"http://x\"\")\",\"'+1\",\"'-2\",\"'@SUM(A1)\"\r\n"
                                  "1,a=b,\"'\tTab\",\"'\rCR\",\r\n"));
}

// A failure in the middle of the import (here a trigger refusing one label)
// leaves the book as it was; a second import of the same file adds nothing.
void tst_Exchange::importIsAllOrNothingAndSkipsDuplicates()
{
    KELVO_LOAD_MODULE(module, {"FtpWorker.so", "HttpWorker.so", "HttpsWorker.so"});
    const QString file = createStore(module.pluginDir(), {{"Alt", "ftp://alt/", "/", "FtpWorker.so"}});
    auto kelvoBook = [&module](const QStringList &args) {
        QProcess tool;
        tool.start(KELVO_TOOLS_DIR "/kelvo-book", QStringList{"--plugin-dir", module.pluginDir()} + args);
        tool.waitForFinished(20000);
        return std::make_pair(tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()));
    };
    OutsideConnection outside(file);
    outside.exec("CREATE TRIGGER refuse BEFORE UPDATE ON Serverbook WHEN NEW.Bezeichnung = 'Web' "
                 "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    const auto failed = kelvoBook({"import", kFixtures + "/sitemanager.xml"});
    QCOMPARE(failed.first, 1);
    QVERIFY2(failed.second.contains("forced failure"), qPrintable(failed.second));
    QCOMPARE(outside.column("SELECT count(*) FROM Serverbook"), QStringList{"1"});

    outside.exec("DROP TRIGGER refuse");
    const auto dry = kelvoBook({"import", "--dry-run", kFixtures + "/sitemanager.xml"});
    QVERIFY2(dry.second.contains("9 importiert, 3 übersprungen"), qPrintable(dry.second));
    QCOMPARE(outside.column("SELECT count(*) FROM Serverbook"), QStringList{"1"});
    const auto done = kelvoBook({"import", kFixtures + "/sitemanager.xml", kFixtures + "/duck"});
    QCOMPARE(done.first, 0);
    QVERIFY2(done.second.contains("übersprungen\tNur SFTP\tkein geladener Publishing-Worker für sftp"),
             qPrintable(done.second));
    QCOMPARE(outside.column("SELECT count(*) FROM Serverbook"), QStringList{"13"});
    const auto again = kelvoBook({"import", kFixtures + "/sitemanager.xml"});
    QVERIFY2(again.second.contains("0 importiert, 12 übersprungen"), qPrintable(again.second));
    QCOMPARE(kelvoBook({"import", kFixtures + "/broken/noformat.txt"}).first, 1);
}

void tst_Exchange::exportForFileZillaReadsBackTheSameBook()
{
    const std::vector<BookEntry> book = {
        {0, "Vereinsseite", "ftp://ftp.verein.example/", "/html/verein", "FtpWorker.so"},
        {1, "Kunden/Bäckerei/Müller", "ftp://mueller.example:2121/", "/public html/neu", "FtpWorker.so"},
        {2, "Kunden/Schmidt", "https://schmidt.example/", "C:\\web\\root", "HttpsWorker.so"},
        {3, "Lokal", "/srv/www", "/srv/www", "FileWorker.so"},
        {4, "a//b", "http://www.example/", "/", "HttpWorker.so"},
        {5, " Leer am Rand/x", "http://rand.example/", "/", "HttpWorker.so"},
        {6, "Kunden/Zurück", "ftp://zurueck.example/", "/", "FtpWorker.so"},
        {7, "Steuer\x01zeichen", "ftp://steuer.example/", "/a\x02b", "FtpWorker.so"},
        {8, QString::fromUtf16(u"Null\0Byte", 9), "ftp://null.example/", "/", "FtpWorker.so"},
        {9, "M\uFFFDller", "ftp://mueller2.example/", "/", "FtpWorker.so"},
        // Characters of two, three and four bytes in UTF-8, and what XML escapes.
        {10, "Caf\u00E9 \u20AC/\U0001F600 <&\">", "http://zeichen.example/", "/\u20AC/\U0001F600", "HttpWorker.so"},
        // User names, also those that need escaping, and the TLS a site demands.
        {11, "Mit Benutzer", "ftp://hans@benutzer.example/", "/", "FtpWorker.so"},
        {12, "Implizit", "ftps://j%C3%B6rg%40firma%3A%20x@implizit.example/", "/", "FtpWorker.so"},
        {13, "Explizit", "ftpes://anna@explizit.example:2121/", "/www", "FtpWorker.so"},
    };
    int leftOut = 0;
    QStringList changed;
    const QByteArray xml = WriteFileZilla(book, &leftOut, &changed);
    QCOMPARE(leftOut, 1);
    // Those it had to change, and those the book could not give as they are, are named.
    QCOMPARE(changed.size(), 2);
    QVERIFY2(changed[0].startsWith("Eintrag 7 \"Steuer\\x01zeichen\": Steuerzeichen"), qPrintable(changed[0]));
    QVERIFY2(changed[1].startsWith("Eintrag 8 \"Null\\x00Byte\""), qPrintable(changed[1]));
    const QStringList unreadable = EntriesNotReadable(book);
    QCOMPARE(unreadable.size(), 1);
    QVERIFY2(unreadable[0].startsWith("Eintrag 9 "), qPrintable(unreadable[0]));
    QVERIFY(xml.contains("<FileZilla3 version=\"3.30.0\">"));
    QVERIFY(!xml.contains("Pass"));
    QVERIFY(xml.contains("<User>jörg@firma: x</User>"));
    QTemporaryDir dir;
    QFile file(dir.filePath("sitemanager.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
    file.close();
    const ImportPlan plan = PlanImport({file.fileName()}, kWorkers, {}, false);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    QStringList before, after;
    for (const BookEntry &entry : book) {
        if (entry.label == "Lokal")
            continue;
        const QString label = QString(entry.label).remove(QChar(1)).remove(QChar(0));
        before << label + '|' + entry.server + '|' + QString(entry.startDir).remove(QChar(2)) + '|' + entry.pluginFile;
    }
    for (const ImportItem &item : plan.items)
        after << item.entry.label + '|' + item.entry.server + '|' + item.entry.startDir + '|' + item.entry.pluginFile;
    QCOMPARE(after, before);
}

// The writer builds the file itself, entry by entry; the file is byte for
// byte the one QXmlStreamWriter wrote with auto-formatting before, which
// FileZilla has read since.
void tst_Exchange::fileZillaFileIsWrittenAsBefore()
{
    // Folders opened, shared, closed and reopened; texts XML must escape;
    // addresses with a port, in capitals, with a user, by IP, in punycode;
    // a DOS path; controls left out; a local path and a foreign scheme left out.
    const std::vector<BookEntry> book = {
        {0, "Vereinsseite", "ftp://ftp.verein.example/", "/html/verein", "FtpWorker.so"},
        {1, "Kunden/Bäckerei/Müller", "ftp://mueller.example:2121/", "/public html/neu", "FtpWorker.so"},
        {2, "Kunden/Bäckerei/Brot & <Butter>", "FTP://Brot.Example:21/x", "/a&b/\"c\"/'d'", "FtpWorker.so"},
        {3, "Kunden/Schmidt", "https://schmidt.example/", "C:\\web\\root", "HttpsWorker.so"},
        {4, "Lokal", "/srv/www", "/srv/www", "FileWorker.so"},
        {5, "Kunden/Zurück", "sftp://anna:geheim@zurueck.example:2222/pfad", "/", ""},
        {6, "IP/Router", "http://192.168.1.1:8080/", "/", "HttpWorker.so"},
        {7, "IP/kurz", "http://127.1/", "/", "HttpWorker.so"},
        {8, "IDN", "https://xn--mller-kva.example/", "/", "HttpsWorker.so"},
        {9, "IDN/roh", "https://müller.example/", "/", "HttpsWorker.so"},
        {10, "Steuer\x01zeichen", "ftp://steuer.example/", "/a\x02" "b", "FtpWorker.so"},
        {11, "Gopher", "gopher://gopher.example/", "/", "GopherWorker.so"},
        {12, "Kaputt", "ftp://kaputt example/", "/", "FtpWorker.so"},
        {13, "Port zu groß", "ftp://gross.example:70000/", "/", "FtpWorker.so"},
        {14, "a//b", "http://www.example/", "/", "HttpWorker.so"},
        {15, "Bindestrich", "http://-vorne.example/", "/", "HttpWorker.so"},
        {16, "Leer", "", "", ""},
        {17, "IPv6", "http://[::1]:81/", "/", "HttpWorker.so"},
        {18, "Pfad mit %", "ftp://prozent.example/a%zz", "/%", "FtpWorker.so"},
    };
    int leftOut = 0;
    QStringList changed;
    QCOMPARE(WriteFileZilla(book, &leftOut, &changed), fixture("written-sitemanager.xml"));
    QCOMPARE(leftOut, 6);
    // What an import would read back otherwise is named: a path in the
    // address, a user with a password; controls on a line of their own.
    QCOMPARE(changed.size(), 2);
    QVERIFY2(changed[0].contains("Steuer\\x01zeichen"), qPrintable(changed[0]));
    QVERIFY2(changed[1].startsWith("3 Einträge") && changed[1].contains("Eintrag 2 \"Kunden/Bäckerei/Brot & <Butter>\"")
                 && changed[1].contains("Eintrag 5 \"Kunden/Zurück\"") && changed[1].contains("Eintrag 18 \"Pfad mit %\""),
             qPrintable(changed[1]));
    QCOMPARE(WriteFileZilla({}, &leftOut, &changed),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileZilla3 version=\"3.30.0\">\n    <Servers/>\n</FileZilla3>\n");
    // Folders deeper than the indentation prepared for them, and deeper
    // than a reader takes (written as the site's name then).
    for (const int depth : {40, 70}) {
        const QString deep = QString("a/").repeated(depth) + "Tief";
        const ReadResult back = ReadFileZilla(WriteFileZilla({{0, deep, "ftp://tief.example/", "/", ""}}, nullptr, nullptr));
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(describe(back), QStringList{deep + "|ftp|tief.example|0|/|"});
    }
}

// Addresses the export and the import take apart or build without QUrl
// are exactly those QUrl reads and writes the same way: random addresses
// from pieces that come close to every rule, each compared with QUrl.
void tst_Exchange::plainAddressesReadAsQUrlReadsThem()
{
    // Plain pieces come up more often than the others, so that many
    // addresses are plain and many miss it by one rule.
    const QStringList schemes = {"ftp", "ftp", "FTP", "https", "sftp", "h2", "", "ftp:"};
    const QStringList labels = {"a", "host", "example", "q-9", "w3", "xn--mller-kva", "ab--c", "a--b", "-a", "a-", "A",
                                "0x7f", "127", "1", "b\u00e4cker", "a_b", "", QString(63, 'z'), QString(64, 'y')};
    const QStringList ports = {"", "", "", ":21", ":2121", ":", ":0", ":021", ":65535", ":65536", ":99999", ":123456", ":2a"};
    const QStringList paths = {"", "/", "/www/", "/~u_x.y-Z", "/", "/a b", "/%20", "?q", "#f", "/\u00fc", "x"};
    QRandomGenerator &random = testRandom();
    const auto pick = [&random](const QStringList &from, int plainOnes = 0) {
        return from[random.bounded(plainOnes && random.bounded(2) ? plainOnes : int(from.size()))];
    };
    int plain = 0;
    for (int i = 0; i < 20000; ++i) {
        QStringList host;
        for (int n = 1 + random.bounded(4); n > 0; --n)
            host << pick(labels, 5);
        const QString hostName = host.join('.');
        const QString address = pick(schemes, 2) + "://" + hostName + pick(ports, 5) + pick(paths, 5);
        if (IsPlainHostName(hostName)) {
            QUrl url;
            url.setHost(hostName, QUrl::StrictMode);
            QVERIFY2(url.isValid() && url.host() == hostName, qPrintable(hostName));
        }
        // An import makes the address QUrl would make of the site.
        const int port = random.bounded(3) ? 0 : 2121;
        QUrl expected;
        expected.setScheme("ftp");
        expected.setHost(hostName, QUrl::StrictMode);
        if (port)
            expected.setPort(port);
        expected.setPath("/");
        // Texts over the book's limit are refused either way.
        const bool valid = expected.isValid() && !expected.host().isEmpty() && hostName.size() <= 128
                           && expected.toString(QUrl::FullyEncoded).size() <= 128;
        QString reason;
        const std::optional<BookEntry> entry = EntryOfSite({"", "ftp", hostName, port, "", "", ""}, kWorkers, true, &reason);
        QVERIFY2(entry.has_value() == valid, qPrintable(hostName + ": " + reason));
        if (entry)
            QCOMPARE(entry->server, expected.toString(QUrl::FullyEncoded));
        const std::optional<PlainAddress> parts = ParsePlainAddress(address);
        if (!parts)
            continue;
        ++plain;
        const QUrl url(address, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(address));
        QCOMPARE(parts->scheme, url.scheme());
        QCOMPARE(parts->host.toString(), url.host());
        QCOMPARE(parts->port, url.port());
    }
    // Enough of them plain for the comparison to mean something.
    QVERIFY2(plain > 1000, qPrintable(QString::number(plain)));
}

// Two imports of the same sites at once: the check for duplicates and the
// storing are one transaction, so each site arrives once.
void tst_Exchange::importsAtOnceAddEachSiteOnce()
{
    KELVO_LOAD_MODULE(module, {"FtpWorker.so"});
    const QString file = createStore(module.pluginDir(), {{"Alt", "ftp://alt/", "/", "FtpWorker.so"}});
    QByteArray sites = "<FileZilla3><Servers>\n";
    for (int i = 0; i < 3000; ++i)
        sites += "<Server><Host>s" + QByteArray::number(i) + ".example</Host><Protocol>0</Protocol><Name>Site "
                 + QByteArray::number(i) + "</Name></Server>\n";
    sites += "</Servers></FileZilla3>\n";
    QTemporaryDir dir;
    const QString list = writeFile(dir, "sitemanager.xml", sites);
    QProcess first, second;
    for (QProcess *tool : {&first, &second})
        tool->start(KELVO_TOOLS_DIR "/kelvo-book", {"--plugin-dir", module.pluginDir(), "import", list});
    for (QProcess *tool : {&first, &second}) {
        QVERIFY(tool->waitForFinished(60000));
        QVERIFY2(tool->exitCode() == 0, tool->readAllStandardError().constData());
    }
    QCOMPARE(OutsideConnection(file).column("SELECT count(*) FROM Serverbook"), QStringList{"3001"});
}

// A full disk is named as such, and the file that was there stays whole.
void tst_Exchange::exportToAFullDiskSaysSo()
{
    KELVO_LOAD_MODULE(module, {"FtpWorker.so"});
    QList<Row> rows;
    for (int i = 0; i < 2000; ++i)
        rows << Row{QStringLiteral("Eintrag %1").arg(i), "ftp://viele.example/", "/ein/langer/pfad/", "FtpWorker.so"};
    createStore(module.pluginDir(), rows);
    QTemporaryDir small;
    if (mount("tmpfs", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("no tmpfs can be mounted here");
    const auto unmount = qScopeGuard([&small] { umount(QFile::encodeName(small.path()).constData()); });
    const QString target = small.filePath("book.json");
    QVERIFY(writeFile(small, "book.json", "[]\n") == target);
    QProcess tool;
    tool.start(KELVO_TOOLS_DIR "/kelvo-book", {"--plugin-dir", module.pluginDir(), "export", "--format", "json", target});
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains("No space left on device"), qPrintable(err));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("[]\n"));
}

// A private book's export is as private, whatever the umask allows; a pipe
// or a device at the target is left as it is, with the reason.
void tst_Exchange::exportsStayPrivateAndReplaceOnlyFiles()
{
    QTemporaryDir dir;
    const QString book = createStore(dir.path(), {{"Alt", "ftp://alt/", "/", "FtpWorker.so"}});
    QVERIFY(QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner));
    const mode_t umaskBefore = umask(022);
    const auto restoreUmask = qScopeGuard([umaskBefore] { umask(umaskBefore); });
    const auto run = [&](const QString &target) {
        QProcess tool;
        tool.start(KELVO_TOOLS_DIR "/kelvo-book", {"--plugin-dir", dir.path(), "export", "--format", "csv", target});
        tool.waitForFinished(20000);
        return std::pair{tool.exitCode(), QString::fromUtf8(tool.readAllStandardError())};
    };
    const QString target = dir.filePath("export.csv");
    QCOMPARE(run(target).first, 0);
    QCOMPARE(QFileInfo(target).permissions() & 0x0077, QFileDevice::Permissions());
    QString why;
    QVERIFY(SaveWhole(dir.filePath("dialog.csv"), book, "x", &why));
    QCOMPARE(QFileInfo(dir.filePath("dialog.csv")).permissions() & 0x0077, QFileDevice::Permissions());

    const QString pipe = dir.filePath("pipe.csv");
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto [code, err] = run(pipe);
    QCOMPARE(code, 1);
    QVERIFY2(err.contains("keine gewöhnliche Datei"), qPrintable(err));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QVERIFY(!SaveWhole(pipe, book, "x", &why));
}

// "Importieren …" and "Exportieren …" in the selection dialog's context menu.
void tst_Exchange::dialogImportsAndExports()
{
    KELVO_LOAD_MODULE(module, {"FtpWorker.so", "HttpWorker.so", "HttpsWorker.so"});
    createStore(module.pluginDir(), {{"Alt", "ftp://alt/", "/", "FtpWorker.so"}, {"Lokal", "/srv", "/srv", ""}});
    QTemporaryDir dir;
    QString summary, exportedTo;
    whenModal([&](QWidget *book) {
        auto chooseFile = [book](const QString &path) {
            whenModal([path](QWidget *dialog) {
                auto *files = qobject_cast<QFileDialog *>(dialog);
                QVERIFY(files);
                files->selectFile(path);
                static_cast<QDialog *>(files)->accept();
            }, book);
        };
        whenPopup([&](QWidget *menu) {
            chooseFile(kFixtures + "/sitemanager.xml");
            whenModalIs([](QWidget *top) { return qobject_cast<QMessageBox *>(top); }, [&summary](QWidget *box) {
                summary = messageText(box);
                // Then the password the list held is offered for the keyring; declined.
                whenModalIs([box](QWidget *top) { return top != box && qobject_cast<QMessageBox *>(top); },
                            [](QWidget *question) {
                                QVERIFY2(messageText(question).contains("enthält ein Passwort."),
                                         qPrintable(messageText(question)));
                                answer(question, QMessageBox::No);
                            });
                QTest::keyClick(box, Qt::Key_Return);
            });
            chooseMenuEntry(menu, "Importieren …");
        });
        openContextMenuByKey(book);
        QCOMPARE(listLines(book).size(), 11);

        whenPopup([&](QWidget *menu) {
            whenModal([&dir, &exportedTo](QWidget *dialog) {
                auto *files = qobject_cast<QFileDialog *>(dialog);
                QVERIFY(files);
                // It starts in the home, and a name without suffix gets the format's.
                QCOMPARE(files->directory().absolutePath(), QDir::homePath());
                files->selectNameFilter("FileZilla-Servermanager (*.xml)");
                files->setDirectory(dir.path());
                files->selectFile("export");
                whenModalIs([](QWidget *top) { return qobject_cast<QMessageBox *>(top); },
                            [&exportedTo](QWidget *box) {
                                exportedTo = messageText(box);
                                QTest::keyClick(box, Qt::Key_Return);
                            });
                QTest::keyClick(files, Qt::Key_Return);
            }, book);
            chooseMenuEntry(menu, "Exportieren …");
        });
        openContextMenuByKey(book);
        click(book, 2);
    });
    module.select();
    QVERIFY2(summary.startsWith("9 Einträge importiert, 3 übersprungen.") && summary.contains("Wolke:"),
             qPrintable(summary));
    QVERIFY2(exportedTo.startsWith("10 Einträge exportiert nach " + dir.filePath("export.xml")), qPrintable(exportedTo));
    const ReadResult exported = ReadSitesFrom(dir.filePath("export.xml"));
    QVERIFY2(exported.ok(), qPrintable(exported.error));
    QCOMPARE(exported.sites.size(), size_t(10));  // the local path is left out
}

QTEST_MAIN(tst_Exchange)
#include "tst_exchange.moc"
