// Passwords in a real keyring: gnome-keyring-daemon on a private session bus
// (tests/keyring/keyring-session.sh starts both), checked both ways with
// secret-tool, the file manager's own attributes in between.

#include "addresscredentials.h"
#include "dialogdriver.h"
#include "keyring.h"
#include "keyringwait.h"

#include <QClipboard>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <csignal>

using namespace Ids;

namespace {

struct Run {
    int exitCode = -1;
    QString out, err;
};

// A program run to its end on the test's bus, or on another bus address.
Run runProgram(const QString &program, const QStringList &args, const QByteArray &input = {},
               const QString &bus = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!bus.isEmpty())
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return {-1, {}, "did not finish"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// What secret-tool finds under the file manager's attributes; empty for none.
QString secretToolLookup(const QString &user, const QString &server, const QString &protocol = "ftp")
{
    return runProgram("secret-tool", {"lookup", "user", user, "server", server, "protocol", protocol}).out;
}

Run kelvoBook(const QString &pluginDir, const QStringList &args, const QByteArray &input = {}, const QString &bus = {})
{
    return runProgram(KELVO_TOOLS_DIR "/kelvo-book", QStringList{"--plugin-dir", pluginDir} + args, input, bus);
}

// Every file under folder, as bytes, for the scan that no password is left.
QStringList filesHolding(const QString &folder, const QByteArray &bytes)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            holding << file.fileName();
    }
    return holding;
}

void clickButton(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (QString(button->text()).remove(QLatin1Char('&')) == text)
            return button->click();
    }
    QFAIL(qPrintable("no button " + text));
}

bool onBareBus()
{
    return qEnvironmentVariableIsSet("KELVO_TEST_ON_BARE_BUS");
}

} // namespace

class tst_Keyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void addressesGiveUpPasswordsAndKeepUsers_data();
    void addressesGiveUpPasswordsAndKeepUsers();
    void keptWhereTheFileManagerFindsIt();
    void kelvoBookKeepsPasswordsOutOfEveryFile();
    void typedPasswordGoesToTheKeyringAndToTheHost();
    void passwordLeftInABookIsNeverShown();
    void signInDialogSetsUserAndPassword();
    void withoutKeyringNothingIsStored();
    void silentKeyringIsCutAndTheWindowLives();
    void lockedKeyringIsSaid();
};

void tst_Keyring::initTestCase()
{
    if (!onBareBus())
        QVERIFY2(qEnvironmentVariableIsSet("KELVO_TEST_KEYRING_PID"),
                 "run through tests/keyring/keyring-session.sh, which starts the keyring");
}

void tst_Keyring::cleanup()
{
    verifyModalActionsRan();
}

void tst_Keyring::addressesGiveUpPasswordsAndKeepUsers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("without");
    QTest::addColumn<QString>("key");  // user|server|protocol|port, empty for none
    QTest::newRow("user and password") << "ftp://hans:geheim@ftp.kunde.de/www" << "hans" << "geheim"
                                       << "ftp://hans@ftp.kunde.de/www" << "hans|ftp.kunde.de|ftp|0";
    QTest::newRow("password alone") << "ftp://:geheim@h.example/" << "" << "geheim" << "ftp://h.example/" << "";
    QTest::newRow("escaped") << "ftp://j%C3%B6rg%40firma:p%3Aw%40@H.Example:2121/" << "jörg@firma" << "p:w@"
                             << "ftp://j%C3%B6rg%40firma@H.Example:2121/" << "jörg@firma|h.example|ftp|2121";
    QTest::newRow("standard port written") << "ftps://anna@tls.example:990/" << "anna" << "" << "ftps://anna@tls.example:990/"
                                           << "anna|tls.example|ftps|0";
    QTest::newRow("@ in the path only") << "ftp://h.example/a@b" << "" << "" << "ftp://h.example/a@b" << "";
    QTest::newRow("local path") << "/srv/www" << "" << "" << "/srv/www" << "";
}

