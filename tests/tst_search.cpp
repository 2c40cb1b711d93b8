#include "centrysearch.h"
#include "dialogdriver.h"
#include "testrandom.h"

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QTreeWidget>
#include <QtTest>

#include <array>

using namespace Ids;

namespace {

const QList<Row> kRows = {
    {"Verein", "ftp://ftp.example.com/", "/verein", "FtpWorker.so"},
    {"Bäckerei Müller", "http://baecker.example.org/", "/", "HttpWorker.so"},
    {"Archiv", "https://archiv.example.com/", "/alt/Straße", "HttpsWorker.so"},
    {"Zuhause", "/", "/srv/www", "FileWorker.so"},
};

const QStringList kWorkers = {"FtpWorker.so", "HttpWorker.so", "HttpsWorker.so", "FileWorker.so"};

QLineEdit *searchText(QWidget *search)
{
    return search->findChild<QLineEdit *>("searchText");
}

QTreeWidget *matches(QWidget *search)
{
    return search->findChild<QTreeWidget *>("matches");
}

// The labels the search dialog lists, once it has read the book.
QStringList matchLabels(QWidget *search)
{
    QStringList labels;
    for (int i = 0; i < matches(search)->topLevelItemCount(); ++i)
        labels << matches(search)->topLevelItem(i)->text(0);
    return labels;
}

// Opens the search with Ctrl+F in the list; act works it and must end it.
void search(QWidget *book, std::function<void(QWidget *)> act)
{
    whenModal([act](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Eintrag suchen"));
        act(dialog);
    }, book);
    auto *list = child<QListView>(book, List);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
}

QString statusOf(QWidget *dialog);

// Types text into the search and waits for the matches of it, once the
// dialog has read the book.
void typeSearch(QWidget *dialog, const QString &text, const QStringList &expected)
{
    QTRY_VERIFY(!statusOf(dialog).contains("wird gelesen"));
    QLineEdit *edit = searchText(dialog);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
    QTRY_COMPARE(matchLabels(dialog), expected);
}

QString statusOf(QWidget *dialog)
{
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    return texts.join('\n');
}

} // namespace

// Finding an entry by any part of its texts, and carrying an address in and
// out as a link, in the real module's dialogs.
class tst_Search : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { verifyNothingLeftOpen(); }
    void indexFindsWithoutCaseAndAccents_data();
    void indexFindsWithoutCaseAndAccents();
    void indexAgreesWithAPlainSearch();
    void searchSelectsAsTheUserWould();
    void f3GoesOnAndWraps();
    void foundEntryChangedMeanwhileIsNotSelected();
    void copyPutsALinkOnTheClipboard();
    void pasteFillsTheNewEntry_data();
    void pasteFillsTheNewEntry();
    void pasteOfNoLinkOpensNothing_data();
    void pasteOfNoLinkOpensNothing();
};

void tst_Search::indexFindsWithoutCaseAndAccents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("found");
    QTest::newRow("umlaut typed plain") << "muller" << QList<int>{1};
    QTest::newRow("capitals in the address") << "FTP.EXAMPLE" << QList<int>{0};
    QTest::newRow("sharp s as ss") << "strasse" << QList<int>{2};
    QTest::newRow("in the start directory only") << "srv/w" << QList<int>{3};
    QTest::newRow("several entries, in book order") << "example" << QList<int>{0, 1, 2};
    QTest::newRow("accent typed, none stored") << "vérein" << QList<int>{0};
    QTest::newRow("not across two texts") << "com//verein" << QList<int>{};
    QTest::newRow("no match") << "gibtsnicht" << QList<int>{};
    QTest::newRow("only blanks") << "   " << QList<int>{};
}

