#pragma once
// Which database a click on "Start" will change, as both windows name it beforehand: the
// connection string the run builds from the settings, or that none is set. Never the login.
#include <string>

std::u16string databaseHint();
