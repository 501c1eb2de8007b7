/*
 * Asks for the folder setting on each call and returns early when it is empty, since back() needs
 * at least one character.
 */
#include "DatabaseHint.h"

#include "Platform/Settings.h"

std::u16string databaseHint()
{
    std::u16string folder = platform::readDatabaseFolder();
    if (folder.empty()) return u"Es ist noch keine Datenbank eingestellt.";
    // As the run puts it together (TBGRepair::GetDBLocation).
    if (folder.back() != platform::folderSeparator()) folder += platform::folderSeparator();
    return u"Datenbank: localhost:" + folder + u"BELEGDB.GDB";
}
