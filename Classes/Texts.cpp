/*
 * Builds the German sentences the user gets to read: progress lines, refusals, failure advice,
 * notes after a run, and the lines of the command line, the protocol and the check. The functions
 * only put together what they are given; whether a refusal applies, and what the numbers in it
 * are, is decided by the caller. Many refusals end with a space and kUnchanged, the promise that
 * nothing was changed. withoutUnchanged finds exactly that ending, and afterByteCheck and
 * afterReopening put in its place what did happen meanwhile, so the ending has to stay the same
 * wherever it is added. Texts for the window and the exit line are UTF-16, the others are plain
 * strings.
 */
#include "Texts.h"

#include <cstdio>
#include <map>

#include "../Platform/Settings.h"
#include "../Platform/Utf.h"
#include "Attachments.h"
#include "Preconditions.h"
#include "Steps.h"
#include "Strings.h"

namespace text::window {

std::u16string databaseIs(const std::u16string& connection) { return u"Datenbank: " + connection; }

// The numbers go through fromUtf8 because the standard library has no to_string for UTF-16.
// stepOf(3, 12, u"X") gives "Schritt 3 von 12: X".
std::u16string stepOf(int number, int total, const std::u16string& what)
{
    return u"Schritt " + platform::fromUtf8(std::to_string(number)) + u" von " +
           platform::fromUtf8(std::to_string(total)) + u": " + what;
}

}  // namespace text::window

