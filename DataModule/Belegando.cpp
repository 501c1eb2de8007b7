#include "Belegando.h"

#include "../Platform/Settings.h"

TdmBG* dmBG = nullptr;

TdmBG::TdmBG() : fdTABG(&fdConBG), FDQuery1(&fdConBG)
{
    fdConBG.SetParam(QStringLiteral("DriverID"), QStringLiteral("FB"));
    fdConBG.SetParam(QStringLiteral("User_Name"), QStringLiteral("sysdba"));
    fdConBG.SetDefaultTransaction(&fdTABG);
    // The login is a setting, read right before each attach so that it never sits in a
    // default and a changed setting takes effect on the next run.
    fdConBG.BeforeConnect = [](fbdata::TFbConnection& con) {
        const platform::Credentials login = platform::readCredentials();
        con.SetParam(QStringLiteral("User_Name"), QString::fromStdU16String(login.user));
        con.SetParam(QStringLiteral("Password"), QString::fromStdU16String(login.password));
    };
}