// The address keeps everything but the password, exactly as written; the
// key is what the file manager keys a network password by.
void tst_Keyring::addressesGiveUpPasswordsAndKeepUsers()
{
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, without);
    QFETCH(QString, key);
    const AddressCredentials credentials = CredentialsIn(address);
    QCOMPARE(credentials.user, user);
    QCOMPARE(credentials.password, password);
    QCOMPARE(WithoutPassword(address), without);
    const std::optional<SignInKey> found = SignInKeyOf(without);
    const QString foundKey =
        found ? QStringList{found->user, found->server, found->protocol, QString::number(found->port)}.join('|') : QString();
    QCOMPARE(foundKey, key);
    if (!user.isEmpty())
        QCOMPARE(CredentialsIn(WithUser(WithUser(address, "x"), user)).user, user);
}

void tst_Keyring::keptWhereTheFileManagerFindsIt()
{
    if (onBareBus())
        QSKIP("needs the keyring");
    // Stored here, found by secret-tool under the file manager's attributes.
    const SignInKey hans{"hans", "ftp.kunde.de", "ftp", 0};
    QCOMPARE(Keyring::Store(hans, "geheim ä€").status, KeyringAnswer::Status::Done);
    QCOMPARE(secretToolLookup("hans", "ftp.kunde.de"), QStringLiteral("geheim ä€"));
    // Stored by another program, with a port, found here.
    QCOMPARE(runProgram("secret-tool", {"store", "--label=anna", "user", "anna", "server", "b.example", "protocol",
                                        "sftp", "port", "2222"}, "von außen").exitCode, 0);
    const KeyringAnswer found = Keyring::Lookup({"anna", "b.example", "sftp", 2222});
    QCOMPARE(found.status, KeyringAnswer::Status::Found);
    QCOMPARE(found.password, QStringLiteral("von außen"));
    QCOMPARE(Keyring::Lookup({"anna", "b.example", "sftp", 2223}).status, KeyringAnswer::Status::NotFound);
    // Removed here, gone for secret-tool.
    QCOMPARE(Keyring::Clear(hans).status, KeyringAnswer::Status::Done);
    QCOMPARE(secretToolLookup("hans", "ftp.kunde.de"), QString());
    QCOMPARE(Keyring::Lookup(hans).status, KeyringAnswer::Status::NotFound);
}

