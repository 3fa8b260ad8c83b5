#include "update/settings/OthersMayRead.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
// aclapi.h needs the types of windows.h.
#include <aclapi.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

#ifdef _WIN32
namespace {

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
