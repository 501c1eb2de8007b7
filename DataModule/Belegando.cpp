#include "Belegando.h"

#include "../Platform/Settings.h"
#include "../Platform/Utf.h"

TdmBG* dmBG = nullptr;

namespace {

// The login from the settings into `to`'s parameter list, with no copy of the password left behind.
template <typename Attachment>
bool passLogin(Attachment& to)
{
    const platform::Credentials login = platform::readCredentials();
    to.SetParam("User_Name", platform::toUtf8(login.user));
    const platform::Secret<char> password(platform::toUtf8(login.password.text()));
    to.SetParam("Password", password.text());
    return !password.empty();
}

}  // namespace

TdmBG::TdmBG() : fdTABG(&fdConBG), FDQuery1(&fdConBG)
{
    fdConBG.SetParam("DriverID", "FB");
    fdConBG.SetParam("User_Name", "sysdba");
    fdConBG.setDefaultTransaction(&fdTABG);
    // The login is a setting, read right before each attach so that it never sits in a
    // default and a changed setting takes effect on the next run.
    fdConBG.beforeConnect = [this](fbdata::FbConnection& con) {
        passwordGiven = false;
        passwordGiven = passLogin(con);
    };
    fdServiceBG.beforeConnect = [](fbdata::FbService& service) { passLogin(service); };
}