// Every way kelvo-book meets a password: add, set, an import, a book that
// an older version left with passwords in it. None ends up in the book, a
// backup or an export; the old backups that hold one are named.
void tst_Keyring::kelvoBookKeepsPasswordsOutOfEveryFile()
{
    if (onBareBus())
        QSKIP("needs the keyring");
    QTemporaryDir dir;
    QVERIFY(QFile::copy(KELVO_PLUGIN_DIR "/FtpWorker.so", dir.filePath("FtpWorker.so")));
    QCOMPARE(kelvoBook(dir.path(), {"init"}).exitCode, 0);
    // An older version stored this, with the password in the address.
    OutsideConnection(CServerBookStore::FileIn(dir.path()))
        .exec("INSERT INTO Serverbook VALUES ('Alt', 'ftp://alt:altkennwort@alt.example/', '/', 'FtpWorker.so')");
    // Until it is moved, no command prints it.
    QCOMPARE(kelvoBook(dir.path(), {"list"}).out, QStringLiteral("0\tAlt\tftp://alt@alt.example/\t/\tFtpWorker.so\n"));
    QVERIFY(!kelvoBook(dir.path(), {"export", "--format", "json"}).out.contains("altkennwort"));

    Run added = kelvoBook(dir.path(), {"add", "Kunde", "ftp://hans:geheim1@ftp.kunde.de/", "/www", "FtpWorker.so"});
    QCOMPARE(added.exitCode, 0);
    QVERIFY2(added.err.contains("liegt jetzt im Schlüsselbund"), qPrintable(added.err));
    QCOMPARE(secretToolLookup("hans", "ftp.kunde.de"), QStringLiteral("geheim1"));
    QCOMPARE(kelvoBook(dir.path(), {"password", "set", "1"}, "geheim2\n").exitCode, 0);
    QCOMPARE(secretToolLookup("hans", "ftp.kunde.de"), QStringLiteral("geheim2"));
    // Taken without the option only as a count, with the option into the keyring.
    const QString list = KELVO_EXCHANGE_FIXTURES "/sitemanager.xml";
    Run imported = kelvoBook(dir.path(), {"import", "--dry-run", list});
    QVERIFY2(imported.err.contains("1 Passwörter der Serverliste wurden nicht übernommen"), qPrintable(imported.err));
    QCOMPARE(secretToolLookup("kassenwart", "ftp.verein.example"), QString());
    imported = kelvoBook(dir.path(), {"import", "--passwords", list});
    QCOMPARE(imported.exitCode, 0);
    QVERIFY2(imported.err.contains("1 Passwörter in den Schlüsselbund gelegt"), qPrintable(imported.err));
    QCOMPARE(secretToolLookup("kassenwart", "ftp.verein.example"), QStringLiteral("geheim"));

    QCOMPARE(kelvoBook(dir.path(), {"password", "list"}).out.section('\n', 0, 1),
             QStringLiteral("0\tAlt\tim Serverbook (kelvo-book password move)\n1\tKunde\tgespeichert"));
    const Run moved = kelvoBook(dir.path(), {"password", "move"});
    QCOMPARE(moved.exitCode, 0);
    QVERIFY2(moved.out.startsWith("1 Adressen ohne Passwort gespeichert; Sicherung vorher: "), qPrintable(moved.out));
    QCOMPARE(secretToolLookup("alt", "alt.example"), QStringLiteral("altkennwort"));
    QVERIFY2(moved.err.contains("enthält noch Passwörter"), qPrintable(moved.err));
    QCOMPARE(kelvoBook(dir.path(), {"list"}).out.section('\n', 0, 0),
             QStringLiteral("0\tAlt\tftp://alt@alt.example/\t/\tFtpWorker.so"));
    QCOMPARE(kelvoBook(dir.path(), {"password", "clear", "1"}).exitCode, 0);
    QCOMPARE(secretToolLookup("hans", "ftp.kunde.de"), QString());

    for (const QString format : {"json", "csv", "filezilla"}) {
        const Run exported = kelvoBook(dir.path(), {"export", "--format", format, dir.filePath("export." + format)});
        QCOMPARE(exported.exitCode, 0);
    }
    // Only the backups made before the move still hold the old password:
    // they are the user's, and were named.
    for (const QByteArray password : {"geheim1", "geheim2", "geheim"}) {
        QCOMPARE(filesHolding(dir.path(), password), QStringList());
        QVERIFY(!kelvoBook(dir.path(), {"list", "--json"}).out.contains(password));
    }
    for (const QString &file : filesHolding(dir.path(), "altkennwort"))
        QVERIFY2(file.contains("/DATA/backup/kelvo-") && moved.err.contains(QFileInfo(file).fileName()), qPrintable(file));
}

// A password typed into "Neu ..." is offered to the keyring and never
// stored; after OK on that entry the host gets it for its worker.
void tst_Keyring::typedPasswordGoesToTheKeyringAndToTheHost()
{
    if (onBareBus())
        QSKIP("needs the keyring");
    KELVO_LOAD_MODULE(module, {"FtpWorker.so"});
    createStore(module.pluginDir(), {{"Andere", "ftp://andere.example/", "/", "FtpWorker.so"}});
    whenModal([](QWidget *book) {
        whenModal([book](QWidget *entry) {
            retype(entry, Label, "Neu");
            retype(entry, Address, "ftp://grete:g3heim@neu.example/");
            whenModal([book](QWidget *question) {
                QVERIFY2(messageText(question).contains("Die Adresse enthält ein Passwort"), qPrintable(messageText(question)));
                // Once the entry is stored and listed.
                whenFound([book]() -> QWidget * {
                    return QApplication::activeModalWidget() == book && listLines(book).contains("Neu") ? book : nullptr;
                }, [](QWidget *book) {
                    clickLine(book, listLines(book).indexOf("Neu"));
                    click(book, 1);
                });
                answer(question, QMessageBox::Yes);
            }, entry);
            click(entry, 1);
        }, book);
        click(book, New);
    });
    const auto [result, entry] = module.select();
    QCOMPARE(result, 1);
    QCOMPARE(entry.strServer, QStringLiteral("ftp://grete@neu.example/"));
    QCOMPARE(secretToolLookup("grete", "neu.example"), QStringLiteral("g3heim"));
    QString password;
    QCOMPARE(module.book()->GetLastServerBookPassword(&password), 1);
    QCOMPARE(password, QStringLiteral("g3heim"));
    QVERIFY(!storedRows(module).join(' ').contains("g3heim"));
    QCOMPARE(filesHolding(module.pluginDir(), "g3heim"), QStringList());
}

