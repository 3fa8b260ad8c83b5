// What both programs do before anything else.
#ifndef KESTRUNE_PROCESS_STARTUPHARDENING_H_
#define KESTRUNE_PROCESS_STARTUPHARDENING_H_

// Makes sure the standard descriptors 0, 1 and 2 are open, on the null
// device where they were closed, so that no file or socket opened later can
// take a standard stream's number and receive what is written there; and
// keeps the process out of core dumps, which would hold the password. False
// when a closed standard descriptor could not be opened.
bool HardenStartup();

#endif  // KESTRUNE_PROCESS_STARTUPHARDENING_H_
