#pragma once
// The program's data module: the one connection to the invoice database, its default
// transaction and the statement object through which the repair runs every statement.
#include "FbConnection.h"

class TdmBG {
public:
    TdmBG();
    TdmBG(const TdmBG&) = delete;
    TdmBG& operator=(const TdmBG&) = delete;

    fbdata::TFbConnection fdConBG;
    fbdata::TFbTransaction fdTABG;
    fbdata::TFbQuery FDQuery1;
};

// Created at start-up, alive until the program ends.
extern TdmBG* dmBG;
