#include "Safeguards.h"

Safeguards::Safeguards(StepRunner& run, std::string database, std::string beforeFile, std::string interimFile,
                       const std::vector<std::unique_ptr<TToCorrect>>& list)
    : run_(run), note_(run, held_, database),
      lockout_(run, held_, note_, std::move(database), std::move(beforeFile), std::move(interimFile)),
      wayBack_(run, held_, note_, lockout_, list)
{
}

bool Safeguards::recover()
{
    if (!note_.recover()) return false;
    // The triggers a stopped run kept quiet fire again while this run looks at the database.
    return !held_.holds(Held::TriggersOff) || lockout_.triggersOn();
}

bool Safeguards::secure(const RepairPlan& plan)
{
    run_.holdBoxes();
    // The note names the plan's triggers and collations from its first write on.
    note_.name(plan);
    const bool leftovers = wayBack_.follow(plan);
    return lockout_.close(leftovers);
}
