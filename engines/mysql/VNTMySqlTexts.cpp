/*
 * Holds the engine's interface texts in a constant table keyed by number, and turns the engine's
 * own error codes into messages. MySqlTexts hands out the whole table as a view, and
 * MySqlDefaultText searches that same view for a single id, so both see the same entries. The
 * captions are German, while the error messages are English and live in a separate switch with its
 * own range of codes. Both lookups answer an unknown number with an empty string instead of
 * failing.
 */
#include "engines/mysql/VNTMySqlTexts.h"

namespace vnt {

namespace {
// The id is the only link between a text and the code asking for it, so changing an id redirects
// or empties whatever uses it. Ids run from 50000 to 50193 without gaps or repeats. Equal texts
// under different ids, such as "Kommentar" at 50012 and 50026, are separate entries that can be
// reworded independently; merging them would leave one id without a text. The blank at the end of
// 50167 is part of the text, leaving room for something to be appended.
const TVNTLangConst kTexts[] = {
    {50000, "Port"},
    {50001, "Komprimierung"},
    {50002, "Unix-Socket"},
    {50003, "Socket-Datei"},
    {50004, "Client-Version"},
    {50005, "Host-Information"},
    {50006, "Protokoll-Version"},
    {50007, "Position"},
    {50008, "Feldname"},
    {50009, "Feldtyp"},
    {50010, "Standard"},
    {50011, "Wert"},
    {50012, "Kommentar"},
    {50013, "Schlüssel"},
    {50014, "Präzision / Länge"},
    {50015, "Skalierung"},
    {50016, "NULL-Werte"},
    {50017, "Serial"},
    {50018, "Binärdaten"},
    {50019, "Mit 0 auffüllen"},
    {50020, "Positive Werte"},
    {50021, "Tabellenname"},
    {50022, "Tabellenart"},
    {50023, "Version"},
    {50024, "Zeilenformat"},
    {50025, "durchsch. Zeilenlänge"},
    {50026, "Kommentar"},
    {50027, "min. Zeilenanzahl"},
    {50028, "max. Zeilenanzahl"},
    {50029, "Prüfsumme"},
    {50030, "Prüfsumme nutzen"},
    {50031, "verz. Index"},
    {50032, "Zeichensatz"},
    {50033, "Sortierung"},
    {50034, "Standard"},
    {50035, "Index packen"},
    {50036, "Passwort"},
    {50037, "Zeilenanzahl"},
    {50038, "Datenlänge"},
    {50039, "max. Datenlänge"},
    {50040, "Index Länge"},
    {50041, "freie Bytes"},
    {50042, "Erzeugung"},
    {50043, "letztes Update"},
    {50044, "Letzte Prüfung"},
    {50045, "Benutzte Länge"},
    {50046, "aufsteigend"},
    {50047, "absteigend"},
    {50048, "Sortierung"},
    {50049, "Indexname"},
    {50050, "BTREE"},
    {50051, "Eindeutig"},
    {50052, "Volltext"},
    {50053, "räumlich"},
    {50054, "Hash"},
    {50055, "RTREE"},
    {50056, "Indexart"},
    {50057, "Name"},
    {50058, "Datenbank"},
    {50059, "Art"},
    {50060, "Ersteller"},
    {50061, "Geändert"},
    {50062, "Erzeugt"},
    {50063, "Sicherheitskontext"},
    {50064, "Kommentar"},
    {50065, "Trigger"},
    {50066, "Ereignis"},
    {50067, "Tabelle"},
    {50068, "Timing"},
    {50069, "SQL-Modus"},
    {50070, "Ersteller"},
    {50071, "Viewname"},
    {50072, "Datenbank"},
    {50073, "Constraint"},
    {50074, "Änderbar"},
    {50075, "Ersteller"},
    {50076, "Sicherheitskontext"},
    {50077, "Katalog"},
    {50078, "Trigger-Datenbank"},
    {50079, "Ereignis-Datenbank"},
    {50080, "Reihenfolge"},
    {50081, "Orientierung"},
    {50082, "Alte Zeile"},
    {50083, "Neue Zeile"},
    {50084, "Erzeugt"},
    {50085, "Speicherengine"},
    {50086, "Serial"},
    {50087, "Erstellungsoptionen"},
    {50088, "Spezifischer Name"},
    {50089, "Sprache"},
    {50090, "Parameter"},
    {50091, "Rückgabe"},
    {50092, "SQL-Modus"},
    {50093, "SQL-Zugriff"},
    {50094, "Deterministisch"},
    {50095, "Unterstützung"},
    {50096, "Kommentar"},
    {50097, "Transaktionen"},
    {50098, "XA"},
    {50099, "Sicherungspunkte (SAVEPOINTS)"},
    {50100, "Name"},
    {50101, "Name"},
    {50102, "Katalog"},
    {50103, "Datenbank"},
    {50104, "Ersteller"},
    {50105, "Art"},
    {50106, "Ausführung um"},
    {50107, "Intervall-Wert"},
    {50108, "Intervall-Feld"},
    {50109, "SQL-Modus"},
    {50110, "Beginn"},
    {50111, "Ende"},
    {50112, "Status"},
    {50113, "Nach Ausführung"},
    {50114, "Erstellung"},
    {50115, "Letzte Änderung"},
    {50116, "Letzte Ausführung"},
    {50117, "Kommentar"},
    {50118, "Name"},
    {50119, "Version"},
    {50120, "Status"},
    {50121, "Typ"},
    {50122, "Version des Typs"},
    {50123, "Bibliothek"},
    {50124, "Bibliothek-Version"},
    {50125, "Aothor"},
    {50126, "Beschreibung"},
    {50127, "Trabellenfragmentierung"},
    {50128, "Fragmentierung der Tabellen anzeigen"},
    {50129, "Server-Status"},
    {50130, "Server-Status anzeigen"},
    {50131, "Pfad und Name der MySql-Client-Bibliothek \"libmariadb.so.3\""},
    {50132, "Pfad und Name der MySql-Client-Bibliothek \"libmariadb.so.3\""},
    {50133, "Bibliothek"},
    {50134, "Host"},
    {50135, "Kennung"},
    {50136, "Passwort"},
    {50137, "SSL-Typ"},
    {50138, "CIPHER"},
    {50139, "ISSUER"},
    {50140, "SUBJECT"},
    {50141, "Max. Abfragen"},
    {50142, "Max. Updates"},
    {50143, "Max. Verbindungen"},
    {50144, "Max. Benutzer-Verbindungen"},
    {50145, "Hostname muss angegeben werden"},
    {50146, "Benutzername muss angegeben werden"},
    {50147, "Warte auf Tabellen-Unloads..."},
    {50148, "Installations-Verzeichnis"},
    {50149, "DB-Version"},
    {50150, "Host"},
    {50151, "Letzter Start vor"},
    {50152, "Variable"},
    {50153, "Originalwert"},
    {50154, "Aktueller Wert"},
    {50155, "Sie müssen einen Feldnamen festlegen."},
    {50156, "Sie müssen einen Indexnamen angeben."},
    {50157, "Sie müssen einen Spaltennamen angeben."},
    {50158, "Sie müssen die Position der Spalte im Index festlegen."},
    {50159, "Die Positionen der Indexspalten ist nicht eindeutig."},
    {50160, "Sie müssen einen Tabellenname festlegen."},
    {50161, "IP"},
    {50162, "<NULL>"},
    {50163, "<Leerstring>"},
    {50164, "<TODAY>"},
    {50165, "<CURRENT>"},
    {50166, "<USER>"},
    {50167, "Fehler beim Laden der Datei: "},
    {50168, "Unbekannt"},
    {50169, "DB-Treiber"},
    {50170, "Host"},
    {50171, "Kennung"},
    {50172, "Passwort"},
    {50173, "Passwort speichern"},
    {50174, "Verbindungstimeout [s]:"},
    {50175, "Verbindungsversuche:"},
    {50176, "Datenbank-Übersicht"},
    {50177, "Datenbank-Übersicht anzeigen"},
    {50178, "Zeichensatz"},
    {50179, "Sortierung"},
    {50180, "Constraint-Name"},
    {50181, "Constraint-Typ"},
    {50182, "Spalten"},
    {50183, "Referenzierte Tabelle"},
    {50184, "Referenzierte Spalten"},
    {50185, "Bedingung"},
    {50186, "UNIQUE und PRIMARY KEY werden über einen Index realisiert"},
    {50187, "Dieses Feature wird in kommenden MySql-Versionen implementiert"},
    {50188, "Es wirde keine Bedingung angegeben"},
    {50189, "Es wurden keine Spalten ausgewählt"},
    {50190, "Die referenzierte Tabelle wurde nicht ausgewählt"},
    {50191, "Die referenzierten Spalten wurden nicht ausgewählt"},
    {50192, "Kaskadiertes Update"},
    {50193, "Kaskadiertes Löschen"},
};
} // namespace

// The span takes its length from the array, so a new entry needs no count adjusted elsewhere. It
// refers to constant static data and copies nothing; it stays valid while the program runs, and
// the caller has nothing to release.
std::span<const TVNTLangConst> MySqlTexts() { return kTexts; }

// Translates a code without asking the server or keeping state, so the same code gives the same
// text at any time. Apart from 1, the known codes run from -20 down to -37 without a gap. These
// numbers do not overlap with the ids of the caption table, and neither lookup falls back on the
// other.
std::string MySqlErrorText(int code)
{
    switch (code) {
    case 1: return "No result set!";
    case -20: return "You are not connected to server !";
    case -21: return "File could not be created / opened.";
    case -22: return "Could not write to file.";
    case -23: return "Column number out of range";
    case -24: return "Column is not BLOB";
    case -25: return "Error on initialization";
    case -26: return "Query not prepared";
    // This message and the next two differ in the version they name. The version is fixed in the
    // text and not checked here, so whoever returns the code must pick the one that matches its
    // own test.
    case -27: return "Unknown option";
    case -28: return "Function needs at least server version 4.1.0";
    case -29: return "Function needs at least server version 5.0.0";
    case -30: return "Function needs at least server version 5.0.2";
    case -31: return "DUMP_BIN_LOG coulf not be done";
    case -32: return "Table backup could not be created";
    case -33: return "No connection information avaliable.";
    case -34: return "Backup of table / View aborted.";
    case -35: return "Prepare failed";
    case -36: return "User break";
    case -37: return "File could not be read.";
    // Zero, server error numbers such as 1045 and all other codes end here. The empty string tells
    // the caller that the message has to come from another source.
    default: return {};
    }
}

} // namespace vnt

namespace vnt {

// Searches from the front and returns a copy of the first match: 50001 stops at the second entry
// and gives "Komprimierung". The search compares ids and does not compute an index from them, so
// it would still work with gaps or another order, but a repeated id would hide the later entry.
std::string MySqlDefaultText(int id)
{
    for (const auto &t : MySqlTexts())
        if (t.id == id)
            return std::string(t.text);
    // No entry in the table has an empty text, so an empty result means that the id is unknown;
    // adding an empty caption would blur that distinction.
    return {};
}

} // namespace vnt
