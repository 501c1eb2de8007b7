#pragma once
// The core's German texts, together and in the order the user meets them: the window and its panel,
// the progress of each step, the box of a failed step, the refusals before any change, the advice
// after a failure, and the notes after a run. A text with parts filled in is a function, so that
// its whole sentence stands here. The windows' own few texts stand in Forms/win/Texts.h.
// A step's label, progress text and advice stand in its record (Steps.cpp), which these read.
#include <cstdint>
#include <string>
#include <vector>

enum class Step;
struct OtherAttachment;

// The window and its panel, the same in both windows.
namespace text::window {
inline constexpr char16_t kCaption[] = u"Zeichensatz-Reparatur Belegando";
inline constexpr char16_t kStart[] = u"Start";
inline constexpr char16_t kReady[] = u"bereit.";
inline constexpr char16_t kChecking[] = u"Die Datenbank wird geprüft …";
inline constexpr char16_t kDone[] = u"Die Korrektur wurde durchgeführt.";
inline constexpr char16_t kProblems[] = u"Bei der Korrektur traten Probleme auf.";
inline constexpr char16_t kNothingToDo[] = u"Keine Korrektur nötig; die Datenbank wurde nicht verändert.";
// A run that only released what a stopped run left and removed its note.
inline constexpr char16_t kFinishedStopped[] = u"Die unterbrochene Korrektur wurde zu Ende gebracht.";
inline constexpr char16_t kNotesTitle[] = u"Hinweis";
inline constexpr char16_t kWarningTitle[] = u"Warnung";
// The error box, for an exception that carries no text.
inline constexpr char16_t kUnknownError[] = u"Unbekannter Ausnahmefehler";

// The tooltips: which database a click on "Start" will change.
inline constexpr char16_t kNoDatabase[] = u"Es ist noch keine Datenbank eingestellt.";
std::u16string databaseIs(const std::u16string& connection);
// The panel during a run: "Schritt 15 von 59: " and what the step does.
std::u16string stepOf(int number, int total, const std::u16string& what);
}  // namespace text::window

