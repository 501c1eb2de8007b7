// A run of the program's engine that dies at once (SIGKILL) before its N-th announced step, for
// the tests of what a stopped run leaves behind:
//   bgkill N
// Settings and server come from the environment, as for the program.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "Classes/BGRepair.h"
#include "DataModule/Belegando.h"

int main(int argc, char* argv[])
{
    if (argc != 2) return 2;
    const int at = std::atoi(argv[1]);
    TdmBG dm;
    dmBG = &dm;
    TBGRepair r;
    r.onProgress = [at](const StepProgress& p) {
        if (p.number == at) raise(SIGKILL);
    };
    r.StartRepair();
    std::fprintf(stderr, "bgkill: the run ended before step %d\n", at);
    return 3;
}