void tst_Search::indexFindsWithoutCaseAndAccents()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, found);
    CEntrySearch index;
    for (const Row &row : kRows)
        index.Add(100 + index.Count(), row.label.toUtf8(), row.server.toUtf8(), row.startDir.toUtf8());
    const CEntrySearch::Found hits = index.Find(text);
    QCOMPARE(QList<int>(hits.first.cbegin(), hits.first.cend()), found);
    QCOMPARE(hits.count, found.size());
    // Asked for fewer, it still counts them all.
    const CEntrySearch::Found firstOnly = index.Find(text, 1);
    QCOMPARE(QList<int>(firstOnly.first.cbegin(), firstOnly.first.cend()), found.mid(0, 1));
    QCOMPARE(firstOnly.count, found.size());
    // A match checked again against the texts says the same.
    for (int i = 0; i < kRows.size(); ++i)
        QCOMPARE(CEntrySearch::Matches(text, kRows[i].label, kRows[i].server, kRows[i].startDir), found.contains(i));
    if (!found.isEmpty())
        QCOMPARE(index.RowIdAt(found[0]), 100 + found[0]);
}

// Random entries over a small alphabet, so that needles match often and
// near the ends of texts: every entry found is one whose texts contain the
// needle, and every such entry is found.
void tst_Search::indexAgreesWithAPlainSearch()
{
    QRandomGenerator &random = testRandom();
    const auto text = [&random](int most) {
        QByteArray made;
        for (int n = int(random.bounded(most + 1)); n > 0; --n)
            made += "ab/.:"[random.bounded(5)];
        return made;
    };
    for (int round = 0; round < 200; ++round) {
        CEntrySearch index;
        std::vector<std::array<QByteArray, 3>> entries;
        for (int n = int(random.bounded(40)); n > 0; --n) {
            entries.push_back({text(20), text(40), text(8)});
            index.Add(index.Count(), entries.back()[0], entries.back()[1], entries.back()[2]);
        }
        const QByteArray needle = text(6);
        QList<int> expected;
        for (int i = 0; i < int(entries.size()); ++i) {
            const auto &[label, server, startDir] = entries[size_t(i)];
            if (!needle.isEmpty() && (label.contains(needle) || server.contains(needle) || startDir.contains(needle)))
                expected << i;
        }
        const CEntrySearch::Found found = index.Find(QString::fromLatin1(needle));
        QCOMPARE(QList<int>(found.first.cbegin(), found.first.cend()), expected);
    }
}

void tst_Search::searchSelectsAsTheUserWould()
{
    KELVO_LOAD_MODULE(module, kWorkers);
    createStore(module.pluginDir(), kRows);
    whenModal([](QWidget *book) {
        clickLine(book, 0);  // Archiv
        search(book, [](QWidget *dialog) {
            typeSearch(dialog, "gibtsnicht", {});
            QVERIFY2(statusOf(dialog).contains("Kein Eintrag enthält \"gibtsnicht\""), qPrintable(statusOf(dialog)));
            typeSearch(dialog, "MULLER", {"Bäckerei Müller"});
            QCOMPARE(matches(dialog)->topLevelItem(0)->text(1), QStringLiteral("http://baecker.example.org/"));
            QTest::keyClick(searchText(dialog), Qt::Key_Return);
        });
        QCOMPARE(selectedLine(book), QStringLiteral("Bäckerei Müller"));
        QCOMPARE(details(book), QStringList({"http://baecker.example.org/", "/", "HttpWorker.so"}));

        // Escape changes nothing; the search starts with the last text.
        search(book, [](QWidget *dialog) {
            QCOMPARE(searchText(dialog)->text(), QStringLiteral("MULLER"));
            typeSearch(dialog, "example", {"Archiv", "Bäckerei Müller", "Verein"});
            QTest::keyClick(searchText(dialog), Qt::Key_Escape);
        });
        QCOMPARE(selectedLine(book), QStringLiteral("Bäckerei Müller"));
        click(book, 1);
    });
    const auto [result, entry] = module.select();
    QCOMPARE(result, 1);
    QCOMPARE(entry.strServer, QStringLiteral("http://baecker.example.org/"));
}

