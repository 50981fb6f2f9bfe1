// Everything the menu sets, as one short text to share: safe unquoted in a
// URL fragment and as a shell argument, for example
//   k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw
// k1 marks the form; n the number of spirals; e the spiral being edited;
// w the sweeps / step typed at F1, or t the steps / sweep typed at F2 (the
// menu sets the other from it); then each spiral's start, stop, arms, twist
// and direction.
#ifndef KORVEL_APP_SETTINGS_H
#define KORVEL_APP_SETTINGS_H

#include "spiral.h"

struct settingst {
    spirt spir[3];
    short nosp;
    short esp;
    short sweeps;
    short steps;
};

// Room for the longest text, and for the longest reason ReadSettings gives.
enum { SETTINGSLEN = 112, SETTINGSWHYLEN = 96 };

// The menu's clamps, applied to what is typed at each field.
void SetSweeps(short typed, short* sweeps, short* steps);
void SetSteps(short typed, short* sweeps, short* steps);
short ClampRadius(short typed);
short ClampArms(short typed);

// The text of s in out (SETTINGSLEN characters).
void WriteSettings(const settingst* s, char* out);

// Reads text into s and gives 1; or leaves s alone, writes in why
// (SETTINGSWHYLEN characters) the field it stopped at and why, and gives 0.
// Numbers beyond a field's range are clamped as the menu clamps them.
int ReadSettings(const char* text, settingst* s, char* why);

// The settings the program starts with: text, from the command line or the
// page's address, read into them when it is not null; a bad text is the
// host's to report.
void StartSettings(const char* text, spirt* spir, short* nosp, short* esp, short* sweeps, short* steps);

// Hands the settings to the host, for the pictures it saves and the
// page's address.
void ShareSettings(const spirt* spir, short nosp, short esp, short sweeps, short steps);

#endif