namespace text {

// ---- Progress of each step, shown before each of its statements ----

// What `step` does; `subject` is the table or file it works on, `percent` how far it got through
// its parts (-1 for a step in one piece).
std::string progress(Step step, const std::string& subject, int percent);

// ---- The box of a failed step ----

// "Ausnahmefehler in <step's label> (<columns>): <message>"; the advice follows after a blank line.
std::string exceptionIn(Step step, const std::string& columns, const std::string& message);

// ---- Endings several texts share ----

// Ends every refusal, and every advice after a failure that left the database as it was.
inline constexpr char kUnchanged[] = "Die Datenbank wurde nicht verändert.";
// Where only the maker of the invoice application can help.
inline constexpr char kAskTheMaker[] = "Bitte wenden Sie sich an den Hersteller von Belegando.";
// After a refusal for other connections or a lock conflict.
inline constexpr char kCloseEverywhere[] =
    "Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.";

// ---- Refusals before any change ----

// No database folder in the settings.
std::string noFolderSet();
// A server before Firebird 3.0, which does not tell the rows' ages; `version` as it names itself.
std::string serverTooOld(int major, int minor, const std::string& version);
// The database is shut down, and not by a stopped run of this tool.
std::string databaseShutDown();
// Who else holds the database, each attachment named as the server knows it.
std::string otherConnections(const std::vector<OtherAttachment>& others);
std::string lockedForBackup();

// The database does not look as expected, one line each.
std::string unexpectedSchema(const std::vector<std::string>& problems);
std::string tableMissing(const std::string& table);
std::string columnMissing(const std::string& column);
std::string tempDomainNotAsExpected(const std::string& domain, int length);
std::string domainNotWin1252(const std::string& domain, const std::string& length);
std::string domainStillWin1251(const std::string& domain);
std::string columnOnOtherDomain(const std::string& column, const std::string& domain, const std::string& expected);
std::string copyOnOtherDomain(const std::string& column, const std::string& domain, const std::string& expected);
// The application's switch to WIN1252 missed these domains.
std::string domainsNotSwitched(const std::vector<std::string>& domains);
// The user's own columns under the names of the helper columns.
std::string foreignCopies(const std::vector<std::string>& columns);

// Columns to repair that other objects use, one line each.
std::string columnsInUse(const std::vector<std::string>& uses);
std::string usedByComputedColumn(const std::string& column, const std::string& computed);
// `rule` empty for a CHECK the server named itself.
std::string usedByRule(const std::string& column, const std::string& rule, const std::string& table,
                       const std::string& source);
// `dependentType` as RDB$DEPENDENCIES has it: a view, a trigger, a procedure, a function.
std::string usedByObject(const std::string& column, long long dependentType, const std::string& name);
std::string inIndex(const std::string& column, const std::string& index);

// Other text columns of the five tables whose values do not read.
std::string otherUnreadableColumns(const std::vector<std::string>& columns);

// Rows that break a CHECK of their table, one line each.
std::string rowsBreakRules(const std::vector<std::string>& lines);
std::string rowsBreakRule(const std::string& table, long long rows, const std::string& rule, const std::string& source);
// `why`: the server's message, empty where the rule is not of a form that can be checked.
std::string ruleNotCheckable(const std::string& table, const std::string& rule, const std::string& source,
                             const std::string& why);

// Column privileges the copies cannot take over, one line each.
std::string grantsLost(const std::vector<std::string>& lines);
std::string grantLost(const std::string& column, const std::string& privilege, const std::string& user);

// Tables too close to their last record format, one line each.
std::string tooManyFormats(const std::vector<std::string>& tables);
std::string formatsUsed(const std::string& table, int used, int last, int needed);

// The database or its folder does not allow the run.
std::string readOnlyDatabase();
std::string wrongDialect(int dialect);
std::string folderNotWritable(const std::string& folder);
std::string tooLittleRoom(const std::string& folder, std::uint64_t needed, std::uint64_t size, std::uint64_t free);

// The server's own proof that it can write the folder, and the rights of the run's user.
// The server could not create its probe in `folder`; or it made `probe` there and could not drop it.
std::string serverCannotCreate(const std::string& folder);
std::string probeLeft(const std::string& folder, const std::string& probe);
// `user` is neither SYSDBA nor `owner`; `privileges`: the system privileges a role of the user
// may give instead, empty on a server without them.
std::string lackingRights(const std::string& user, const std::string& owner,
                          const std::vector<std::string>& privileges);

// The look at the bytes, after the columns went back to their domains.
std::string undefinedBytes(const std::vector<std::string>& values);
// A value named by its table, column and key; a row without a key by its record's key, in hex.
std::string valueAt(const std::string& column, const std::string& where);
std::string recordKey(const std::string& hexKey);
std::string agesMixedUp(const std::vector<std::string>& tables);
// `text` without its closing " " + kUnchanged; unchanged where it does not end so.
std::string withoutUnchanged(const std::string& text);
// A refusal of the look at the bytes as the press that made the look shows it: the look switched the
// columns there and back, so the closing word that nothing changed says what it spent instead.
// `uncollated` ("TABLE.COLUMN (COLLATION)") lost their own collation on the way; the note keeps it,
// and the backups `kept` stay.
std::string afterByteCheck(const std::string& refusal, const std::vector<std::string>& uncollated = {},
                           const std::vector<std::string>& kept = {});
// A refusal of the first look at a database a stopped run had left closed, once this run has
// brought it online again: the closing word that nothing changed says that instead.
std::string afterReopening(const std::string& refusal);

// ---- Advice after a failure, below the server's message ----

// After a failed connect, by the server's reason.
inline constexpr char kServerNotAnswering[] =
    "Der Firebird-Server auf diesem Rechner antwortet nicht. Bitte prüfen Sie, ob er läuft (unter Windows der "
    "Dienst „Firebird Server“), und starten Sie die Korrektur erneut.";
std::string noDatabaseFile(const std::string& folder, const std::string& file);
inline constexpr char kHeldElsewhere[] =
    "Die Datenbank ist für andere Arbeitsplätze gesperrt, und eine andere Verbindung hält sie noch – etwa "
    "eine Korrektur, die gerade an einem anderen Arbeitsplatz oder in einem zweiten Fenster läuft. Bitte "
    "warten Sie, bis sie fertig ist, oder beenden Sie die andere Verbindung, und starten Sie die Korrektur "
    "erneut.";
std::string loginWithoutPassword(const std::string& user);
std::string loginRefused(const std::string& user);
std::string fileReadOnly(const std::string& file, const std::string& folder);

// After a step that leaves the database closed to the others when it fails.
inline constexpr char kStillLocked[] =
    "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt, bis die Korrektur erneut gelaufen ist. Bitte "
    "starten Sie sie erneut, sobald der Firebird-Server wieder erreichbar ist.";
inline constexpr char kBackupAdvice[] =
    "Ohne Sicherung ändert die Korrektur nichts an der Datenbank. Bitte prüfen Sie, ob im Ordner der Datenbank genug "
    "Platz frei ist und der Firebird-Server dort schreiben darf, und starten Sie die Korrektur erneut. Die Datenbank "
    "wurde nicht verändert.";
// The backup failed: a workstation took the one attachment the shutdown allows while the run let
// go of its own, or the server stopped answering. The closing word that nothing changed gives way
// where the way back says what it left.
inline constexpr char kBackupBlockedByAttachment[] =
    "Ein anderer Arbeitsplatz hat sich mit der Datenbank verbunden, als die Korrektur sie für die Sicherung "
    "losließ, und so konnte der Firebird-Server die Sicherung nicht anlegen; an Platz und Schreibrecht liegt es "
    "nicht. Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut. Die "
    "Datenbank wurde nicht verändert.";
inline constexpr char kServerGoneDuringBackup[] =
    "Der Firebird-Server hat während der Sicherung nicht mehr geantwortet. Bitte prüfen Sie, ob er läuft (unter "
    "Windows der Dienst „Firebird Server“), und starten Sie die Korrektur dann erneut; sie räumt auf, was die "
    "abgebrochene Sicherung hinterlassen hat. Die Datenbank wurde nicht verändert.";
// The drive filled up; `needed` 0 where not known, `asItWas` where the failing step left nothing changed.
std::string driveFull(const std::string& folder, std::uint64_t needed, bool asItWas);
// A workstation took the one attachment the shutdown allows while the run let go of its own.
inline constexpr char kOtherTookTheAttachment[] =
    "Ein anderer Arbeitsplatz hat sich mit der Datenbank verbunden, als die Korrektur sie einen Augenblick "
    "losließ, und hält nun die einzige Verbindung, die die Sperre zulässt; der Firebird-Server selbst ist "
    "erreichbar. Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut; sie "
    "gibt die Datenbank dann frei.";

// The check after the relabelling found other than the rows the byte check counted; it undoes the copy.
std::string rowsStillMissing(long long rows);
std::string rowsTooMany(long long rows);

// ---- What the way back after a failure left; the one box after a failure ends with it ----

// Said instead of the reconnect's advice where the database is open to all again.
inline constexpr char kOpenToAll[] = "Die Datenbank ist für alle Arbeitsplätze freigegeben.";
inline constexpr char kNoAnswer[] =
    "Der Firebird-Server antwortet nicht, und so lässt sich nicht feststellen, ob jede Tabelle sich wieder wie "
    "vor der Korrektur liest";
inline constexpr char kTriggersStayOff[] = "Die Trigger von Belegando ließen sich nicht wieder einschalten";
inline constexpr char kNotReleased[] = "Die Datenbank ließ sich nicht wieder freigeben";
inline constexpr char kUnchangedButNotReleased[] =
    "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), bis die Korrektur "
    "erneut gelaufen ist: Sie ließ sich nicht wieder freigeben. An den Tabellen hat die Korrektur nichts "
    "verändert. Bitte starten Sie sie erneut, sobald die Ursache behoben ist.";
// The database left closed to the others, and `why`.
std::string staysClosed(const std::string& why);
// Why it stays closed: in `tables` the originals are gone, the old rows relabelled, the undo refused.
std::string originalsGone(const std::string& tables);
std::string alreadyRelabelled(const std::string& tables);
std::string notTakenBack(const std::string& tables);
// `done`: the tables the run finished before it failed.
std::string takenBack(const std::vector<std::string>& done);
// The database open again, the note left; `touched`: the tables may have been changed.
std::string noteLeft(bool touched);

// ---- Where the run must be started: on the computer of the server and the database ----

// The folder lies on another computer (a UNC path, a mapped or network drive): refused before the connect.
std::string folderElsewhere(const std::string& folder);
// The server opens the database, but this program cannot see its folder.
std::string folderUnseen(const std::string& folder);
// No server answers here, and the folder is not here either: advice after the failed connect.
std::string noServerNoFolderHere(const std::string& folder);

// ---- Notes after a run that succeeded ----

// Where the backups are: the one from before the first change, and one of a state an earlier run
// left, where this run took one.
std::string backupNote(const std::string& before, const std::string& interim);
// A stopped run had finished the tables: this run released the database and removed the note.
// `before`: the backup from before the first change, empty where none is known.
std::string stoppedRunFinished(const std::string& before);
// The office makes incremental backups of its own: `latest`, the run's level-0 backup, is their base now.
std::string incrementalBase(const std::string& latest);
// Values with 0x88 whose age could not be told, as "TABLE.COLUMN: count".
std::string keptAsRead(const std::vector<std::string>& counts);
// Columns of other tables on the same domains that do not read either.
std::string otherTablesDamaged(const std::vector<std::string>& columns);

}  // namespace text