namespace text {

namespace {

// A refusal naming what it found, a line each: the finding, the lines, then what to do.
std::string listed(const std::string& what, const std::vector<std::string>& lines, const std::string& advice)
{
    // One line break separates the finding from its lines and an empty line sets off the advice.
    // The space before kUnchanged belongs to the ending that withoutUnchanged looks for. With no
    // lines, the heading would stand above an empty line, so callers should have at least one.
    return what + "\n" + join(lines, "\n") + "\n\n" + advice + " " + kUnchanged;
}

// For refusals without a list. It adds the same ending as listed, one space and kUnchanged, so
// that these texts too can be shortened later.
std::string unchanged(const std::string& refusal) { return refusal + " " + kUnchanged; }

}  // namespace

// ---- Progress ----

std::string progress(Step step, const std::string& subject, int percent)
{
    // Copied into a string because the table's text is constant and the placeholder is replaced in
    // place. A step without a progress text, such as Connect, yields an empty string, or just the
    // percentage if one is given.
    std::string what = stepRecord(step).progress;
    // Plain replacement and no printf format, so a percent sign in the subject does no harm. Only
    // the first "%s" is replaced, and a text without one ignores the subject. For CopyNewRows and
    // the subject "T" the result starts with "T: ".
    if (const auto at = what.find("%s"); at != std::string::npos) what.replace(at, 2, subject);
    // A negative percentage means that none is known and leaves the number out; 0 is a real value
    // and is shown as "0 %".
    if (percent >= 0) what += " " + std::to_string(percent) + " %";
    return what;
}

// ---- The box of a failed step ----

std::string exceptionIn(Step step, const std::string& columns, const std::string& message)
{
    // Takes the label and not the progress text, since every step has a label. Labels are not
    // unique: Connect and Reconnect both read "Connect". CopyRelabelled with the columns "A, B"
    // and the message "x" gives "Ausnahmefehler in TransferWithReplace (A, B): x"; without columns
    // the brackets go as well.
    std::string text = "Ausnahmefehler in " + std::string(stepRecord(step).label);
    if (!columns.empty()) text += " (" + columns + ")";
    return text + ": " + message;
}

// ---- Refusals before any change ----

std::string noFolderSet()
{
    // Says nothing about an unchanged database, since without a folder there is none to speak of.
    // withoutUnchanged therefore returns this text as it is.
    return "Es konnte kein Datenbankpfad ermittelt werden.\n\nDer Ordner der Belegando-Datenbank ist nicht "
           "eingestellt. Bitte tragen Sie ihn " + platform::folderSettingPlace() +
           " ein und starten Sie die Korrektur erneut.";
}

// Shows the version twice on purpose: major and minor as the numbers the run judges by, and the
// server's own text in quotes. The comparison with 3.0 is made by the caller; the limit stands
// here only as words and has to follow if the caller's limit changes.
std::string serverTooOld(int major, int minor, const std::string& version)
{
    return "Der Firebird-Server auf diesem Rechner ist zu alt für die Korrektur: Er ist Firebird " +
           std::to_string(major) + "." + std::to_string(minor) + " („" + version +
           "“). Die Korrektur braucht Firebird 3.0 oder neuer, denn sie unterscheidet alte und neue Zeilen nach der "
           "Transaktion, die sie geschrieben hat (RDB$RECORD_VERSION), und die nennt erst Firebird 3.0. Bitte wenden "
           "Sie sich an den Hersteller von Belegando: Die Datenbank muss dafür auf einen Firebird-Server ab Version "
           "3.0 umziehen. " + kUnchanged;
}

std::string databaseShutDown()
{
    return unchanged("Die Datenbank ist heruntergefahren; so lässt sie sich nicht sicher korrigieren. Bitte "
                     "nehmen Sie sie wieder in Betrieb (zum Beispiel mit „gfix -online“) und starten Sie die "
                     "Korrektur erneut.");
}

namespace {

// Keeps the box readable when many workstations are connected: further attachments are counted in
// one closing line instead of being named.
constexpr std::size_t kNamedAttachments = 10;

// "Belegando.exe auf dem Rechner WS-BUERO2 (192.168.1.20), Benutzer SYSDBA, verbunden seit 02.01.2027, 10:04 Uhr"
std::string attachmentLine(const OtherAttachment& a)
{
    std::string where = "auf diesem Rechner";
    if (!a.thisMachine)
        where = "auf dem Rechner " + (a.host.empty()      ? a.address
                                      : a.address.empty() ? a.host
                                                          : a.host + " (" + a.address + ")");
    // The usual form is the program followed by the place; the two cases below replace it as a
    // whole, so the optional parts may be added only after them.
    std::string line = a.program + " " + where;
    // Tested before the empty program name, because another window of this tool needs different
    // advice and must be recognisable as one. Its program name then moves into brackets at the
    // end.
    if (a.thisTool)
        line = "ein anderes Fenster der Zeichensatz-Reparatur " + where + " (" + a.program + ")";
    else if (a.program.empty())
        line = "ein Programm ohne Namen " + where;
    // User and login time are optional: an empty one is left out together with its introducing
    // words, so no comma is left hanging.
    if (!a.user.empty()) line += ", Benutzer " + a.user;
    if (!a.since.empty()) line += ", verbunden seit " + a.since;
    return line;
}

}  // namespace

// Names the other connections and fits the advice to who they are. The list must hold at least one
// entry, since both the heading and the choice of the advice assume somebody is connected. Unlike
// the refusals made by listed, this function adds no kUnchanged of its own.
std::string otherConnections(const std::vector<OtherAttachment>& others)
{
    std::vector<std::string> lines;
    std::size_t windows = 0;
    // The loop runs on after ten lines are filled, because the tool's own windows have to be
    // counted over all attachments: the choice of the advice compares that number with the size of
    // the whole list.
    for (const OtherAttachment& a : others) {
        if (a.thisTool) ++windows;
        if (lines.size() < kNamedAttachments) lines.push_back(attachmentLine(a));
    }
    // With 13 others, ten are named and the last line reads "und 3 weitere"; with exactly ten the
    // sizes are equal and no such line is added.
    if (others.size() > lines.size())
        lines.push_back("und " + std::to_string(others.size() - lines.size()) + " weitere");
    // Written out in two forms because in German the singular changes more than the number: "einer
    // anderen Verbindung" against "3 anderen Verbindungen".
    const std::string what =
        others.size() == 1
            ? std::string("Die Datenbank wird noch von einer anderen Verbindung benutzt:")
            : "Die Datenbank wird noch von " + std::to_string(others.size()) + " anderen Verbindungen benutzt:";
    const std::string windowsText = windows == 1 ? "das andere Fenster der Zeichensatz-Reparatur"
                                                 : "die anderen Fenster der Zeichensatz-Reparatur";
    // Three cases: no window of this tool among the others keeps the general advice to close
    // Belegando everywhere; only such windows ask for nothing but closing them; a mixture asks for
    // both. With four others of which one is a window, the last case applies.
    std::string advice = kCloseEverywhere;
    if (windows == others.size())
        advice = "Bitte schließen Sie " + windowsText + " und starten Sie die Korrektur hier erneut.";
    else if (windows > 0)
        advice = "Bitte schließen Sie " + windowsText +
                 " und Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.";
    // The layout is that of listed, built by hand because listed would add kUnchanged to the end.
    return what + "\n" + join(lines, "\n") + "\n\n" + advice;
}

std::string lockedForBackup()
{
    return unchanged("Die Datenbank ist für eine Sicherung gesperrt (nbackup -L), und so lässt sich vor der "
                     "Korrektur keine Sicherung anlegen. Bitte heben Sie die Sperre auf (nbackup -N) und "
                     "starten Sie die Korrektur erneut.");
}

// The problems are set one per line below the heading, so each has to be a complete sentence, as
// tableMissing and columnMissing return.
std::string unexpectedSchema(const std::vector<std::string>& problems)
{
    return listed("Die Datenbank hat nicht den Aufbau, den die Korrektur erwartet:", problems,
                  "Bitte prüfen Sie, ob der eingestellte Ordner die Belegando-Datenbank enthält.");
}

std::string tableMissing(const std::string& table) { return "Die Tabelle " + table + " fehlt."; }

std::string columnMissing(const std::string& column) { return "Die Spalte " + column + " fehlt."; }

// For a domain that already has the name of a temporary one but another type. The length is the
// expected one, not the one found.
std::string tempDomainNotAsExpected(const std::string& domain, int length)
{
    return "Die Domäne " + domain + " gibt es schon, aber nicht als varchar(" + std::to_string(length) +
           ") im Zeichensatz WIN1251.";
}

// The length is a string here, unlike in tempDomainNotAsExpected, and goes into the brackets as
// given, so the caller decides how it reads.
std::string domainNotWin1252(const std::string& domain, const std::string& length)
{
    return "Die Domäne " + domain + " ist nicht varchar(" + length + ") im Zeichensatz WIN1252.";
}

std::string domainStillWin1251(const std::string& domain) { return "Die Domäne " + domain + " sagt noch WIN1251."; }

std::string columnOnOtherDomain(const std::string& column, const std::string& domain, const std::string& expected)
{
    return "Die Spalte " + column + " hat die Domäne " + domain + " statt " + expected + ".";
}

// Differs from columnOnOtherDomain in its subject: there a column of the program has the wrong
// domain, here the column is one that already stands where the repair wants to put its copy.
std::string copyOnOtherDomain(const std::string& column, const std::string& domain, const std::string& expected)
{
    return "Die Spalte " + column + " gibt es schon, aber mit der Domäne " + domain + " statt " + expected + ".";
}

// The advice explains that an index can block the switch, because a user who merely has the switch
// repeated would otherwise run into the same obstacle again.
std::string domainsNotSwitched(const std::vector<std::string>& domains)
{
    return listed("Die Umstellung von Belegando auf den Zeichensatz WIN1252 hat diese Domänen nicht erreicht; sie "
                  "sagen noch WIN1251:",
                  domains,
                  "Die Korrektur setzt die Umstellung voraus. Bitte lassen Sie sie vom Hersteller von Belegando für "
                  "diese Domänen nachholen – hat ein Index auf einer ihrer Spalten sie verhindert, muss er dafür "
                  "zuerst weichen – und starten Sie die Korrektur danach erneut.");
}

std::string foreignCopies(const std::vector<std::string>& columns)
{
    return listed("Diese Spalten tragen den Namen, den die Korrektur für ihre Hilfsspalten braucht, stammen aber "
                  "nicht von einer früheren Korrektur:",
                  columns, "Bitte lassen Sie diese Spalten umbenennen und starten Sie die Korrektur erneut.");
}

// The uses are complete sentences, of the kind usedByComputedColumn, usedByRule, usedByObject and
// inIndex build. The advice points to the maker, since none of these uses is one a user could
// remove alone.
std::string columnsInUse(const std::vector<std::string>& uses)
{
    return listed("Die Korrektur kann diese Spalten nicht umbauen, solange sie verwendet werden:", uses, kAskTheMaker);
}

std::string usedByComputedColumn(const std::string& column, const std::string& computed)
{
    return column + " wird von der berechneten Spalte " + computed + " verwendet.";
}

// A rule without a name is still described by its table and source, so that it can be found. With
// the name "R" the text reads "der Prüfregel R", with an empty one "einer Prüfregel".
std::string usedByRule(const std::string& column, const std::string& rule, const std::string& table,
                       const std::string& source)
{
    return column + " wird von " + (rule.empty() ? std::string("einer Prüfregel") : "der Prüfregel " + rule) +
           " der Tabelle " + table + " verwendet (" + source + ").";
}

std::string usedByObject(const std::string& column, long long dependentType, const std::string& name)
{
    // The keys are the object types as Firebird numbers them in its dependencies. The words carry
    // the dative article that "wird von" demands, so a new entry needs it too. Being static, the
    // map is built once, on the first call.
    static const std::map<long long, std::string> kinds = {
        {1, "der Sicht"}, {2, "dem Trigger"}, {5, "der Prozedur"}, {15, "der Funktion"}};
    // A type not in the map is called "dem Objekt" instead of failing, so the refusal still names
    // what stands in the way.
    const auto kind = kinds.find(dependentType);
    return column + " wird von " + (kind != kinds.end() ? kind->second : std::string("dem Objekt")) + " " + name +
           " verwendet.";
}

std::string inIndex(const std::string& column, const std::string& index)
{
    return column + " gehört zum Index " + index + ".";
}

// These columns matter although the repair does not touch their values: an update rewrites the
// whole row, so a value in it that cannot be read would stop the update of the columns it does
// know.
std::string otherUnreadableColumns(const std::vector<std::string>& columns)
{
    return listed("In diesen Spalten, die die Korrektur nicht kennt, lassen sich Werte nicht lesen; die Korrektur "
                  "müsste ihre Zeilen umschreiben und würde daran scheitern:",
                  columns, kAskTheMaker);
}

std::string rowsBreakRules(const std::vector<std::string>& lines)
{
    return listed("Die Korrektur schreibt jede Zeile neu, und diese Zeilen verstoßen gegen Regeln der Datenbank:",
                  lines, "Bitte lassen Sie diese Zeilen in Belegando berichtigen und starten Sie die Korrektur "
                         "erneut.");
}

// Noun and verb change together: 1 gives "1 Zeile verletzt", 5 gives "5 Zeilen verletzen". It
// makes one line for the list of rowsBreakRules.
std::string rowsBreakRule(const std::string& table, long long rows, const std::string& rule, const std::string& source)
{
    return table + ": " + std::to_string(rows) + (rows == 1 ? " Zeile verletzt" : " Zeilen verletzen") +
           " die Prüfregel " + rule + " (" + source + ").";
}

// Says that a rule could not be tested, which is not the same as being broken. The server's
// message goes on a line of its own and gets no added full stop; without a message the sentence
// ends right there.
std::string ruleNotCheckable(const std::string& table, const std::string& rule, const std::string& source,
                             const std::string& why)
{
    return table + ": Die Prüfregel " + rule + " (" + source + ") lässt sich nicht prüfen" +
           (why.empty() ? "." : "; der Firebird-Server meldet:\n" + why);
}

std::string grantsLost(const std::vector<std::string>& lines)
{
    return listed("Diese Rechte an den Spalten kann die Korrektur nicht auf die neuen Spalten übertragen:", lines,
                  kAskTheMaker);
}

// One line for the list of grantsLost, a note and no sentence: column, privilege and the user who
// holds it.
std::string grantLost(const std::string& column, const std::string& privilege, const std::string& user)
{
    return column + ": Recht " + privilege + " für " + user;
}

// The tables are joined with commas within the sentence instead of being listed one per line, so
// the entries must be short phrases like those formatsUsed returns. The last space and kUnchanged
// are added by hand in the form withoutUnchanged expects.
std::string tooManyFormats(const std::vector<std::string>& tables)
{
    return "Diese Tabellen haben zu viele ihrer möglichen Formatversionen verbraucht, als dass die Korrektur sie "
           "umbauen könnte: " + join(tables, ", ") + ".\n\n" + kAskTheMaker + " " + kUnchanged;
}

// formatsUsed("T", 250, 254, 6) gives "T (250 von 254 verbraucht, die Korrektur braucht 6)". It
// has no full stop because tooManyFormats puts it in the middle of a sentence.
std::string formatsUsed(const std::string& table, int used, int last, int needed)
{
    return table + " (" + std::to_string(used) + " von " + std::to_string(last) +
           " verbraucht, die Korrektur braucht " + std::to_string(needed) + ")";
}

std::string readOnlyDatabase()
{
    return unchanged("Die Datenbank ist schreibgeschützt (Firebird-Modus „read only“), so kann die Korrektur sie "
                     "nicht ändern. Bitte stellen Sie sie auf Lesen und Schreiben um (zum Beispiel mit „gfix -mode "
                     "read_write“) und starten Sie die Korrektur erneut.");
}

std::string wrongDialect(int dialect)
{
    return "Die Datenbank ist im SQL-Dialekt " + std::to_string(dialect) +
           " angelegt; ihre Spalten und Domänen baut die Korrektur nur in einer Datenbank des Dialekts 3 um. " +
           kAskTheMaker + " " + kUnchanged;
}

// Names several possible causes because a refused write does not tell them apart.
// serverCannotCreate tells of the stronger finding, where the server was asked to create a small
// database there and could not.
std::string folderNotWritable(const std::string& folder)
{
    return "Der Firebird-Server darf im Ordner „" + folder + "“ keine Dateien anlegen (der Ordner oder sein "
           "Laufwerk ist schreibgeschützt, oder dem Benutzer, unter dem der Server läuft, fehlt dort das "
           "Schreibrecht). Dort legt er vor der ersten Änderung die Sicherung an. Bitte geben Sie ihm das "
           "Schreibrecht auf den Ordner und starten Sie die Korrektur erneut. " + kUnchanged;
}

// Free space and needed space are formatted with different flags, true for needed and size, false
// for free. text::check::room uses the same ones, so both texts show the same figures for the same
// values and should be changed together.
std::string tooLittleRoom(const std::string& folder, std::uint64_t needed, std::uint64_t size, std::uint64_t free)
{
    return "Im Ordner „" + folder + "“ ist zu wenig Platz frei: Die Korrektur braucht dort etwa " +
           megabytes(needed, true) + " – für die Sicherung, so groß wie die Datenbank (" +
           megabytes(size, true) + "), und noch einmal so viel, um das die Datenbank während der Korrektur "
           "wachsen kann –, frei sind " + megabytes(free, false) + ". Bitte schaffen Sie dort Platz und "
           "starten Sie die Korrektur erneut. " + kUnchanged;
}

// ---- The server's own proof that it can write the folder, and the rights of the run's user ----

std::string serverCannotCreate(const std::string& folder)
{
    return "Der Firebird-Server kann im Ordner „" + folder + "“ keine Dateien anlegen: Er sollte dort zur Probe "
           "eine kleine Datenbank anlegen und konnte es nicht. Dort legt er vor der ersten Änderung die Sicherung "
           "an, und die würde ebenso scheitern. Bitte geben Sie dem Benutzer, unter dem der Firebird-Server läuft "
           "(unter Windows dem Dienst „Firebird Server“), das Schreibrecht auf den Ordner, prüfen Sie, ob der "
           "Ordner oder sein Laufwerk schreibgeschützt ist, und starten Sie die Korrektur erneut. " + kUnchanged;
}

// The probe has done its work here, since the folder did accept it; the refusal is about the file
// that stayed. It is named so that the user can delete the right one.
std::string probeLeft(const std::string& folder, const std::string& probe)
{
    return "Der Firebird-Server hat im Ordner „" + folder + "“ zur Probe die kleine Datenbank „" + probe +
           "“ angelegt, konnte sie danach aber nicht wieder entfernen. Bitte löschen Sie diese Datei und starten "
           "Sie die Korrektur erneut. " + kUnchanged;
}

// Tells the user which logins would do. The middle part, who, is built first because it depends on
// what is known of the owner and on whether the server offers system privileges that a role can
// carry.
std::string lackingRights(const std::string& user, const std::string& owner, const std::vector<std::string>& privileges)
{
    std::string who = "das dürfen nur SYSDBA und der Besitzer der Datenbank";
    // SYSDBA as the owner would otherwise be named twice, so the clause turns to the singular. Any
    // other owner is added by name, and an unknown one, given as an empty string, leaves the
    // general wording.
    if (owner == "SYSDBA") who = "das darf nur SYSDBA, dem die Datenbank gehört";
    else if (!owner.empty()) who += ", „" + owner + "“";
    // Left out when the list is empty, so that no role is suggested that cannot be named. It
    // follows either form of the clause, hence the leading comma.
    if (!privileges.empty())
        who += ", oder ein Benutzer, dem eine Rolle mit diesen Systemrechten als Vorgaberolle (DEFAULT) erteilt ist: " +
               join(privileges, ", ");
    return "Die Korrektur hat sich als „" + user + "“ am Firebird-Server angemeldet, und dieser Benutzer darf die "
           "Datenbank nicht umbauen: Die Korrektur muss sie für die anderen Arbeitsplätze sperren, sichern und die "
           "Spalten ihrer Tabellen ändern, und " + who + ". Bitte tragen Sie einen dieser Benutzer mit seinem "
           "Passwort " + platform::loginSettingPlace() + " ein und starten Sie die Korrektur erneut. " + kUnchanged;
}

// The five bytes are named here and again in text::protocol::reason, so both places have to agree.
// The values are set one per line, in the form valueAt gives.
std::string undefinedBytes(const std::vector<std::string>& values)
{
    return "Diese Einträge enthalten Bytes, die in Windows-1252 kein Zeichen bedeuten (0x81, 0x8D, 0x8F, 0x90 oder "
           "0x9D); sie würden nach der Korrektur abgeschnitten:\n" + join(values, "\n") +
           "\n\nBitte lassen Sie diese Einträge bereinigen und starten Sie die Korrektur erneut. " + kUnchanged;
}

std::string valueAt(const std::string& column, const std::string& where) { return column + " bei " + where; }

// For a row whose key cannot be shown: listKept in TableRepair.cpp passes the hex digits of the
// row's first selected value when the readable key is null.
std::string recordKey(const std::string& hexKey) { return "Datensatz " + hexKey; }

std::string agesMixedUp(const std::vector<std::string>& tables)
{
    return "In diesen Tabellen lassen sich alte und neu geschriebene Zeilen nicht sicher voneinander trennen: " +
           join(tables, ", ") + ".\n\n" + kAskTheMaker + " " + kUnchanged;
}

// Takes the promise that nothing was changed off the end of a refusal, for callers that have to
// say something else instead. A text without that ending comes back as it was, which
// afterByteCheck uses as a test. The promise in the middle of a text is left alone.
std::string withoutUnchanged(const std::string& text)
{
    const std::string unchanged = std::string(" ") + kUnchanged;
    // For a text shorter than the ending, this unsigned difference wraps round to a huge number.
    // The condition below therefore tests the length first and uses the position only when that
    // test has passed.
    const std::size_t at = text.size() - unchanged.size();
    if (text.size() < unchanged.size() || text.compare(at, unchanged.size(), unchanged) != 0) return text;
    return text.substr(0, at);
}

// Corrects a refusal that came after the byte check: by then "nothing was changed" is no longer
// true, since switching the domains and back costs each table checked two format versions and may
// cost columns their collation.
std::string afterByteCheck(const std::string& refusal, const std::vector<std::string>& uncollated,
                           const std::vector<std::string>& kept)
{
    const std::string shortened = withoutUnchanged(refusal);
    // Equal texts mean that there was no ending to take off, so the refusal promised nothing that
    // needs correcting and goes out as it is.
    if (shortened == refusal) return refusal;
    // With no collation lost, the format versions are all there is to report, and the backups in
    // kept are not mentioned.
    if (uncollated.empty())
        return shortened +
               " An Spalten und Werten der Datenbank wurde nichts verändert; nur die Prüfung hat zwei "
               "Formatversionen jeder geprüften Tabelle verbraucht.";
    // Reached only when columns have lost their collation. They are named so that the user knows
    // what is still outstanding, and the text points to the note in the database because the next
    // run restores them from it.
    std::string text = shortened +
                       " An den Werten der Datenbank wurde nichts verändert. Die Prüfung hat zwei Formatversionen "
                       "jeder geprüften Tabelle verbraucht, und diese Spalten haben dabei ihre eigene Sortierfolge "
                       "vorerst verloren: " + join(uncollated, ", ") +
                       ". Der Vermerk in der Datenbank hält sie fest; die nächste Korrektur, die zu Ende läuft, "
                       "stellt sie wieder her.";
    // The two conditions exclude each other; with no backup kept, neither sentence is added.
    if (kept.size() == 1) text += " Die Sicherung vom Stand davor bleibt erhalten: " + kept[0] + ".";
    if (kept.size() > 1) text += " Die Sicherungen vom Stand davor bleiben erhalten: " + join(kept, ", ") + ".";
    return text;
}

// Used where the run opened a database that a stopped run had left locked. Unlike afterByteCheck
// it adds its sentences even when the refusal had no ending to remove, since the reopening is
// worth telling in any case.
std::string afterReopening(const std::string& refusal)
{
    return withoutUnchanged(refusal) +
           " Die Datenbank ist wieder für alle Arbeitsplätze freigegeben; die unterbrochene Korrektur hatte sie "
           "gesperrt. An ihren Tabellen und Werten wurde nichts verändert.";
}

// ---- Advice after a failure ----

std::string noDatabaseFile(const std::string& folder, const std::string& file)
{
    return "Im eingestellten Ordner „" + folder + "“ gibt es keine Datenbankdatei " + file +
           ", oder der Firebird-Server darf sie nicht öffnen. Der Ordner ist " + platform::folderSettingPlace() +
           " eingestellt; bitte prüfen Sie ihn.";
}

// Kept apart from loginRefused because the remedy differs: here no password is set at all, so the
// user is told how to set one instead of being asked to check it.
std::string loginWithoutPassword(const std::string& user)
{
    return "Der Firebird-Server hat die Anmeldung als „" + user +
           "“ ohne Passwort abgelehnt: Es ist kein Datenbankpasswort eingestellt. " + platform::passwordAdvice();
}

std::string loginRefused(const std::string& user)
{
    return "Der Firebird-Server hat die Anmeldung als „" + user + "“ abgelehnt. Benutzer und Passwort sind " +
           platform::loginSettingPlace() + " eingestellt; bitte prüfen Sie sie.";
}

std::string fileReadOnly(const std::string& file, const std::string& folder)
{
    return "Der Firebird-Server darf die Datenbankdatei " + file + " im Ordner „" + folder +
           "“ nur lesen, nicht schreiben: Die Datei oder ihr Laufwerk ist schreibgeschützt, oder dem Benutzer, "
           "unter dem der Server läuft, fehlt das Schreibrecht auf sie. Bitte geben Sie ihm das Schreibrecht auf die "
           "Datei und ihren Ordner und starten Sie die Korrektur erneut. " + kUnchanged;
}

// Serves failures before and after the first change: asItWas decides whether the promise of an
// unchanged database may be added. It must be true only when the failed step left nothing behind.
std::string driveFull(const std::string& folder, std::uint64_t needed, bool asItWas)
{
    // Zero means that the amount is not known, and the whole insertion between the dashes is
    // dropped, leaving "Platz und starten Sie".
    const std::string room = needed ? " – die Korrektur braucht dort etwa " + megabytes(needed, true) + " –" : "";
    return "Auf dem Laufwerk der Datenbank ist kein Platz mehr frei. Bitte schaffen Sie im Ordner „" + folder +
           "“ Platz" + room + " und starten Sie die Korrektur erneut." +
           (asItWas ? std::string(" ") + kUnchanged : std::string());
}

// copyValues in TableRepair.cpp throws this when rows are left over. With 100 rows pending, 30
// copied as new and 65 relabelled, 100 - 30 - 65 leaves 5, and the message names 5 records.
std::string rowsStillMissing(long long rows)
{
    return "Es fehlen noch in " + std::to_string(rows) + " Datensätzen Werte; die alten Spalten bleiben erhalten.";
}

// The opposite case in copyValues: with 100 rows pending, 30 copied and 75 relabelled, the
// difference is -5. The caller passes it negated, so this function expects a positive number.
std::string rowsTooMany(long long rows)
{
    return "Es wurden " + std::to_string(rows) + " Datensätze mehr übernommen, als die Prüfung gezählt hatte; die "
           "alten Spalten bleiben erhalten.";
}

// ---- What the way back left ----

std::string staysClosed(const std::string& why)
{
    // The reason is placed after a colon and followed by a full stop added here, so it must come
    // without one. originalsGone, alreadyRelabelled and notTakenBack return such clauses.
    return "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), und Belegando muss "
           "an allen Arbeitsplätzen geschlossen bleiben: " + why + ". Bitte beheben Sie die Ursache des Fehlers und "
           "starten Sie die Korrektur dann erneut; sie bringt die Umstellung zu Ende und gibt die Datenbank "
           "wieder frei.";
}

std::string originalsGone(const std::string& tables)
{
    return "In " + tables + " sind die alten Spalten schon entfernt; erst die zu Ende gebrachte Korrektur macht die "
           "Tabelle wieder vollständig";
}

// Explains why relabelled tables are not taken back: relabelling rewrites the old rows, and the
// transaction that wrote a row is what tells old rows from new ones.
std::string alreadyRelabelled(const std::string& tables)
{
    return "In " + tables + " sind die alten Texte schon umgeschlüsselt; zurückgenommen ließen sich alte und neue "
           "Zeilen danach nicht mehr unterscheiden, und halb umgestellt ließe sich die Tabelle in Belegando nicht "
           "lesen";
}

std::string notTakenBack(const std::string& tables)
{
    return "Die Änderungen an " + tables + " ließen sich nicht zurücknehmen, und halb umgestellt ließe sich die "
           "Tabelle in Belegando nicht lesen";
}

// An empty list means that no table was finished and all of them read as before. With one finished
// table the verb is "ist", with several "sind", and the sentence then speaks of every other table.
std::string takenBack(const std::vector<std::string>& done)
{
    return "Die Korrektur hat ihre Änderungen zurückgenommen: " +
           (done.empty() ? std::string("Jede Tabelle liest sich wieder wie vor der Korrektur")
                         : "Fertig korrigiert " + std::string(done.size() == 1 ? "ist " : "sind ") + join(done, ", ") +
                               ", jede andere Tabelle liest sich wieder wie vor der Korrektur") +
           ", und die Datenbank ist wieder für alle Arbeitsplätze freigegeben.";
}

// Adds that the tables are unchanged only if none was touched; otherwise the sentence just ends.
// The sequence is named in plain words here, so this text has to follow if its name changes.
std::string noteLeft(bool touched)
{
    return std::string("Die Datenbank ist für alle Arbeitsplätze freigegeben") +
           (touched ? "." : ", und an ihren Tabellen hat die Korrektur nichts verändert.") +
           " Den Vermerk der Korrektur (die Sequenz ZEICHENSATZ_KORREKTUR) entfernt die nächste Korrektur.";
}

// ---- Where the run must be started ----

namespace {

// Shared by the three texts below, which differ in what was observed but come to the same demand.
// It ends with a full stop and without a space, so each of them adds the space itself.
constexpr char kStartItThere[] =
    "Die Korrektur muss auf dem Rechner gestartet werden, auf dem der Firebird-Server läuft und BELEGDB.GDB "
    "liegt, denn sie verbindet sich mit dem Server dieses Rechners (localhost) und prüft den freien Platz und die "
    "Sicherung im Ordner der Datenbank selbst.";

}  // namespace

std::string folderElsewhere(const std::string& folder)
{
    return "Der eingestellte Ordner „" + folder + "“ liegt nicht auf diesem Rechner, sondern auf einem "
           "Netzlaufwerk oder einem anderen Rechner. " + kStartItThere + " Bitte starten Sie sie dort, mit dem "
           "Ordner, wie er auf jenem Rechner heißt. " + kUnchanged;
}

// The server opens the database but this program does not see the folder. That fits another
// machine as well as an account without access, so the advice covers both.
std::string folderUnseen(const std::string& folder)
{
    return "Der Firebird-Server öffnet die Datenbank im eingestellten Ordner „" + folder + "“, aber dieses "
           "Programm kann den Ordner nicht sehen. " + kStartItThere + " Bitte starten Sie sie dort unter einem "
           "Benutzerkonto, das den Ordner sehen darf. " + kUnchanged;
}

// No server answers and the folder is not seen, which most likely means the wrong machine. Since a
// stopped service looks the same from here, the text also says what to check if this is the right
// one after all.
std::string noServerNoFolderHere(const std::string& folder)
{
    return "Auf diesem Rechner antwortet kein Firebird-Server, und den eingestellten Ordner „" + folder + "“ "
           "sieht dieses Programm hier nicht. " + kStartItThere + " Bitte starten Sie sie dort. Ist dies doch der "
           "Rechner des Servers, prüfen Sie, ob der Server läuft (unter Windows der Dienst „Firebird Server“), "
           "und den eingestellten Ordner. " + kUnchanged;
}

// ---- Notes after a run ----

std::string backupNote(const std::string& before, const std::string& interim)
{
    // Prepared first because both kinds of note need it, but at different places: after the only
    // backup, or before the sentence about the second one.
    const std::string restore = " Wie sie sich zurückspielen lässt, steht in " + platform::restoreGuide() + ".";
    // No backup from before the first change is known, so the interim one is presented as what it
    // is and not as the original state. The interim name must not be empty here, as it is the only
    // file the sentence names.
    if (before.empty())
        return "Eine Sicherung vom Stand vor der ersten Änderung gibt es nicht; gesichert wurde der "
               "Zwischenstand, den eine unterbrochene Korrektur hinterlassen hatte: " + interim + "." + restore;
    std::string note =
        "Vor der Korrektur wurde die Datenbank gesichert: " + before + " (Stand vor der Korrektur)." + restore;
    // Both exist when an earlier run was stopped after its backup and this run saved the state it
    // found. The older file is named first, as the one that holds the state before the repair.
    if (!interim.empty())
        note += " Den Zwischenstand, den eine unterbrochene Korrektur hinterlassen hatte, hält eine zweite "
                "Sicherung: " + interim + ".";
    return note;
}

std::string stoppedRunFinished(const std::string& before)
{
    const std::string finished = "Eine unterbrochene Korrektur hatte die Tabellen schon korrigiert; diese Korrektur "
                                 "hat sie abgeschlossen, ihren Vermerk entfernt und die Datenbank für alle "
                                 "Arbeitsplätze freigegeben.";
    // Has to come before the call of backupNote, which with two empty names would speak of an
    // interim backup without a file. The empty second argument below leaves out the sentence about
    // an interim state.
    if (before.empty())
        return finished + " Eine Sicherung vom Stand vor der Korrektur ist nicht bekannt.";
    return finished + " " + backupNote(before, {});
}

// A full backup made by nbackup becomes the base of the next incremental one, which cannot be
// restored without it. Hence the two requests: make a new full backup now, and keep this file as
// long as others build on it.
std::string incrementalBase(const std::string& latest)
{
    return "Diese Datenbank wird auch mit nbackup in Stufen gesichert. Die Sicherung der Korrektur (" + latest +
           ") ist eine vollständige Sicherung der Stufe 0 und damit die Grundlage der nächsten Sicherung der "
           "Stufe 1; ohne sie lässt sich jene nicht zurückspielen. Bitte legen Sie jetzt eine neue vollständige "
           "Sicherung an (gbak arbeitet wieder, seit die Spalten korrigiert sind, oder nbackup mit Stufe 0) und "
           "bewahren Sie die Sicherung der Korrektur auf, solange Sicherungen der Stufe 1 auf ihr aufbauen.";
}

// The entries come from copyValues as "table.column: number" and are joined with commas, for
// example "T.A: 3, T.B: 1". The text says which way the doubtful character was read, so that the
// user knows what to look for.
std::string keptAsRead(const std::vector<std::string>& counts)
{
    return "Bei diesen Werten ließ sich nicht feststellen, ob sie vor der Umstellung geschrieben wurden; ihr Zeichen "
           "0x88 kann ein „€“ oder ein „ˆ“ bedeuten. Sie blieben, wie sie sich lesen (mit „€“): " +
           join(counts, ", ") + ". Bitte prüfen Sie diese Einträge in Belegando.";
}

std::string otherTablesDamaged(const std::vector<std::string>& columns)
{
    return "Diese Spalten anderer Tabellen haben dieselben Domänen und lassen sich ebenfalls nicht lesen; die "
           "Korrektur kennt sie nicht, und Belegando kann an ihnen weiterhin scheitern: " + join(columns, ", ") + ". " +
           kAskTheMaker;
}

}  // namespace text

