#include "update/secret/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
// aclapi.h needs the types of windows.h.
#include <aclapi.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

#include "platform/OwnedDescriptor.h"
#include "update/text/ErrorText.h"
#include "update/text/WipeText.h"

namespace {

#ifdef _WIN32
constexpr int kOpenFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// A FIFO in the file's place must not make the run wait for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

#ifdef _WIN32
// Whether anyone but the file's owner, the system and the administrators
// may read the file: the DACL's allowing entries decide, as Windows itself
// decides for a reader.
// By hand rather than platform/Owned.h: the system writes the pointer in
// place, through Address().
class TLocalMemory {
 public:
  ~TLocalMemory() { LocalFree(memory_); }
  PSECURITY_DESCRIPTOR* Address() { return &memory_; }

 private:
  PSECURITY_DESCRIPTOR memory_ = nullptr;
};

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != 0; }

}  // namespace

std::string OthersMayRead(int descriptor) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  PSID owner = nullptr;
  PACL dacl = nullptr;
  TLocalMemory descriptor_memory;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr,
                      descriptor_memory.Address()) != ERROR_SUCCESS) {
    return "its permissions cannot be read";
  }
  if (dacl == nullptr) return "it has no access list, so everyone may read it";
  constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    if ((allowed->Mask & kReading) == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, owner) || IsWellKnown(sid, WinLocalSystemSid) ||
        IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinCreatorOwnerSid)) {
      continue;
    }
    return "others may read it";
  }
  return {};
}
#else
}  // namespace

std::string OthersMayRead(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return "its permissions cannot be read";
  if (status.st_uid != geteuid()) return "it belongs to another user";
  if ((status.st_mode & 044) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("others may read it (mode ") + mode + ")";
  }
  return {};
}
#endif

TPasswordAnswer ReadSecretFile(const std::string& path, const std::string& what,
                               TSecretFileReaders readers) {
  const TOwnedDescriptor file(open(path.c_str(), kOpenFlags));
  if (file.get() < 0) {
    return {std::nullopt, what + " cannot be opened (" + ErrorText(errno) + ")"};
  }
  struct stat status;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return {std::nullopt, what + " is not a file"};
  }
  if (readers == TSecretFileReaders::kOwnerOnly) {
    const std::string others = OthersMayRead(file.get());
    if (!others.empty()) {
      return {std::nullopt,
              what + " is refused: " + others + "; make it readable by its owner only"};
    }
  }

  // One byte past the longest password tells a password from a longer file.
  std::string bytes(kLongestSecret + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto count =
        read(file.get(), bytes.data() + filled, static_cast<unsigned>(bytes.size() - filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      WipeText(bytes);
      return {std::nullopt, what + " cannot be read (" + ErrorText(error) + ")"};
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  std::size_t line_end = bytes.find_first_of("\r\n");
  if (line_end > filled) line_end = filled;
  TPasswordAnswer answer;
  if (line_end > kLongestSecret) {
    answer.problem = what + " holds no password: its first line is longer than " +
                     std::to_string(kLongestSecret) + " bytes";
  } else if (line_end == 0) {
    answer.problem = what + " holds no password: its first line is empty";
  } else {
    answer.password = bytes.substr(0, line_end);
  }
  WipeText(bytes);
  return answer;
}
