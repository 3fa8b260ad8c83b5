// Linux reports socket errors as errno values; the rest of the program
// speaks the Windows Sockets numbering, so that the error texts keep their
// keys.
#ifndef KESTRUNE_NET_POSIXERRORS_H_
#define KESTRUNE_NET_POSIXERRORS_H_

// 10000 plus the classic BSD number of `error`, or 10000 (no text) for an
// errno that has no BSD counterpart.
int WinsockErrorFromErrno(int error);

// kErrorHostNotFound .. kErrorNoData for a getaddrinfo() result.
int WinsockErrorFromLookup(int gai_error, int saved_errno);

#endif  // KESTRUNE_NET_POSIXERRORS_H_