void tst_Search::f3GoesOnAndWraps()
{
    KELVO_LOAD_MODULE(module, kWorkers);
    createStore(module.pluginDir(), kRows);
    whenModal([](QWidget *book) {
        // F3 before any search opens the search.
        auto *list = child<QListView>(book, List);
        clickLine(book, 3);  // Zuhause
        whenModal([](QWidget *dialog) {
            typeSearch(dialog, ".example.", {"Archiv", "Bäckerei Müller", "Verein"});
            QTest::keyClick(searchText(dialog), Qt::Key_Down);
            QTest::keyClick(searchText(dialog), Qt::Key_Return);
        }, book);
        QTest::keyClick(list, Qt::Key_F3);
        QCOMPARE(selectedLine(book), QStringLiteral("Bäckerei Müller"));
        // Then each F3 goes to the next match in the list, past the end to the first.
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(list, Qt::Key_F3);
            visited << selectedLine(book);
        }
        QCOMPARE(visited, QStringList({"Verein", "Archiv", "Bäckerei Müller", "Verein"}));
        QCOMPARE(details(book)[0], QStringLiteral("ftp://ftp.example.com/"));
        click(book, 2);
    });
    module.select();
}

void tst_Search::foundEntryChangedMeanwhileIsNotSelected()
{
    KELVO_LOAD_MODULE(module, kWorkers);
    const QString file = createStore(module.pluginDir(), kRows);
    whenModal([file](QWidget *book) {
        clickLine(book, 0);  // Archiv
        QString told;
        search(book, [file, &told](QWidget *dialog) {
            typeSearch(dialog, "verein", {"Verein"});
            OutsideConnection(file).exec("UPDATE Serverbook SET Servername = 'ftp://anders.example.net/' "
                                         "WHERE Bezeichnung = 'Verein'");
            whenModal([&told](QWidget *box) {
                told = messageText(box);
                QTest::keyClick(box, Qt::Key_Return);
            }, dialog);
            QTest::keyClick(searchText(dialog), Qt::Key_Return);
        });
        QVERIFY2(told.contains("geändert oder gelöscht; er wird nicht ausgewählt"), qPrintable(told));
        QCOMPARE(selectedLine(book), QStringLiteral("Archiv"));
        click(book, 2);
    });
    module.select();
}

void tst_Search::copyPutsALinkOnTheClipboard()
{
    KELVO_LOAD_MODULE(module, kWorkers);
    createStore(module.pluginDir(), kRows);
    whenModal([](QWidget *book) {
        auto *list = child<QListView>(book, List);
        const QList<std::pair<int, QString>> links = {
            {2, "ftp://ftp.example.com/verein/"},   // the start directory joins an address without a path
            {0, "https://archiv.example.com/alt/Stra%C3%9Fe/"},
            {3, "file:///srv/www/"},                 // a local path
        };
        for (const auto &[line, link] : links) {
            clickLine(book, line);
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
            QVERIFY(copied);
            QCOMPARE(copied->text(), link);
            QCOMPARE(copied->urls(), QList<QUrl>{QUrl(link)});
        }
        click(book, 2);
    });
    module.select();
}

void tst_Search::pasteFillsTheNewEntry_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("filled");  // label, worker, address, start path
    // The user name stays with the address; the password is asked about
    // first (here declined) and never reaches the dialog or the book.
    QTest::newRow("ftp with port and credentials")
        << "ftp://anna:geheim@ftp.example.com:2121/htdocs/"
        << QStringList{"ftp.example.com", "FTP-Publishing-Worker", "ftp://anna@ftp.example.com:2121/", "/htdocs/"};
    QTest::newRow("https") << "https://www.example.com/shop"
                           << QStringList{"www.example.com", "HTTPS-Publishing-Worker", "https://www.example.com/",
                                          "/shop"};
    QTest::newRow("sftp, which no worker serves")
        << "sftp://files.example.org/var/www"
        << QStringList{"files.example.org", "", "sftp://files.example.org/", "/var/www"};
    QTest::newRow("a local path") << "/srv/www/verein"
                                  << QStringList{"verein", "Datei-Publishing-Worker", "/", "/srv/www/verein"};
}

