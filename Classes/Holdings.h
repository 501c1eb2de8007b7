#pragma once
// What a run holds of its safeguards and what it took over from a stopped run, in one list in the
// order of taking: the way back gives it up from the last, and what it cannot give up stays for
// the next run. The note, the lockout and the way back share it.
#include <algorithm>
#include <string>
#include <vector>

// What a run takes, in the order it takes it.
enum class Held {
    Note,         // the note in the database
    Shutdown,     // the single-user shutdown
    Backup,       // a backup file (`subject`) this run made, or one a stopped run had under way
    TriggersOff,  // the application's triggers kept from firing on the copies
    Changes,      // the tables changed: by this run, or maybe by a stopped run that left them closed
    Done,         // `subject` repaired
    Finished,     // the repair complete
};

class Holdings {
public:
    struct Taken {
        Held what;
        bool stoppedRun = false;  // taken over from a stopped run
        std::string subject;
    };

    // Recorded once each for this run and for the stopped run (a table done once each).
    void take(Held what, bool stoppedRun = false, const std::string& subject = {})
    {
        if (what != Held::Done && find(what, stoppedRun)) return;
        // After everything taken so far of its kind and before what comes later in a run.
        const auto at =
            std::find_if(taken_.begin(), taken_.end(), [what](const Taken& t) { return t.what > what; });
        taken_.insert(at, Taken{what, stoppedRun, subject});
    }
    void give(Held what)
    {
        taken_.erase(
            std::remove_if(taken_.begin(), taken_.end(), [what](const Taken& t) { return t.what == what; }),
            taken_.end());
    }
    const Taken* find(Held what, bool stoppedRun) const
    {
        const auto it = std::find_if(taken_.begin(), taken_.end(),
                                     [&](const Taken& t) { return t.what == what && t.stoppedRun == stoppedRun; });
        return it == taken_.end() ? nullptr : &*it;
    }
    bool holds(Held what) const { return find(what, false) || find(what, true); }
    std::vector<std::string> subjects(Held what) const
    {
        std::vector<std::string> out;
        for (const Taken& t : taken_)
            if (t.what == what) out.push_back(t.subject);
        return out;
    }
    // Anything besides a stopped run's note, which stays as it is until a run finishes the repair.
    bool beyondAStoppedRunsNote() const
    {
        return std::any_of(taken_.begin(), taken_.end(),
                           [](const Taken& t) { return !(t.what == Held::Note && t.stoppedRun); });
    }

private:
    std::vector<Taken> taken_;
};
