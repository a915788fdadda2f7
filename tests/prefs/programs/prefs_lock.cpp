// Holds the write lock of a database file, as another process in the middle
// of a save would, until its standard input ends:
//   prefs_lock FILE    prints "locked" once it holds the lock
//   prefs_lock FILE exclusive   holds the lock that keeps readers out too,
//                      as a program in the middle of committing would
// A separate program so that the tests themselves know nothing of SQLite.

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const bool exclusive = argc == 3 && std::string(argv[2]) == "exclusive";
    if (argc != 2 && !exclusive) {
        std::fprintf(stderr, "usage: prefs_lock FILE [exclusive]\n");
        return 64;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
        std::fprintf(stderr, "prefs_lock: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char ignored[64];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}