void tst_Search::pasteFillsTheNewEntry()
{
    QFETCH(QString, link);
    QFETCH(QStringList, filled);
    KELVO_LOAD_MODULE(module, kWorkers);
    createStore(module.pluginDir(), kRows);
    QGuiApplication::clipboard()->setText(link);
    whenModal([filled, link](QWidget *book) {
        const auto checkEntry = [filled](QWidget *entry) {
            QCOMPARE(entry->windowTitle(), QStringLiteral("Neuen Eintrag zu Serverbook hinzufügen"));
            QCOMPARE(QStringList({field(entry, Label)->text(), child<QComboBox>(entry, Worker)->currentText(),
                                  field(entry, Address)->text(), field(entry, StartPath)->text()}),
                     filled);
            // Without a worker for the protocol the user would choose one, which
            // fills in that worker's template: here the user leaves it.
            click(entry, filled[1].isEmpty() ? 2 : 1);
        };
        if (link.contains("geheim")) {
            whenModal([book, checkEntry](QWidget *question) {
                QVERIFY(messageText(question).contains("Der Link enthält ein Passwort"));
                answer(question, QMessageBox::No);
                whenModal(checkEntry, book);
            }, book);
        } else {
            whenModal(checkEntry, book);
        }
        auto *list = child<QListView>(book, List);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(listLines(book).contains(filled[0]), !filled[1].isEmpty());
        click(book, 2);
    });
    module.select();
    const QStringList rows = storedRows(module);
    if (filled[1].isEmpty()) {
        QCOMPARE(rows.size(), kRows.size());
        return;
    }
    // The password never reaches the book.
    QCOMPARE(rows.size(), kRows.size() + 1);
    QVERIFY2(rows.last().startsWith(filled[0] + "|" + filled[2] + "|" + filled[3] + "|"), qPrintable(rows.last()));
    QVERIFY(!rows.join(' ').contains("geheim"));
}

void tst_Search::pasteOfNoLinkOpensNothing_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("told");
    QTest::newRow("no link") << "Hallo Welt" << "\"Hallo Welt\" ist keine Adresse";
    // Control characters a link carries encoded never reach the book.
    QTest::newRow("line break in the path") << "ftp://host.example/a%0D%0Ab/" << "Steuerzeichen \\x0d";
    QTest::newRow("escape in the path") << "https://host.example/%1B[31m/" << "Steuerzeichen \\x1b";
    QTest::newRow("NUL in the path") << "sftp://host.example/a%00b" << "Steuerzeichen \\x00";
    QTest::newRow("C1 in the path") << "ftp://host.example/%C2%9B" << "Steuerzeichen \\u009b";
    QTest::newRow("line break in a local path") << "file:///srv/a%0Ab" << "Steuerzeichen \\x0a";
}

void tst_Search::pasteOfNoLinkOpensNothing()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, told);
    KELVO_LOAD_MODULE(module, kWorkers);
    createStore(module.pluginDir(), kRows);
    QGuiApplication::clipboard()->setText(clipboard);
    whenModal([&](QWidget *book) {
        QString message;
        whenModal([&message](QWidget *box) {
            message = messageText(box);
            QTest::keyClick(box, Qt::Key_Return);
        }, book);
        auto *list = child<QListView>(book, List);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        QVERIFY2(message.contains(told), qPrintable(message));
        click(book, 2);
    });
    module.select();
    QCOMPARE(storedRows(module).size(), kRows.size());
}

QTEST_MAIN(tst_Search)
#include "tst_search.moc"
