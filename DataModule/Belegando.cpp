#include "Belegando.h"

#include <algorithm>

#include "../Platform/Settings.h"
#include "../Platform/Utf.h"

TdmBG* dmBG = nullptr;

namespace {

// The login from the settings into `to`'s parameter list, with no copy of the password left behind.
template <typename Attachment>
bool passLogin(Attachment& to)
{
    platform::Credentials login = platform::readCredentials();
    to.SetParam("User_Name", platform::toUtf8(login.user));
    std::string password = platform::toUtf8(login.password);
    const bool given = !password.empty();
    to.SetParam("Password", password);
    std::fill(password.begin(), password.end(), '\0');
    std::fill(login.password.begin(), login.password.end(), u'\0');
    return given;
}

}  // namespace

TdmBG::TdmBG() : fdTABG(&fdConBG), FDQuery1(&fdConBG)
{
    fdConBG.SetParam("DriverID", "FB");
    fdConBG.SetParam("User_Name", "sysdba");
    fdConBG.SetDefaultTransaction(&fdTABG);
    // The login is a setting, read right before each attach so that it never sits in a
    // default and a changed setting takes effect on the next run.
    fdConBG.BeforeConnect = [this](fbdata::TFbConnection& con) {
        PasswordGiven = false;
        PasswordGiven = passLogin(con);
    };
    fdServiceBG.BeforeConnect = [](fbdata::TFbService& service) { passLogin(service); };
}