// The program's options beside the window: the repair without a window and the help.
namespace text::commandLine {
// The heading of an error box's text where it is printed.
inline constexpr char16_t kErrorTitle[] = u"Fehler";
// The last line of the repair without a window: how it ended, with its exit code.
std::u16string exitLine(int code);
// The help; `program`: the name it is called by; `protocols`: the folder of the protocols.
std::string help(const std::string& program, const std::string& protocols);
// Ctrl+C or a termination signal during the repair without a window: it ends after the run.
inline constexpr char16_t kStopDeferred[] =
    u"Die Korrektur wird nicht mitten im Lauf abgebrochen: Sie läuft zu Ende oder nimmt ihre Änderungen "
    u"zurück; danach endet das Programm.";
}  // namespace text::commandLine
// The protocol of a run and its list of values to look at.
namespace text::protocol {
inline constexpr char kTitle[] = "Protokoll der Zeichensatz-Reparatur Belegando";
inline constexpr char kValuesHeader[] = "Tabelle;Spalte;Schlüssel;Grund;Bytes (hex);Text, wie Windows-1252 ihn zeigt";
// How the list tells UTF-8 from Windows-1252, said once in each protocol.
inline constexpr char kUtf8Rule[] =
    "Als UTF-8 gilt ein alter Wert nur mit einer vollständigen Mehrbyte-Folge (ein Byte C2–F4, dahinter die "
    "passenden Folgebytes 80–BF, keine überlange Form). Besteht er außer ASCII nur aus solchen Folgen, "
    "„sieht er aus wie UTF-8“; stehen sie neben anderen Windows-1252-Bytes oder ergeben sie selbst wieder "
    "solche Folgen, „sieht er doppelt kodiert aus“.";
// The line at the end of every box of the run.
std::string fileLine(const std::string& protocol, const std::string& values);
// No protocol could be written; `why` names the folder or the reason.
std::string noFile(const std::string& why);
std::string cannotWrite(const std::string& folder);
inline constexpr char kNoFolder[] = "die Umgebung nennt keinen Ordner dafür";
// The outcome of a run that ended in the error box.
inline constexpr char kFailed[] = "Ausnahmefehler (die Meldung steht oben)";
// Why a value stands in the list.
std::string reason(int finding);
// The state the run left the database in, for the protocol's end: `failed` by an exception no step
// caught, `closed` in single-user shutdown, `reached` where the run got as far as the database and
// saw its state.
std::string stateLeft(bool failed, bool closed, bool reached);
// How many old values looked like UTF-8 or text encoded twice, relabelled as they read; `values`:
// the list that names them, empty where none could be written.
std::string utf8Relabelled(long long count, const std::string& values);
}  // namespace text::protocol