namespace text::commandLine {

// Puts the exit code into words for the last line of a command line run. Codes 0 to 3 have their
// own text, and any other number, so also 4, reads as a run that could not begin. The list in help
// describes the same codes and has to be changed along with this one.
std::u16string exitLine(int code)
{
    const char16_t* what = code == 0   ? u"Ende: korrigiert"
                           : code == 1 ? u"Ende: abgelehnt, nichts korrigiert"
                           : code == 2 ? u"Ende: fehlgeschlagen; in welchem Zustand die Datenbank ist, sagt die "
                                         u"Meldung darüber"
                           : code == 3 ? u"Ende: keine Korrektur nötig"
                                       : u"Ende: Die Korrektur konnte nicht beginnen";
    return std::u16string(what) + u" (Rückgabewert " + platform::fromUtf8(std::to_string(code)) + u").";
}

// The line breaks are set by hand, and the inserted program name, places and folder are not
// wrapped, so a long one makes its line longer. The options and exit codes are only described
// here; a change to either has to be repeated in this text.
std::string help(const std::string& program, const std::string& protocols)
{
    return "Zeichensatz-Reparatur Belegando\n"
           "\n"
           "Aufruf: " + program + " [--pruefen | --korrigieren | --hilfe]\n"
           "\n"
           "Ohne Angabe öffnet sich das Fenster mit dem Knopf „Start“.\n"
           "\n"
           "  --pruefen      Prüft die Datenbank, ohne an ihr etwas zu verändern: was\n"
           "                 eine Korrektur vorfände, was sie ablehnen würde und warum.\n"
           "  --korrigieren  Korrigiert die Datenbank wie „Start“, aber ohne Fenster:\n"
           "                 Fortschritt, Hinweise und Ergebnis erscheinen als Text, und\n"
           "                 kein Hinweis wartet auf einen Klick.\n"
           "  --hilfe        Zeigt diese Hilfe.\n"
           "\n"
           "Rückgabewerte:\n"
           "  0  korrigiert (bei --pruefen: eine Korrektur ist nötig und möglich)\n"
           "  1  abgelehnt, nichts korrigiert; die Meldung nennt den Grund\n"
           "  2  fehlgeschlagen; die Meldung sagt, in welchem Zustand die Datenbank ist\n"
           "  3  keine Korrektur nötig; die Datenbank wurde nicht verändert\n"
           "  4  konnte nicht beginnen: Einstellungen, Client-Bibliothek oder Server\n"
           "     (die Meldung sagt, woran es lag)\n"
           "\n"
           "Die Datenbank und die Anmeldung kommen aus den Einstellungen, wie beim\n"
           "Fenster; ein Passwort auf der Befehlszeile nimmt das Programm nicht an.\n"
           "Der Ordner der Datenbank steht " + platform::folderSettingPlace() + ".\n"
           "Die Anmeldung steht " + platform::loginSettingPlace() + ".\n"
           "\n"
           "Jeder Lauf schreibt ein Protokoll und, wo Werte einen Blick brauchen, eine\n"
           "CSV-Datei in den Ordner " + protocols + ".\n";
}

}  // namespace text::commandLine
namespace text::protocol {

std::string fileLine(const std::string& protocol, const std::string& values)
{
    // The second line appears only when a file of values was written; an empty name stands for
    // none.
    return "Protokoll: " + protocol + (values.empty() ? "" : "\nWerte zum Ansehen: " + values);
}

std::string noFile(const std::string& why)
{
    // The reason stands in brackets inside the sentence, so it has to be a clause without a
    // capital or a full stop, as cannotWrite returns.
    return "Ein Protokoll dieses Laufs ließ sich nicht schreiben (" + why + ").";
}

std::string cannotWrite(const std::string& folder) { return "der Ordner " + folder + " nimmt keine Datei an"; }

// Takes the kind of finding as a plain number, so the order of the caller's kinds must match these
// cases. 3 and every number without a case get the last text; a new kind therefore needs its own
// case above the default.
std::string reason(int finding)
{
    switch (finding) {
    case 0: return "Byte ohne Bedeutung in Windows-1252 (0x81, 0x8D, 0x8F, 0x90 oder 0x9D)";
    case 1: return "0x88 in einer Zeile unbekannten Alters: „€“ oder „ˆ“; bleibt, wie es sich liest (€)";
    case 2: return "alter Wert, sieht aus wie UTF-8";
    default: return "alter Wert, sieht doppelt kodiert aus";
    }
}

// The order of the tests is the rank of the facts: a database still closed concerns every
// workstation and is said first, whatever else is true. Only then come a run that never saw the
// database, and one that failed.
std::string stateLeft(bool failed, bool closed, bool reached)
{
    if (closed)
        return "Zustand der Datenbank: im Einzelbenutzerbetrieb; Belegando muss an allen Arbeitsplätzen geschlossen "
               "bleiben, bis ein Lauf die Korrektur zu Ende bringt.";
    if (!reached)
        return "Zustand der Datenbank: nicht gesehen; der Lauf endete vor dem ersten Blick in die Datenbank und hat "
               "nichts an ihr verändert.";
    // Claims no particular state, because after an exception the run cannot vouch for one; the
    // next run finds it out.
    if (failed)
        return "Zustand der Datenbank: Der Lauf endete mit einem Ausnahmefehler; was er hinterlassen hat, stellt der "
               "nächste Lauf fest und bringt es zu Ende.";
    // Says only that the database is open and leaves the tables to the messages above, since a
    // refused run and a completed one both end here.
    return "Zustand der Datenbank: nicht im Einzelbenutzerbetrieb; was der Lauf an den Tabellen getan hat, sagen "
           "das Ergebnis und die Meldungen oben.";
}

std::string utf8Relabelled(long long count, const std::string& values)
{
    // Noun, verb and pronouns all depend on this one flag, so that the sentences agree throughout:
    // "1 alter Wert sieht" and "er liest" against "4 alte Werte sehen" and "sie lesen".
    const bool one = count == 1;
    return std::to_string(count) + (one ? " alter Wert sieht" : " alte Werte sehen") +
           " aus wie UTF-8 oder wie doppelt kodierter Text. Die Korrektur hat " + (one ? "ihn" : "sie") +
           " umgekennzeichnet wie jeden alten Wert; " + (one ? "er liest" : "sie lesen") +
           " sich nun mit Zeichen wie „Ã¤“ statt „ä“. " +
           (values.empty() ? std::string()
                           : (one ? "Er steht" : "Sie stehen") + std::string(" mit Tabelle, Spalte und Schlüssel in ") +
                                 values + ". ") +
           "Bitte prüfen Sie diese Einträge in Belegando.";
}

}  // namespace text::protocol

