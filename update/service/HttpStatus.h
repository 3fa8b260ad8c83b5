// The HTTP status that every reply reader and every judge of an outcome
// compares with: one home, so that they cannot disagree.
#ifndef KESTRUNE_UPDATE_SERVICE_HTTPSTATUS_H_
#define KESTRUNE_UPDATE_SERVICE_HTTPSTATUS_H_

constexpr int kHttpOk = 200;

#endif  // KESTRUNE_UPDATE_SERVICE_HTTPSTATUS_H_
