#pragma once
// The program's data module: the one connection to the invoice database, its default
// transaction and the statement object through which the repair runs every statement.
#include "FbConnection.h"
#include "FbService.h"

class TdmBG {
public:
    TdmBG();
    TdmBG(const TdmBG&) = delete;
    TdmBG& operator=(const TdmBG&) = delete;

    fbdata::FbConnection fdConBG;
    fbdata::FbTransaction fdTABG;
    fbdata::FbQuery FDQuery1;
    // The server's service manager, for what only the server can do to the whole database.
    fbdata::FbService fdServiceBG;
    // Whether the settings gave a password for the last attach of fdConBG: a refused login
    // without one needs other advice than a wrong one.
    bool passwordGiven = false;
};

// Created at start-up, alive until the program ends.
extern TdmBG* dmBG;
