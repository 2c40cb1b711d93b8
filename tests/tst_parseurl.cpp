#include "afxparseurl.h"

#include <QtTest>

class tst_ParseUrl : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void failureLeavesSlashAsObject();
};

void tst_ParseUrl::parse_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("service");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("port");

    const int unknown = Service::Unknown;
    // well-formed
    QTest::newRow("ftp") << "ftp://ftp.example.com/" << true << Service::Ftp << "ftp.example.com" << "/" << 21;
    QTest::newRow("ftp path") << "ftp://ftp.example.com/www/neu" << true << Service::Ftp << "ftp.example.com" << "/www/neu" << 21;
    QTest::newRow("no path") << "http://www.example.com" << true << Service::Http << "www.example.com" << "/" << 80;
    QTest::newRow("gopher") << "gopher://g.example.org/1" << true << Service::Gopher << "g.example.org" << "/1" << 70;
    QTest::newRow("https") << "https://example.com/a?b=c" << true << Service::Https << "example.com" << "/a?b=c" << 443;
    QTest::newRow("query only") << "http://example.com?x" << true << Service::Http << "example.com" << "/?x" << 80;
    QTest::newRow("scheme case") << "HtTpS://Example.com/X" << true << Service::Https << "Example.com" << "/X" << 443;
    QTest::newRow("user password") << "ftp://user:geheim@host.de:2121/pub" << true << Service::Ftp << "host.de" << "/pub" << 2121;
    QTest::newRow("umlaut path") << "ftp://host/Über uns" << true << Service::Ftp << "host" << "/Über uns" << 21;
    QTest::newRow("idn host") << "http://bücher.de/" << true << Service::Http << "bücher.de" << "/" << 80;
    QTest::newRow("ipv4") << "http://192.168.0.1:8080/x" << true << Service::Http << "192.168.0.1" << "/x" << 8080;
    QTest::newRow("ipv6") << "http://[::1]:8080/x" << true << Service::Http << "::1" << "/x" << 8080;
    QTest::newRow("ipv6 no port") << "ftp://[2001:db8::7]/" << true << Service::Ftp << "2001:db8::7" << "/" << 21;
    QTest::newRow("telnet") << "telnet://host" << true << Service::Telnet << "host" << "/" << 23;
    QTest::newRow("mailto") << "mailto:a@b.de" << true << Service::Mailto << "" << "/a@b.de" << 0;
    QTest::newRow("spaces around") << "  http://h/p  " << true << Service::Http << "h" << "/p" << 80;
    // ports
    QTest::newRow("port 65535") << "http://h:65535/" << true << Service::Http << "h" << "/" << 65535;
    QTest::newRow("empty port") << "http://h:/" << true << Service::Http << "h" << "/" << 80;
    QTest::newRow("port 0") << "http://h:0/" << false << unknown << "" << "/" << 0;
    QTest::newRow("port 65536") << "http://h:65536/" << false << unknown << "" << "/" << 0;
    QTest::newRow("port letters") << "http://h:8o/" << false << unknown << "" << "/" << 0;
    QTest::newRow("port huge") << "http://h:99999999999999999999/" << false << unknown << "" << "/" << 0;
    // local paths and file URLs
    QTest::newRow("drive") << "C:\\" << true << Service::File << "" << "C:\\" << 0;
    QTest::newRow("drive path") << "d:\\web\\seite" << true << Service::File << "" << "d:\\web\\seite" << 0;
    QTest::newRow("drive slash") << "C:/web" << true << Service::File << "" << "C:/web" << 0;
    QTest::newRow("unc") << "\\\\server\\share\\web" << true << Service::File << "server" << "\\\\server\\share\\web" << 0;
#ifndef Q_OS_WIN
    QTest::newRow("absolute") << "/srv/www" << true << Service::File << "" << "/srv/www" << 0;
    QTest::newRow("root") << "/" << true << Service::File << "" << "/" << 0;
#endif
    QTest::newRow("ftp over implicit tls") << "ftps://hans@tls.example/" << true << Service::Ftp << "tls.example" << "/" << 990;
    QTest::newRow("ftp with explicit tls") << "FTPES://tls.example:2121/a" << true << Service::Ftp << "tls.example" << "/a" << 2121;
    QTest::newRow("file url") << "file:///srv/www" << true << Service::File << "" << "/srv/www" << 0;
    QTest::newRow("file host") << "file://nas/share" << true << Service::File << "nas" << "/share" << 0;
    // odd and hostile
    QTest::newRow("empty") << "" << false << unknown << "" << "/" << 0;
    QTest::newRow("blank") << "   " << false << unknown << "" << "/" << 0;
    QTest::newRow("lone scheme") << "ftp://" << false << unknown << "" << "/" << 0;
    QTest::newRow("scheme fragment") << "ht" << false << unknown << "" << "/" << 0;
    QTest::newRow("no slashes") << "http:example.com" << false << unknown << "" << "/" << 0;
    QTest::newRow("unknown scheme") << "sftp://host/" << false << unknown << "" << "/" << 0;
    QTest::newRow("relative") << "www/seite" << false << unknown << "" << "/" << 0;
    QTest::newRow("only colon") << ":" << false << unknown << "" << "/" << 0;
    QTest::newRow("control char") << "http://h/\x01" << false << unknown << "" << "/" << 0;
    QTest::newRow("newline") << "http://h\n/" << false << unknown << "" << "/" << 0;
    QTest::newRow("bad host") << "http://a b/" << false << unknown << "" << "/" << 0;
    QTest::newRow("open bracket") << "http://[::1/" << false << unknown << "" << "/" << 0;
    QTest::newRow("user only") << "ftp://user@/" << false << unknown << "" << "/" << 0;
    QTest::newRow("huge") << "http://h/" + QString(100000, 'a') << true << Service::Http << "h"
                          << "/" + QString(100000, 'a') << 80;
    QTest::newRow("huge host") << "http://" + QString(100000, 'a') << false << unknown << "" << "/" << 0;
}

void tst_ParseUrl::parse()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QFETCH(int, service);
    QFETCH(QString, server);
    QFETCH(QString, object);
    QFETCH(int, port);

    // Outputs hold rubbish beforehand: the parser must set every one.
    ServiceCode gotService = 77;
    QString gotServer = "alt", gotObject = "alt";
    quint16 gotPort = 1;
    QCOMPARE(AfxParseURL(url, gotService, gotServer, gotObject, gotPort), ok);
    QCOMPARE(gotService, service);
    QCOMPARE(gotServer, server);
    QCOMPARE(gotObject, object);
    QCOMPARE(int(gotPort), port);
}

void tst_ParseUrl::failureLeavesSlashAsObject()
{
    ServiceCode service;
    QString server, object = "vorher";
    quint16 port;
    QVERIFY(!AfxParseURL("ftp:/", service, server, object, port));
    QCOMPARE(object, QStringLiteral("/"));
}

QTEST_GUILESS_MAIN(tst_ParseUrl)
#include "tst_parseurl.moc"
