// (placeholder until the remembered-update file lands)
#ifndef KESTRUNE_UPDATE_LASTUPDATE_H_
#define KESTRUNE_UPDATE_LASTUPDATE_H_

#include <cstdint>
#include <optional>
#include <string>

struct TLastUpdate {
  std::string server;
  std::string user_name;
  std::string address;
  // Zero until a caller sets it.
  std::int64_t confirmed_at = 0;
  // Compares all four members, so records that differ only in confirmed_at are unequal, and a new
  // member joins the comparison by itself.
  bool operator==(const TLastUpdate&) const = default;
};

std::string LastUpdatePath();
std::optional<TLastUpdate> ReadLastUpdate(const std::string& path);
bool WriteLastUpdate(const std::string& path, const TLastUpdate& record);

#endif  // KESTRUNE_UPDATE_LASTUPDATE_H_