// ---- The check that changes nothing: its report, line by line, for standard output, its window
// and the protocol. Headings stand at the start of a line, what belongs to them is indented. ----
namespace text::check {

inline constexpr char kTitle[] = "Prüfung der Datenbank (nur lesend; die Prüfung ändert nichts)";
inline constexpr char kWouldRepair[] = "Ergebnis: Ein Klick auf „Start“ würde die Datenbank korrigieren.";
inline constexpr char kWouldFinish[] =
    "Ergebnis: Ein Klick auf „Start“ würde die unterbrochene Korrektur zu Ende bringen (Freigabe und Vermerk).";
inline constexpr char kNothingToDo[] = "Ergebnis: Keine Korrektur nötig; ein Klick auf „Start“ änderte nichts.";
inline constexpr char kWouldRefuse[] = "Ergebnis: Ein Klick auf „Start“ würde abgelehnt, mit diesem Hinweis:";
inline constexpr char kAlsoInTheWay[] = "Danach stünde auch dies im Weg:";
inline constexpr char kCannotStart[] = "Ergebnis: Die Prüfung konnte nicht beginnen.";
// The last line of every report.
inline constexpr char kNothingChanged[] = "Die Prüfung hat nichts an der Datenbank verändert.";

std::string database(const std::string& connection);
std::string server(const std::string& version);
// The connect failed: the server's message and the advice for it, where there is one.
std::string notAttached(const std::string& message, const std::string& advice);
// A read the check needs failed.
std::string readFailed(const std::string& message);

inline constexpr char kColumns[] = "Tabellen und Spalten, wie sie sich heute lesen:";
// `failing` rows hold a value that does not read, the youngest of them written by transaction
// `lastFailing`, and `later` rows come from later transactions.
std::string tableRows(const std::string& table, long long rows, long long failing, long long lastFailing,
                      long long later);
// `reads`/`fails`: values that are not NULL; `nuls`, `euros`: values that read with a NUL or a "€".
std::string columnValues(const std::string& column, long long reads, long long fails, long long nuls,
                         long long euros, bool needsWork);
std::string columnMissing(const std::string& column);
inline constexpr char kAgesFromBytes[] =
    "  Ein Wert, der sich nicht liest, wurde vor der Umstellung der Domänen geschrieben. Ob eine Zeile, die "
    "sich liest, alt ist (nur Zeichen, die beide Zeichensätze gleich schreiben) oder neu, zeigt erst die "
    "Prüfung der Bytes eines Laufs.";

// Room in `folder`: `needed` against `free` (nullopt: not known here) for a file of `size` bytes.
std::string room(const std::string& folder, std::uint64_t needed, std::uint64_t size, const std::uint64_t* free);
inline constexpr char kFormats[] = "Satzformate (höchstens 254 je Tabelle):";
// `needed` < 0 where not known.
std::string formatsOf(const std::string& table, int used, int needed);

inline constexpr char kAttachments[] = "Andere Verbindungen mit der Datenbank:";
inline constexpr char kNone[] = "  keine";
inline constexpr char kNoNote[] = "  keiner";
std::string attachment(const OtherAttachment& a);
inline constexpr char kTriggers[] = "Trigger der Datenbank selbst:";
// `type` as RDB$TRIGGER_TYPE has it.
std::string databaseTrigger(const std::string& name, long long type, bool active);
inline constexpr char kBackups[] = "Sicherungen mit nbackup, wie der Server sie verzeichnet (RDB$BACKUP_HISTORY):";
std::string backup(long long level, const std::string& when, const std::string& file);
inline constexpr char kIncremental[] =
    "  Hier wird in Stufen gesichert: Die Sicherung der Korrektur (Stufe 0) würde die Grundlage der "
    "nächsten Sicherung der Stufe 1. Nach der Korrektur ist eine neue vollständige Sicherung ratsam.";
inline constexpr char kNote[] = "Vermerk eines abgebrochenen Laufs (Sequenz ZEICHENSATZ_KORREKTUR):";

inline constexpr char kDuration[] = "Wie lange Belegando geschlossen bliebe (Schätzung):";
inline constexpr char kNotClosed[] = "  gar nicht: ein Klick auf „Start“ würde die Datenbank nicht sperren.";
// `seconds` estimated from `rows` read in `readSeconds` and a file of `size` bytes.
std::string duration(double seconds, long long rows, double readSeconds, std::uint64_t size);

inline constexpr char kOnlyARun[] = "Was erst ein Lauf prüfen kann:";
inline constexpr char kOnlyARunBytes[] =
    "  - Die Bytes der alten Werte: Sie lassen sich erst lesen, wenn die Spalten vorübergehend auf WIN1251 "
    "stehen. Erst ein Lauf findet Bytes, die in Windows-1252 nichts bedeuten (0x81, 0x8D, 0x8F, 0x90, 0x9D), "
    "und trennt alte und neue Zeilen genau; daran kann er noch scheitern.";
inline constexpr char kOnlyARunFolder[] =
    "  - Ob der Firebird-Server im Ordner der Datenbank Dateien anlegen darf: Die Prüfung sieht nur die "
    "Rechte; ein Lauf beweist es mit einer kleinen Probe-Datenbank, die der Server anlegt und wieder "
    "entfernt.";
inline constexpr char kOnlyARunBackup[] =
    "  - Ob die Sicherung gelingt und ob bis dahin ein Arbeitsplatz dazukommt.";

}  // namespace text::check