// A password an older version left in an address: the details show that
// there is one, not what it is, and a copied link leaves it out.
void tst_Keyring::passwordLeftInABookIsNeverShown()
{
    KELVO_LOAD_MODULE(module, {"FtpWorker.so"});
    createStore(module.pluginDir());
    OutsideConnection(module.storeFile())
        .exec("INSERT INTO Serverbook VALUES ('Alt', 'ftp://alt:altkennwort@alt.example/', '/', 'FtpWorker.so')");
    QString shown;
    whenModal([&shown](QWidget *book) {
        shown = details(book).value(0);
        auto *list = child<QListView>(book, List);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        click(book, 2);
    });
    module.select();
    QCOMPARE(shown, QStringLiteral("ftp://alt:••••@alt.example/"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ftp://alt@alt.example/"));
}

// "Anmeldedaten …": the user name goes into the address, the password into
// the keyring; the dialog says what is stored, and removes it.
void tst_Keyring::signInDialogSetsUserAndPassword()
{
    if (onBareBus())
        QSKIP("needs the keyring");
    KELVO_LOAD_MODULE(module, {"FtpWorker.so"});
    createStore(module.pluginDir(), {{"Kunde", "ftp://ftp.anmeldung.example/", "/", "FtpWorker.so"}});
    const auto openSignIn = [](QWidget *book, std::function<void(QWidget *)> act) {
        whenPopup([book, act](QWidget *menu) {
            whenModal(act, book);
            chooseMenuEntry(menu, "Anmeldedaten …");
        });
        openContextMenuByKey(book);
    };
    QStringList shown;
    whenModal([&](QWidget *book) {
        openSignIn(book, [&shown](QWidget *signIn) {
            shown << signIn->findChild<QLabel *>("stored")->text();
            typeText(signIn->findChild<QLineEdit *>("user"), "anna");
            typeText(signIn->findChild<QLineEdit *>("password"), "pw-anna");
            QCOMPARE(signIn->findChild<QLineEdit *>("password")->echoMode(), QLineEdit::Password);
            clickButton(signIn, "Speichern");
        });
        QCOMPARE(details(book).value(0), QStringLiteral("ftp://anna@ftp.anmeldung.example/"));
        openSignIn(book, [&shown](QWidget *signIn) {
            shown << signIn->findChild<QLabel *>("stored")->text();
            clickButton(signIn, "Passwort entfernen");
        });
        click(book, 2);
    });
    module.select();
    QCOMPARE(shown, QStringList({"Ohne Benutzernamen wird kein Passwort gespeichert.", "Ein Passwort ist gespeichert."}));
    QCOMPARE(storedRows(module), QStringList{"Kunde|ftp://anna@ftp.anmeldung.example/|/|FtpWorker.so"});
    QCOMPARE(secretToolLookup("anna", "ftp.anmeldung.example"), QString());
}

// With no Secret Service on the bus a password is refused with the reason,
// and nothing is stored anywhere.
void tst_Keyring::withoutKeyringNothingIsStored()
{
    const QString bare = qEnvironmentVariable("KELVO_TEST_BARE_BUS");
    QVERIFY(!bare.isEmpty());
    QTemporaryDir dir;
    QCOMPARE(kelvoBook(dir.path(), {"init"}).exitCode, 0);
    const Run added = kelvoBook(dir.path(), {"add", "K", "ftp://k:geheim@k.example/", "/", "FtpWorker.so"}, {}, bare);
    QCOMPARE(added.exitCode, 1);
    QVERIFY2(added.err.contains("Kein Schlüsselbund erreichbar") && added.err.contains("nichts wurde geändert"),
             qPrintable(added.err));
    QCOMPARE(kelvoBook(dir.path(), {"list"}).out, QString());
    QCOMPARE(filesHolding(dir.path(), "geheim"), QStringList());
    if (!onBareBus())
        return;
    // The dialog on the same bare bus: the entry dialog comes back, the
    // reason said, nothing stored.
    KELVO_LOAD_MODULE(module, {"FtpWorker.so"});
    createStore(module.pluginDir());
    QString told;
    whenModal([&told](QWidget *book) {
        whenModal([book, &told](QWidget *entry) {
            retype(entry, Label, "K");
            retype(entry, Address, "ftp://k:geheim@k.example/");
            whenModal([book, &told](QWidget *question) {
                whenModalIs([question](QWidget *top) { return top != question && qobject_cast<QMessageBox *>(top); },
                            [book, &told](QWidget *failure) {
                    told = messageText(failure);
                    // The entry dialog again, with what was typed.
                    whenModalIs([book, failure](QWidget *top) {
                        return top != book && top != failure && !qobject_cast<QMessageBox *>(top);
                    }, [](QWidget *again) {
                        QCOMPARE(field(again, Address)->text(), QStringLiteral("ftp://k:geheim@k.example/"));
                        click(again, 2);
                    });
                    QTest::keyClick(failure, Qt::Key_Return);
                });
                answer(question, QMessageBox::Yes);
            }, entry);
            click(entry, 1);
        }, book);
        click(book, New);
        click(book, 2);
    });
    module.select();
    QVERIFY2(told.contains("Kein Schlüsselbund erreichbar"), qPrintable(told));
    QCOMPARE(storedRows(module), QStringList());
    QString password;
    QCOMPARE(module.book()->GetLastServerBookPassword(&password), 0);  // no pick: nothing asked
}

// A keyring that stops answering: each call ends with the reason after its
// time limit, and a window waiting for it goes on handling events.
void tst_Keyring::silentKeyringIsCutAndTheWindowLives()
{
    if (onBareBus())
        QSKIP("needs the keyring");
    const pid_t keyring = pid_t(qEnvironmentVariableIntValue("KELVO_TEST_KEYRING_PID"));
    QVERIFY(Keyring::Lookup({"x", "still.example", "ftp", 0}).reached());
    QCOMPARE(::kill(keyring, SIGSTOP), 0);
    QWidget window;
    window.show();
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &window, [&ticks] { ++ticks; });
    tick.start(50);
    const KeyringAnswer answer = WaitForKeyring(&window, [](const KeyringCancel *cancel) {
        return Keyring::Lookup({"x", "still.example", "ftp", 0}, cancel);
    });
    ::kill(keyring, SIGCONT);
    QCOMPARE(answer.status, KeyringAnswer::Status::Unavailable);
    QVERIFY2(answer.why.startsWith("Der Schlüsselbund antwortet nicht."), qPrintable(answer.why));
    QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
    QVERIFY(Keyring::Lookup({"x", "still.example", "ftp", 0}).reached());
}

// A locked keyring whose unlock prompt cannot be shown (or is cancelled):
// the reason, never a password stored elsewhere. Last, since it leaves the
// keyring locked.
void tst_Keyring::lockedKeyringIsSaid()
{
    if (onBareBus())
        QSKIP("needs the keyring");
    QCOMPARE(Keyring::Store({"z", "locked.example", "ftp", 0}, "zu").status, KeyringAnswer::Status::Done);
    QCOMPARE(runProgram("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                      "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                      "array:objpath:/org/freedesktop/secrets/collection/login"}).exitCode, 0);
    const KeyringAnswer stored = Keyring::Store({"z", "locked.example", "ftp", 0}, "neu");
    QCOMPARE(stored.status, KeyringAnswer::Status::Unavailable);
    QVERIFY2(stored.why.contains("gesperrt"), qPrintable(stored.why));
    const KeyringAnswer found = Keyring::Lookup({"z", "locked.example", "ftp", 0});
    QCOMPARE(found.status, KeyringAnswer::Status::Unavailable);
    QVERIFY2(found.why.contains("gesperrt"), qPrintable(found.why));
}

QTEST_MAIN(tst_Keyring)
#include "tst_keyring.moc"
