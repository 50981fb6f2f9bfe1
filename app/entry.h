// The program's main under the name the korvel_program library gives it,
// for the tests and tools that drive the real main loop on the headless
// backend.
#ifndef KORVEL_APP_ENTRY_H
#define KORVEL_APP_ENTRY_H

int korvel_main(int argc, char* argv[]);

// The main loop as a start with no arguments runs it.
inline int RunMain() {
    char name[] = "korvel";
    char* args[] = {name, nullptr};
    return korvel_main(1, args);
}

#endif
