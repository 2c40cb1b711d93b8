#include "commandhelp.h"

namespace {

struct Help {
    const char *name;
    const char *call;  // after "kelvo-book [--plugin-dir ORDNER] "
    const char *text;
};

const Help kHelp[] = {
    {"init", "init", "Legt ein leeres Serverbook an. Eine vorhandene Datei bleibt unberührt.\n"},
    {"list", "list [--json]",
     "Eine Zeile je Eintrag: Nummer, Bezeichnung, Server, Startverzeichnis und\n"
     "Plugindatei, durch Tabulatoren getrennt. In den Texten stehen Backslash,\n"
     "Tabulator, Wagenrücklauf und Zeilenumbruch als \\\\, \\t, \\r und \\n, damit\n"
     "jeder Eintrag genau eine Zeile ist. --json gibt ein JSON-Array aus.\n"},
    {"find", "find TEXT [--json]",
     "Die Einträge, deren Bezeichnung, Server oder Startverzeichnis TEXT enthält,\n"
     "ohne Rücksicht auf Groß- und Kleinschreibung und Akzente (\"muller\" findet\n"
     "\"Müller\"), wie list sie zeigt. Ohne Treffer endet find mit 1.\n"},
    {"add", "add BEZEICHNUNG SERVER STARTVERZEICHNIS [PLUGINDATEI]",
     "Fügt einen Eintrag hinzu. Ohne PLUGINDATEI bekommt er den ersten geladenen\n"
     "Publishing-Worker für das Protokoll der Adresse (ostrel-host list zeigt\n"
     "sie). Ein Passwort in der Adresse (ftp://hans:geheim@server/) kommt in\n"
     "den Schlüsselbund, nie ins Serverbook. Texte haben höchstens 128 Zeichen.\n"},
    {"delete", "delete NUMMER [--label TEXT]",
     "Löscht den Eintrag mit dieser Nummer (wie list sie zeigt) und gibt seine\n"
     "Zeile aus; mit --label nur, wenn er so heißt.\n"},
    {"edit", "edit NUMMER [--label TEXT] [--server TEXT] [--startdir TEXT] [--pluginfile TEXT] [--expect-label TEXT]",
     "Ändert nur die genannten Felder und gibt den Eintrag danach aus; mit\n"
     "--expect-label nichts, wenn er nicht so heißt.\n"},
    {"backups", "backups",
     "Die Sicherungen in DATA/backup/, älteste zuerst: Name, Zeit, Einträge und\n"
     "was Wiederherstellen ändern würde (+ kommen zurück / - gehen / geändert).\n"
     "Jeder ändernde Befehl sichert das Serverbook vorher; die neuesten zehn\n"
     "bleiben und ältere für die Geschichte.\n"},
    {"restore", "restore [--dry-run] NAME",
     "Stellt die Einträge der Sicherung NAME wieder her, nachdem der jetzige\n"
     "Stand gesichert ist; --dry-run zeigt nur, was sich ändern würde.\n"},
    {"import", "import [--dry-run] [--keep-unmatched] [--passwords] [--json] DATEI...",
     "Liest Serverlisten von FileZilla (sitemanager.xml), WinSCP (WinSCP.ini) und\n"
     "Cyberduck (.duck-Dateien oder ein Ordner davon), am Inhalt erkannt, und\n"
     "fügt ihre Server in einem Schritt hinzu: jeder mit einem geladenen\n"
     "Publishing-Worker für sein Protokoll, sonst übersprungen mit dem Grund\n"
     "(--keep-unmatched speichert ihn ohne Worker). Benutzernamen kommen mit der\n"
     "Adresse; Passwörter nie ins Serverbook: --passwords legt FileZillas in den\n"
     "Schlüsselbund. --dry-run ändert nichts; --json gibt je Server das Ergebnis\n"
     "als JSON aus.\n"},
    {"export", "export --format filezilla|json|csv [DATEI]",
     "Schreibt das Serverbook für FileZilla, als JSON (wie list --json) oder als\n"
     "CSV, in DATEI oder auf die Standardausgabe.\n"},
    {"password", "password set|clear NUMMER | password list|move",
     "Passwörter liegen im Schlüsselbund der Arbeitsumgebung (Secret Service)\n"
     "unter Benutzer, Server, Protokoll und Port der Adresse, nie im Serverbook.\n"
     "set liest eines von der Standardeingabe (am Terminal ohne Echo), clear\n"
     "entfernt es, list zeigt je Eintrag, ob eines gespeichert ist, move holt\n"
     "Passwörter, die ältere Versionen in Adressen ließen, aus dem Serverbook.\n"},
    {"check", "check NUMMER|--all [--write-test] [--trust-host-key] [--json]",
     "Prüft einen Eintrag wie ein Hochladen, Schritt für Schritt: Adresse,\n"
     "Worker, Name, Verbindung, TLS oder SSH mit Fingerabdruck, Anmeldung mit\n"
     "dem Passwort aus dem Schlüsselbund und das Auflisten des Startverzeichnisses;\n"
     "--write-test legt zudem eine leere Datei an und löscht sie. --all prüft\n"
     "alle Einträge, vier zugleich. Einen unbekannten SSH-Hostschlüssel nimmt\n"
     "nur --trust-host-key auf. Ende: 0 alles in Ordnung, 3 Adresse oder Worker,\n"
     "4 Name unbekannt, 5 keine Verbindung, 6 keine Antwort, 7 Zertifikat oder\n"
     "Hostschlüssel, 8 Anmeldung abgelehnt, 9 Startverzeichnis, 1 Sonstiges.\n"},
    {"help", "help [BEFEHL]", "Zeigt die Hilfe eines Befehls, ohne BEFEHL die Übersicht.\n"},
};

const QString kPrefix = QStringLiteral("kelvo-book [--plugin-dir ORDNER] ");

} // namespace

QString OverviewHelp()
{
    QString help = QStringLiteral("Aufruf: ") + kPrefix + QStringLiteral("BEFEHL [ARGUMENTE]\n"
                   "Legt das Serverbook an, zeigt, ändert, sichert, prüft und tauscht es aus.\n\n"
                   "Befehle:\n");
    for (const Help &command : kHelp)
        help += QStringLiteral("  ") + QString::fromUtf8(command.call) + QLatin1Char('\n');
    help += QStringLiteral(
        "\nkelvo-book BEFEHL --help oder kelvo-book help BEFEHL zeigt, was ein Befehl tut.\n"
        "In list und allen Zeilen stehen Tabulatoren und Zeilenumbrüche in Texten als \\t und \\n.\n\n"
        "Optionen:\n"
        "  --plugin-dir ORDNER  der Plugin-Ordner (sonst der eigene des Benutzers)\n"
        "  -h, --help           zeigt diese Hilfe\n"
        "  -v, --version        zeigt die Version\n\n"
        "Ende: 0 erledigt, 1 gescheitert (der Grund auf stderr), 2 falscher Aufruf.\n");
    return help;
}

QString CommandHelp(const QString &command)
{
    for (const Help &help : kHelp) {
        if (command == QLatin1String(help.name))
            return QStringLiteral("Aufruf: ") + kPrefix + QString::fromUtf8(help.call) + QStringLiteral("\n\n")
                   + QString::fromUtf8(help.text);
    }
    return {};
}

bool IsCommand(const QString &name)
{
    return !CommandHelp(name).isEmpty();
}
