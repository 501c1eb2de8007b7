#pragma once
// A user of the server's own, made for a test and dropped again.
#include <unistd.h>

#include <random>
#include <string>

#include "Fixture.h"

namespace fixture {

// A random password of the test's own, never shown.
inline std::string generatedPassword()
{
    std::random_device device;
    std::string pw;
    for (int i = 0; i < 20; ++i) pw += "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[device() % 56];
    return pw;
}

// A user of the server's own made for the test (through the database in `folder`), dropped again
// with the object.
class ServerUser {
public:
    // `mayCreate`: the user may create databases of its own.
    explicit ServerUser(const std::string& folder, bool mayCreate = false)
        : folder_(folder), name_("BG_NUTZER_" + std::to_string(::getpid())), password_(generatedPassword()),
          mayCreate_(mayCreate)
    {
        fixture::Db db(folder_);
        db.exec("create or alter user " + name_ + " password '" + password_ + "' using plugin Srp");
        if (mayCreate_) db.exec("grant create database to user " + name_);
    }
    ~ServerUser()
    {
        try {
            fixture::Db db(folder_);
            if (mayCreate_) db.exec("revoke create database from user " + name_);
            db.exec("drop user " + name_ + " using plugin Srp");
        } catch (const std::exception&) {
        }
    }
    ServerUser(const ServerUser&) = delete;
    ServerUser& operator=(const ServerUser&) = delete;
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }

private:
    std::string folder_, name_, password_;
    bool mayCreate_;
};

}  // namespace fixture
