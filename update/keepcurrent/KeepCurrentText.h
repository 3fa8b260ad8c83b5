// What keep-current says to people: the log's lines about checks and their
// consequences, and the tray icon's few words.
#ifndef KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTTEXT_H_
#define KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTTEXT_H_

#include <cstdint>
#include <string>

#include "update/keepcurrent/KeepCurrent.h"
#include "update/settings/ClientSettings.h"
#include "update/time/Clocks.h"

// The line that tells why automatic updates stopped.
std::string PausedLine(const TKeepCurrent& engine);
// The line that tells which update the service confirmed, and when.
std::string ConfirmedLine(const TLastUpdate& confirmed);
// Keep-current's state in a few words, for the tray icon's tip: why updates
// stopped, that no address was found, when they try again, or what is
// confirmed since when.
std::string KeepCurrentState(const TKeepCurrent& engine, TNow now);
// Why an automatic update confirmed nothing, in a few words.
std::string FailureText(const TRunOutcome& outcome);
// After a run the user asked for confirmed nothing: what happens next.
std::string AfterFailedRunLine(const TKeepCurrent& engine, TRunVerdict verdict, TNow now);
// Once, when the command starts keeping the address current.
std::string KeepingLine(const TClientSettings& settings, std::int64_t check_every_seconds,
                        const TKeepCurrent& engine);
// After a day in which nothing else was written.
std::string QuietDayLine(const TKeepCurrent& engine);
// What a check decided, for those who asked to see every check.
std::string CheckLine(const TKeepCurrent& engine, const std::string& address,
                      TCheckDecision decision, TNow now);
std::string NoAddressCheckLine();
// The memory file could not be replaced.
std::string MemoryFailureText(const std::string& path, const std::string& reason);

#endif  // KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTTEXT_H_
