#include "update/state/LastUpdate.h"

#include <charconv>
#include <iterator>
#include <utility>

#include "update/state/StateFile.h"

namespace {

// Names the format and its version: a later layout gets a new first line,
// and this reader takes a file of it as nothing remembered.
constexpr std::string_view kFirstLine = "kestrune last-update 1\n";
constexpr std::string_view kSeparator = ": ";
constexpr char kEscape = '%';
constexpr char kHexDigits[] = "0123456789ABCDEF";

struct TextField {
  std::string_view key;
  std::string TLastUpdate::*member;
  // Written only for another protocol than the service's own, and read as
  // empty when missing: records of the service's own stay as they were.
  bool protocol_only;
};
constexpr TextField kTextFields[] = {
    {"server", &TLastUpdate::server, false},       {"user", &TLastUpdate::user_name, false},
    {"address", &TLastUpdate::address, false},     {"protocol", &TLastUpdate::protocol, true},
    {"hostnames", &TLastUpdate::host_names, true},
};
constexpr std::string_view kTimeKey = "confirmed-at";
constexpr std::size_t kFieldCount = std::size(kTextFields) + 1;

// The blank is escaped too, so that a value never begins or ends with one
// that an editor might trim, and the first ": " of a line always ends its key.
bool StandsAsItIs(unsigned char byte) { return byte > ' ' && byte < 0x7F && byte != kEscape; }

std::string Escaped(std::string_view value) {
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (StandsAsItIs(byte)) {
      text.push_back(c);
    } else {
      text.push_back(kEscape);
      text.push_back(kHexDigits[byte >> 4]);
      text.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return text;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == kEscape) {
      if (text.size() - i < 3) return std::nullopt;
      const int high = HexDigitValue(text[i + 1]);
      const int low = HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      value.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (StandsAsItIs(byte)) {
      value.push_back(text[i]);
    } else {
      // A raw byte the writer would have escaped: the file was not written
      // by us, or not only by us.
      return std::nullopt;
    }
  }
  return value;
}

// A decimal number as std::to_string writes it: no blank, no plus sign.
std::optional<std::int64_t> Seconds(std::string_view text) {
  std::int64_t seconds = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stop != end) return std::nullopt;
  return seconds;
}

// The field's place in kTextFields, kFieldCount - 1 for the time, or
// kFieldCount for a key that is none of ours.
std::size_t FieldIndex(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    if (kTextFields[i].key == key) return i;
  }
  return key == kTimeKey ? kFieldCount - 1 : kFieldCount;
}

}  // namespace

std::string LastUpdateText(const TLastUpdate& record) {
  std::string text(kFirstLine);
  for (const TextField& field : kTextFields) {
    if (field.protocol_only && record.protocol.empty()) continue;
    text.append(field.key).append(kSeparator).append(Escaped(record.*field.member)).push_back('\n');
  }
  text.append(kTimeKey).append(kSeparator).append(std::to_string(record.confirmed_at));
  text.push_back('\n');
  return text;
}

std::optional<TLastUpdate> ParseLastUpdateText(std::string_view text) {
  if (!text.starts_with(kFirstLine)) return std::nullopt;
  text.remove_prefix(kFirstLine.size());

  std::optional<std::string_view> values[kFieldCount];
  while (!text.empty()) {
    const std::size_t line_end = text.find('\n');
    // A last line without its LF: the file was cut short.
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, line_end);
    text.remove_prefix(line_end + 1);

    const std::size_t separator = line.find(kSeparator);
    if (separator == std::string_view::npos) return std::nullopt;
    const std::size_t index = FieldIndex(line.substr(0, separator));
    if (index == kFieldCount || values[index]) return std::nullopt;
    values[index] = line.substr(separator + kSeparator.size());
  }

  // The writer writes every protocol line or none: a file with only some of
  // them, or with an empty protocol, is no record it wrote.
  std::size_t protocol_lines = 0;
  std::size_t protocol_fields = 0;
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    if (!kTextFields[i].protocol_only) continue;
    ++protocol_fields;
    if (values[i]) ++protocol_lines;
  }
  if (protocol_lines != 0 && protocol_lines != protocol_fields) return std::nullopt;

  TLastUpdate record;
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    if (!values[i] && kTextFields[i].protocol_only) continue;
    if (!values[i]) return std::nullopt;
    std::optional<std::string> value = Unescaped(*values[i]);
    if (!value) return std::nullopt;
    record.*kTextFields[i].member = std::move(*value);
  }
  if (protocol_lines != 0 && record.protocol.empty()) return std::nullopt;
  const auto& time_value = values[kFieldCount - 1];
  const std::optional<std::int64_t> seconds = time_value ? Seconds(*time_value) : std::nullopt;
  if (!seconds) return std::nullopt;
  record.confirmed_at = *seconds;
  return record;
}

std::string LastUpdatePath() { return StateFilePath("last-update"); }

std::optional<TLastUpdate> ReadLastUpdate(const std::string& path) {
  const std::optional<std::string> text = ReadStateFile(path, kLastUpdateFileLimit);
  if (!text) return std::nullopt;
  return ParseLastUpdateText(*text);
}

bool WriteLastUpdate(const std::string& path, const TLastUpdate& record, std::string* failure) {
  const std::string text = LastUpdateText(record);
  if (text.size() > kLastUpdateFileLimit) {
    if (failure != nullptr) *failure = "the record is too long";
    return false;
  }
  return ReplaceStateFile(path, text, failure);
}
