#include "Belegando.h"

#include <algorithm>

#include "../Platform/Settings.h"
#include "../Platform/Utf.h"

TdmBG* dmBG = nullptr;

TdmBG::TdmBG() : fdTABG(&fdConBG), FDQuery1(&fdConBG)
{
    fdConBG.SetParam("DriverID", "FB");
    fdConBG.SetParam("User_Name", "sysdba");
    fdConBG.SetDefaultTransaction(&fdTABG);
    // The login is a setting, read right before each attach so that it never sits in a
    // default and a changed setting takes effect on the next run.
    fdConBG.BeforeConnect = [](fbdata::TFbConnection& con) {
        platform::Credentials login = platform::readCredentials();
        con.SetParam("User_Name", platform::toUtf8(login.user));
        std::string password = platform::toUtf8(login.password);
        con.SetParam("Password", password);
        std::fill(password.begin(), password.end(), '\0');
        std::fill(login.password.begin(), login.password.end(), u'\0');
    };
}
