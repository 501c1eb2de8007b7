// Loading the client library: at the first connect, by the first name that loads, tried again
// after a failure. The loader is per process, so this runs alone in its own.
#include <gtest/gtest.h>

#include "DataModule/Belegando.h"
#include "DataModule/FbClient.h"
#include "Platform/DynamicLibrary.h"
#include "support/Fixture.h"

TEST(ClientLibrary, NamesEveryLibraryTriedAndLoadsAtTheNextConnect)
{
    fixture::Folder f("lib");
    fixture::build(f.path(), {fixture::neutralRows(1), {}, {}});
    TdmBG dm;
    dm.fdConBG.beforeConnect = [](fbdata::FbConnection& c) {
        c.SetParam("User_Name", "SYSDBA");
        c.SetParam("Password", fixture::password());
    };
    dm.fdConBG.SetParam("CharacterSet", "win1252");
    dm.fdConBG.SetParam("Database", "localhost:" + f.path() + "/BELEGDB.GDB");

    fbdata::setClientLibraryNamesForTesting({"libfbclient-fehlt.so.2", "libfbembed-fehlt.so.2.5"});
    try {
        dm.fdConBG.Open();
        ADD_FAILURE() << "no library should have loaded";
    } catch (const fbdata::FbError& e) {
        EXPECT_STREQ(e.what(), "[BGData][FB] Die Firebird-Client-Bibliothek konnte nicht geladen werden "
                               "(versucht: \"libfbclient-fehlt.so.2\", \"libfbembed-fehlt.so.2.5\").");
    }
    EXPECT_FALSE(dm.fdConBG.Connected());

    fbdata::setClientLibraryNamesForTesting(platform::clientLibraryNames());
    dm.fdConBG.Open();
    EXPECT_TRUE(dm.fdConBG.Connected());
    EXPECT_EQ(fbdata::fbClient().libraryName, "libfbclient.so.2");
}