namespace text::check {

namespace {

// Only 1 takes the singular, so 0 gives "0 Zeilen". The caller supplies both forms, as German
// plurals do not follow one rule.
std::string count(long long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string database(const std::string& connection) { return "Datenbank: " + connection; }
std::string server(const std::string& version) { return "Firebird-Server: " + version; }

std::string notAttached(const std::string& message, const std::string& advice)
{
    // The advice goes on a line of its own and is left out, line break included, when there is
    // none.
    return "Die Verbindung mit der Datenbank kam nicht zustande: " + message + (advice.empty() ? "" : "\n" + advice);
}

std::string readFailed(const std::string& message)
{
    return "Der Firebird-Server hat eine Abfrage der Prüfung abgelehnt: " + message;
}

// One line on a table's rows. With 120 rows, 20 failing, 455 as the last failing transaction and 7
// later rows it says that 20 do not read, the last written by transaction 455, and adds the 7 rows
// as presumably new.
std::string tableRows(const std::string& table, long long rows, long long failing, long long lastFailing,
                      long long later)
{
    std::string line = "  " + table + ": " + count(rows, "Zeile", "Zeilen");
    // Without a failing row there is no last failing transaction and nothing to call later, so the
    // remaining two arguments are ignored.
    if (failing == 0) return line + ", jede liest sich";
    // If every row fails, the number would only repeat the total: "alle" stands instead, or "sie"
    // when the table has a single row.
    line += ", " + (failing == rows ? std::string(failing == 1 ? "sie" : "alle") : std::to_string(failing)) +
            " mit einem Wert, der sich nicht liest (alt: vor der Umstellung geschrieben, zuletzt von Transaktion " +
            std::to_string(lastFailing) + ")";
    if (later > 0) line += "; " + count(later, "Zeile", "Zeilen") + " aus späteren Transaktionen (vermutlich neu)";
    return line;
}

// The total is reads plus fails, so 90 and 10 give "100 Werte, 90 lesen sich, 10 nicht". NUL and
// euro counts are remarks on some of the values and are not added to it. needsWork is given by the
// caller and not derived from these numbers.
std::string columnValues(const std::string& column, long long reads, long long fails, long long nuls,
                         long long euros, bool needsWork)
{
    std::string line = "    " + column + ": " + count(reads + fails, "Wert", "Werte") + ", " +
                       std::to_string(reads) + " " + (reads == 1 ? "liest" : "lesen") + " sich, " +
                       std::to_string(fails) + " nicht";
    // Shown only when there are such values, to keep the usual line short. The remarks in brackets
    // say what the character may have been before, which the value alone cannot prove for the euro
    // sign.
    if (nuls > 0) line += "; " + std::to_string(nuls) + " mit NUL (ein altes 0x98)";
    if (euros > 0) line += "; " + std::to_string(euros) + " mit „€“ (neu, oder ein altes 0x88)";
    return line + (needsWork ? "; braucht die Korrektur" : "; in Ordnung");
}

// The same finding as text::columnMissing, but as an indented entry below its table and not as a
// sentence for a refusal.
std::string columnMissing(const std::string& column) { return "    " + column + ": Spalte fehlt"; }

// The amount comes in already calculated; the formula in brackets only explains it and has to
// follow if the calculation changes. For a file of 800 MB it means 1600 + 100 + 16 = 1716 MB. A
// null pointer for the free space means unknown, which is different from 0.
std::string room(const std::string& folder, std::uint64_t needed, std::uint64_t size, const std::uint64_t* free)
{
    return "Platz im Ordner " + folder + ": nötig " + megabytes(needed, true) + " (zweimal die Datenbankdatei von " +
           megabytes(size, true) + ", ein Achtel davon und 16 MB), frei " +
           (free ? megabytes(*free, false) : std::string("unbekannt (dieses Programm sieht den Ordner nicht)"));
}

// 254 is taken here as the last format a table can have, so 200 used leave 54. A negative need
// stands for unknown and drops the second half of the line, while 0 is shown.
std::string formatsOf(const std::string& table, int used, int needed)
{
    std::string line = "  " + table + ": " + std::to_string(used) + " verbraucht, noch " +
                       std::to_string(254 - used) + " frei";
    if (needed >= 0) line += "; ein Lauf braucht " + std::to_string(needed);
    return line;
}

// Uses the same line as the refusal in otherConnections, so both describe an attachment in the
// same words.
std::string attachment(const OtherAttachment& a) { return "  " + attachmentLine(a); }

std::string databaseTrigger(const std::string& name, long long type, bool active)
{
    // The starting value is the answer for every type without a case below, so DDL triggers need
    // no number of their own. The listed numbers are Firebird's types for triggers on connections
    // and transactions.
    const char* when = "bei einer Änderung des Schemas (DDL)";
    switch (type) {
    case 8192: when = "bei jeder Anmeldung (ON CONNECT)"; break;
    case 8193: when = "beim Abmelden (ON DISCONNECT)"; break;
    case 8194: when = "bei jedem Transaktionsbeginn (ON TRANSACTION START)"; break;
    case 8195: when = "bei jedem Commit (ON TRANSACTION COMMIT)"; break;
    case 8196: when = "bei jedem Rollback (ON TRANSACTION ROLLBACK)"; break;
    default: break;
    }
    return "  " + name + ": " + when + (active ? ", aktiv" : ", inaktiv");
}

std::string backup(long long level, const std::string& when, const std::string& file)
{
    return "  Stufe " + std::to_string(level) + ", " + when + ": " + file;
}

std::string duration(double seconds, long long rows, double readSeconds, std::uint64_t size)
{
    // Rounds up to whole minutes: adding 0.999 before cutting off the fraction turns 61 s into 2,
    // while exactly 60 s stay 1. Anything up to 1 is worded below as "a minute or less", including
    // 0.
    const long long minutes = static_cast<long long>(seconds / 60.0 + 0.999);
    char read[32];
    // One decimal is enough for an estimate. snprintf cuts off what does not fit the buffer, so an
    // unusually large number cannot write past it.
    std::snprintf(read, sizeof read, "%.1f", readSeconds);
    // German writes a decimal comma, so "12.3" becomes "12,3". Replacing the character avoids
    // switching the locale of the whole program for one number.
    for (char* c = read; *c; ++c)
        if (*c == '.') *c = ',';
    std::string line = minutes <= 1 ? std::string("  etwa eine Minute oder weniger")
                                    : "  etwa " + std::to_string(minutes) + " Minuten";
    // Spells out the basis of the estimate, so that the reader can judge it. The seconds were
    // worked out by the caller; the five tables and the 50 MB a second are only words here and
    // must be kept in line with that calculation.
    return line + ". Grundlage: Diese Prüfung las die " + count(rows, "Zeile", "Zeilen") +
           " der fünf Tabellen eine nach der anderen in " + read + " s; für den Lauf, der jede Zeile liest und "
           "schreibt (Prüfung der Bytes, Kopie, Umschlüsselung), ist dieselbe Zeit gerechnet, dazu die Sicherung "
           "der Datenbankdatei (" + megabytes(size, true) + ", gerechnet mit 50 MB je Sekunde). Die wirkliche "
           "Dauer hängt von der Last des Rechners ab.";
}

}  // namespace text::check
