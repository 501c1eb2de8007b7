#include "Lockout.h"

#include "../DataModule/FbService.h"
#include "../Platform/Files.h"
#include "BackupFiles.h"
#include "Statements.h"
#include "Texts.h"

Lockout::Lockout(StepRunner& run, Holdings& held, RunNote& note, std::string database, std::string beforeFile,
                 std::string interimFile)
    : run_(run), held_(held), note_(note), database_(std::move(database)), beforeFile_(std::move(beforeFile)),
      interimFile_(std::move(interimFile))
{
}

bool Lockout::close(bool leftovers)
{
    // The backup from before stands for as long as nobody could write since; a state an earlier
    // run left open to the workstations, or half changed without a note, is saved as what it is.
    const std::string& before = note_.beforeBackup();
    if (!before.empty() && existingFile(before).empty()) note_.setBeforeBackup({});
    const std::string file = !before.empty() && held_.find(Held::Shutdown, true) ? std::string()
                             : !before.empty() || leftovers                      ? interimFile_
                                                                                 : beforeFile_;
    const std::string identity = file.empty() ? std::string() : platform::fileIdentity(database_);
    if (!note_.write(file, file == interimFile_, identity)) return false;
    // The shutdown needs the database without attachments, this run's own included.
    if (!held_.holds(Held::Shutdown)) {
        if (!disconnect()) return false;
        if (!run_.tryAction(Step::ShutDown, {}, [&] { run_.server().shutdownSingle(database_); })) return false;
        held_.take(Held::Shutdown);
    }
    if (!file.empty()) {
        // So does the server's backup.
        if (!disconnect()) return false;
        // The server does not write over a file; what is there under the name is not this run's.
        const bool taken = !existingFile(file).empty();
        held_.take(Held::Backup, false, file);
        // The server leaves the copy in the system's cache, to be written out while the repair
        // writes through to the database: it is on the disk before anything changes, and the two
        // do not meet. A copy this program cannot open (a server elsewhere) is left to the server.
        // The progress names the file only: the folder is the database's, and a long one would not fit.
        if (!run_.tryAction(Step::Backup, file.substr(file.find_last_of("/\\") + 1), [&] {
                run_.server().backup(database_, file);
                platform::flushToDisk(file);
            })) {
            // What the server wrote of it is of no use.
            if (!taken) discardBackup(file, true);
            held_.give(Held::Backup);
            return false;
        }
    }
    if (!reconnect()) return false;
    if (file.empty()) return true;
    if (file == beforeFile_)
        note_.setBeforeBackup(file);
    else
        interimBackup_ = file;
    return note_.write();
}

bool Lockout::triggersActive(bool active)
{
    std::vector<std::string> statements;
    for (const std::string& t : note_.triggers()) statements.push_back(sql::triggerActive(t, active));
    if (!run_.trySchemaTransaction(active ? Step::TriggersOn : Step::TriggersOff, {}, statements)) return false;
    if (active)
        held_.give(Held::TriggersOff);
    else
        held_.take(Held::TriggersOff);
    return true;
}

bool Lockout::bringOnline()
{
    if (!disconnect() || !run_.tryAction(Step::BringOnline, {}, [&] { run_.server().bringOnline(database_); }))
        return false;
    held_.give(Held::Shutdown);
    return true;
}

bool Lockout::reconnect()
{
    if (run_.database().Connected()) return true;
    if (unreachable_) return false;
    // Where the database is open to all, the box says so, not that it stays locked.
    const std::string open = held_.holds(Held::Shutdown) ? std::string() : text::kOpenToAll;
    try {
        fbdata::attachOnceFree(run_.database());
        return true;
    } catch (const std::exception& e) {
        run_.warnException(Step::Reconnect, {}, e, open);
        unreachable_ = true;
        return false;
    }
}

bool Lockout::disconnect()
{
    return run_.tryDisconnect();
}
